#pragma once

class QWidget;

namespace ravel::gui {

// Start-up timing for bench/window_process.sh: when RAVEL300RX_FIRST_PAINT is set, the window's
// first frame, once drawn and handed to the display, prints "first paint at SECONDS.MICROS"
// (the wall clock) to standard error. Otherwise nothing is installed.
void ReportFirstPaint(QWidget* window);

}  // namespace ravel::gui
