/*
 * Fits the core's dispatcher and clock to Qt: posted work and timed deferrals both run through the
 * context object's event loop.
 */
#include "gui/qt_seams.h"

#include <QMetaObject>
#include <QTimer>

namespace ravel::gui {

void QtDispatcher::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

std::unique_ptr<SystemClock> MakeQtClock(QObject* context) {
  return std::make_unique<SystemClock>([context](int ms, std::function<void()> fn) {
    QTimer::singleShot(ms, context, std::move(fn));
  });
}

}  // namespace ravel::gui
