#pragma once
#include <QButtonGroup>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/operator_console.h"

namespace ravel::gui {

[[nodiscard]] inline QString ToQt(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
[[nodiscard]] inline std::string FromQt(const QString& text) { return text.toStdString(); }

// A new widget with its control name, for building forms in one expression.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A form's own name and caption, on a title bar without the help button.
void SetUpForm(QDialog& form, const char* name, const QString& caption);

// The buttons of a form's last row, at its right end.
[[nodiscard]] QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons);

// A captioned group of exclusive radio buttons, the items in order. Clicked reports the item
// the operator chose; SetItemIndex moves the choice without a signal (none is chosen for an
// index outside the items, and ItemIndex is then -1).
class RadioGroup final : public QGroupBox {
  Q_OBJECT
 public:
  RadioGroup(const QString& objectName, const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  [[nodiscard]] int ItemIndex() const { return buttons_->checkedId(); }
  void SetItemIndex(int item);
  [[nodiscard]] const QStringList& Items() const { return items_; }
  // Other items replace the buttons, and then none is chosen.
  void SetItems(const QStringList& items);
  // The button of an item, named after the group and the item ("RadioGrpMod_2").
  [[nodiscard]] QRadioButton* Button(int item) const;

 signals:
  void Clicked(int item);

 private:
  QButtonGroup* buttons_;
  QStringList items_;
};

// The box icon of a message kind.
[[nodiscard]] QMessageBox::Icon MessageIcon(MessageKind kind);

// A message box over `parent` that does not wait: the caller goes on, the operator closes it.
void ShowFormMessage(QWidget* parent, MessageKind kind, std::string_view text);

// Runs a slot's work; whatever the core raises is shown in a message box, never passed on to Qt.
template <class Work>
void Guarded(QWidget* parent, Work&& work) noexcept {
  try {
    work();
  } catch (const std::exception& e) {
    ShowFormMessage(parent, MessageKind::Error, e.what());
  } catch (...) {
    ShowFormMessage(parent, MessageKind::Error, "Unexpected error.");
  }
}

}  // namespace ravel::gui
