#include "gui/form_widgets.h"

#include <QApplication>
#include <QMessageBox>
#include <QVBoxLayout>

namespace ravel::gui {

void SetUpForm(QDialog& form, const char* name, const QString& caption) {
  form.setObjectName(QString::fromLatin1(name));
  form.setWindowTitle(caption);
  form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QWidget* b : buttons) row->addWidget(b);
  return row;
}

RadioGroup::RadioGroup(const QString& objectName, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this)) {
  setObjectName(objectName);
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setObjectName(QStringLiteral("%1_%2").arg(objectName).arg(i));
    buttons_->addButton(button, i);
    layout->addWidget(button);
  }
  connect(buttons_, &QButtonGroup::idClicked, this, &RadioGroup::Clicked);
}

void RadioGroup::SetItemIndex(int item) {
  if (QAbstractButton* button = buttons_->button(item)) button->setChecked(true);
}

QRadioButton* RadioGroup::Button(int item) const { return qobject_cast<QRadioButton*>(buttons_->button(item)); }

void ShowFormMessage(QWidget* parent, MessageKind kind, std::string_view text) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == MessageKind::Warning) icon = QMessageBox::Warning;
  if (kind == MessageKind::Error) icon = QMessageBox::Critical;
  auto* box = new QMessageBox(icon, QApplication::applicationName(), ToQt(text), QMessageBox::Ok, parent);
  box->setObjectName(QStringLiteral("FormMessage"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace ravel::gui
