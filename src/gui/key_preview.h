#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace ravel::gui {

// The main window previews its keys: Space and Enter aimed at any widget of the window run
// `onKey` (after the key's delivery) and are consumed, so they never also press the focused
// button or type a blank. Held keys repeat nothing. Keys in dialogs, menus and pop-ups, and
// any key while a modal dialog is open, pass untouched.
class KeyPreview final : public QObject {
  Q_OBJECT
 public:
  KeyPreview(QWidget* window, std::function<void()> onKey);
  ~KeyPreview() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  std::function<void()> onKey_;
};

}  // namespace ravel::gui
