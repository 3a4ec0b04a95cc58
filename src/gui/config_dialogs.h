#pragma once
#include "app/app_core.h"

class QWidget;

namespace ravel::gui {

// The main window's "芯片配置设置" button end to end: the family's configuration dialog,
// then the option sums, the option data examined again, ChkBoxErsCFG and the chip settings
// printout. The dialogs live as children of `window`, made on first use, so the RA6M4-class
// dialog keeps its settings while the window lives. Returns whether the option buffer changed,
// so the window can redraw the option view.
bool ShowChipConfigDialog(QWidget* window, AppCore& app);

}  // namespace ravel::gui
