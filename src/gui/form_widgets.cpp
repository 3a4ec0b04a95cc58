/*
 * Shared building blocks for the forms: a dialog's name and caption, a right-aligned button row, a
 * radio group, and message boxes that do not wait. RadioGroup keeps its item texts next to a
 * QButtonGroup whose ids are the item indices, so checkedId doubles as the chosen index.
 */
#include "gui/form_widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace ravel::gui {

void SetUpForm(QDialog& form, const char* name, const QString& caption) {
  form.setObjectName(QString::fromLatin1(name));
  form.setWindowTitle(caption);
  // Clearing the hint drops the help button on platforms that would show it.
  form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  // The leading stretch pushes the buttons to the right end.
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

RadioGroup::RadioGroup(const QString& objectName, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  setObjectName(objectName);
  // The layout attaches itself to this box; SetItems reaches it through layout().
  new QVBoxLayout(this);
  SetItems(items);
  connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::Clicked);
}

void RadioGroup::SetItems(const QStringList& items) {
  // The same items with buttons already built keep the current choice. An empty first list falls
  // through but builds nothing.
  if (items == items_ && !buttons_->buttons().isEmpty()) return;
  items_ = items;
  for (QAbstractButton* b : buttons_->buttons()) {
    buttons_->removeButton(b);
    // Deleting a button also takes it out of the layout.
    delete b;
  }
  for (int i = 0; i < items_.size(); ++i) {
    auto* button = new QRadioButton(items_[i], this);
    button->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
    // The id is the item index, which is what Clicked and ItemIndex report.
    buttons_->addButton(button, i);
    layout()->addWidget(button);
  }
}

void RadioGroup::SetItemIndex(int item) {
  if (item == ItemIndex()) return;
  // setChecked does not raise idClicked, so Clicked stays quiet for the program's own moves.
  if (QAbstractButton* button = buttons_->button(item)) {
    button->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; none is chosen only outside it.
  buttons_->setExclusive(false);
  for (QAbstractButton* b : buttons_->buttons()) b->setChecked(false);
  buttons_->setExclusive(true);
}

QRadioButton* RadioGroup::Button(int item) const { return qobject_cast<QRadioButton*>(buttons_->button(item)); }

// Information, and any value the switch does not name, gets the Information icon.
QMessageBox::Icon MessageIcon(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

void ShowFormMessage(QWidget* parent, MessageKind kind, std::string_view text) {
  auto* box = new QMessageBox(MessageIcon(kind), QApplication::applicationName(), ToQt(text), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("FormMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  // open() shows the box modal to its window and returns at once; WA_DeleteOnClose frees the box
  // when the operator closes it.
  box->open();
}

}  // namespace ravel::gui
