#pragma once
#include <QObject>
#include <memory>

#include "base/dispatcher.h"
#include "base/system_clock.h"

namespace ravel::gui {

// Posted work runs on the GUI thread through the event queue, in posting order.
class QtDispatcher final : public Dispatcher {
 public:
  // Work posted after the context is destroyed is dropped.
  explicit QtDispatcher(QObject* context) : context_(context) {}
  void post(std::function<void()> fn) override;

 private:
  QObject* context_;
};

// The system clock whose deferrals are single-shot timers on the GUI thread.
[[nodiscard]] std::unique_ptr<SystemClock> MakeQtClock(QObject* context);

}  // namespace ravel::gui
