/*
 * Filters every event in the application so that Space, Return or keypad Enter aimed at a widget
 * of the main window becomes one queued call of the window's callback, and the key is swallowed.
 * Every other key and event passes on.
 */
#include "gui/key_preview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace ravel::gui {
namespace {

bool PreviewedKey(const QKeyEvent& key) {
  // Keypad Enter arrives with KeypadModifier set, so masking it out lets that key count.
  // Shift+Space, Ctrl+Return and the like still pass through.
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  return key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

}  // namespace

KeyPreview::KeyPreview(QWidget* window, std::function<void()> onKey)
    : QObject(window), window_(window), onKey_(std::move(onKey)) {
  qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() { qApp->removeEventFilter(this); }

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || window_ == nullptr) return false;
  const auto* target = static_cast<QWidget*>(watched);
  if (target->window() != window_) return false;
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  if (!PreviewedKey(key)) return false;
  // Auto-repeats are swallowed but start nothing. Queuing on window_ runs onKey_ after this
  // delivery has ended.
  if (!key.isAutoRepeat()) QMetaObject::invokeMethod(window_, onKey_, Qt::QueuedConnection);
  return true;
}

}  // namespace ravel::gui
