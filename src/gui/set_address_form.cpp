/*
 * Shows the read-address dialog filled from AddressDialogValues. Depending on rangeMode it shows
 * either the length spin box or the end edit. On OK it parses the shown edits into a copy of the
 * values and accepts. MakeAddressPrompt wraps the dialog as a prompt that writes back into the
 * caller's values only when the dialog is accepted.
 */
#include "gui/set_address_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "base/edit_integer.h"
#include "base/format.h"
#include "gui/form_widgets.h"
#include "job/address_rules.h"

namespace ravel::gui {

TSetAddressForm::TSetAddressForm(const AddressDialogValues& values, QWidget* parent)
    : QDialog(parent),
      values_(values),
      EditAdrS_(Named(new QLineEdit(QStringLiteral(" 0x00000000"), this), "EditAdrS")),
      EditAdrE_(Named(new QLineEdit(QStringLiteral(" 0x00000000"), this), "EditAdrE")),
      SpinEditRD_(Named(new QSpinBox(this), "SpinEditRD")) {
  SetUpForm(*this, "SetAddressForm", QStringLiteral("Specify Read Address"));

  // The length steps in sixteens within the read range; the 1024 here is replaced by values.length
  // further down.
  SpinEditRD_->setRange(static_cast<int>(kReadSpinMin), static_cast<int>(kReadSpinMax));
  SpinEditRD_->setSingleStep(16);
  SpinEditRD_->setValue(1024);

  auto* labelLength = Named(new QLabel(QStringLiteral("设置需要读取的数据长度：  "), this), "LabelLG");
  auto* labelEnd = Named(new QLabel(QStringLiteral("设置需要读取的尾地址：  "), this), "LabelAdrE");
  auto* ok = Named(new QPushButton(QStringLiteral("OK"), this), "BitBtnOK");
  ok->setDefault(true);

  // Rows run start, length, end, then the OK row spanning both columns.
  auto* grid = new QGridLayout(this);
  grid->addWidget(Named(new QLabel(QStringLiteral("设置需要读取的首地址：  "), this), "Label1"), 0, 0);
  grid->addWidget(EditAdrS_, 0, 1);
  grid->addWidget(labelLength, 1, 0);
  grid->addWidget(SpinEditRD_, 1, 1);
  grid->addWidget(labelEnd, 2, 0);
  grid->addWidget(EditAdrE_, 2, 1);
  grid->addLayout(ButtonRow({ok}), 3, 0, 1, 2);

  // Read mode 3 asks for the end, read mode 0 for the length.
  labelLength->setVisible(!values.rangeMode);
  SpinEditRD_->setVisible(!values.rangeMode);
  labelEnd->setVisible(values.rangeMode);
  EditAdrE_->setVisible(values.rangeMode);
  // The start shows as eight hex digits, e.g. 0x1000 shows as 0x00001000.
  EditAdrS_->setText(ToQt(Format("0x%0.8x", values.start)));
  // Outside range mode the end edit is hidden and keeps its initial text.
  if (values.rangeMode) EditAdrE_->setText(ToQt(Format("0x%0.8x", values.end)));
  // QSpinBox clamps a length outside its range to the nearer bound.
  SpinEditRD_->setValue(values.length);

  connect(ok, &QPushButton::clicked, this, [this] { Guarded(this, [&] { BitBtnOKClick(); }); });
}

void TSetAddressForm::BitBtnOKClick() {
  // Nothing is taken until every shown edit holds an integer.
  AddressDialogValues read = values_;
  read.start = EditToInt(FromQt(EditAdrS_->text()));
  if (read.rangeMode) read.end = EditToInt(FromQt(EditAdrE_->text()));
  read.length = static_cast<std::uint16_t>(SpinEditRD_->value());
  values_ = read;
  accept();
}

AddressPrompt MakeAddressPrompt(QWidget* parent) {
  return [parent](AddressDialogValues& values) {
    TSetAddressForm form(values, parent);
    // Cancel or closing the dialog returns false and leaves the caller's values untouched.
    if (form.exec() != QDialog::Accepted) return false;
    values = form.Values();
    return true;
  };
}

}  // namespace ravel::gui
