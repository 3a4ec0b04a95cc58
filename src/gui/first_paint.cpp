/*
 * On request through an environment variable, watches the window for its first paint event. It
 * prints the wall clock time to standard error from a zero-delay timer, then deletes itself.
 */
#include "gui/first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ravel::gui {
namespace {

class FirstPaintReporter final : public QObject {
 public:
  // Parented to the window, so the reporter is destroyed with it even if no paint ever arrives.
  explicit FirstPaintReporter(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::Paint) return false;
    window_->removeEventFilter(this);
    // The frame is flushed when the paint pass that sent this event ends.
    QTimer::singleShot(0, this, [this] {
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      // Splits microseconds into seconds and a six-digit fraction, e.g. 1234567 prints as
      // 1.234567.
      std::fprintf(stderr, "first paint at %lld.%06lld\n", static_cast<long long>(micros / 1000000),
                   static_cast<long long>(micros % 1000000));
      std::fflush(stderr);
      deleteLater();
    });
    // Returning false lets the paint go on as usual; the filter only observes.
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void ReportFirstPaint(QWidget* window) {
  if (std::getenv("RAVEL300RX_FIRST_PAINT") != nullptr) new FirstPaintReporter(window);
}

}  // namespace ravel::gui
