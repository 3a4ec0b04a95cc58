/*
 * Builds the RH850 chip configuration dialog and moves Rh850ConfigValues between it and its
 * widgets. The constructor passes the base ConfigDialog the open and apply operations, creates
 * every widget, lays them out, and wires ID and option edits, command-protection clicks and the
 * option-word combo to Change with the matching handler. Values starts from the copy SetValues
 * stored in values_ and overwrites each field a widget shows, so fields without a widget survive a
 * round trip. SetValues does the reverse and needs the widgets to exist, which is why the
 * constructor calls it last.
 */
#include "gui/trh85x_cfg_frm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/form_values.h"

namespace ravel::gui {

// Members are built in header declaration order, so GroupBoxCmdProtect exists before the three
// check boxes that take it as parent; moving them above it in the header would hand them an
// uninitialized pointer.
TRH85xCfgFrm::TRH85xCfgFrm(Job& job, QWidget* parent)
    : ConfigDialog(job, Rh850ConfigOpen, Rh850ConfigApply, parent),
      EditIDC(Named(new QLineEdit(this), "EditIDC")),
      EditAuthIDC(Named(new QLineEdit(this), "EditAuthIDC")),
      RadioGrpSECU(Named(new QGroupBox("Security Mode", this), "RadioGrpSECU")),
      securityMode_(new QButtonGroup(this)),
      GroupBoxCmdProtect(Named(new QGroupBox("Command Protection", this), "GroupBoxCmdProtect")),
      ChkBoxDnERS(Named(new QCheckBox("Disable Block Erase", GroupBoxCmdProtect), "ChkBoxDnERS")),
      ChkBoxDnPRG(Named(new QCheckBox("Disable Program", GroupBoxCmdProtect), "ChkBoxDnPRG")),
      ChkBoxDnRD(Named(new QCheckBox("Disable Read", GroupBoxCmdProtect), "ChkBoxDnRD")),
      ChkBoxWtSecEN(Named(new QCheckBox("Set Command Protection aftern Program", this), "ChkBoxWtSecEN")),
      ChkBoxEnIDPRG(Named(new QCheckBox("Set ID/Config After Programed", this), "ChkBoxEnIDPRG")),
      ChkBoxClrcfg(Named(new QCheckBox("Configuration Clear after Erased", this), "ChkBoxClrcfg")),
      ComBoxOptB(Named(new QComboBox(this), "ComBoxOptB")),
      EditOption(Named(new QLineEdit(this), "EditOption")),
      ChkBoxStOpB(Named(new QCheckBox("Set Option bytes after Program", this), "ChkBoxStOpB")),
      ChkBoxExtOpB(Named(new QCheckBox("Enabled Extended Option bytes", this), "ChkBoxExtOpB")),
      ChkBoxEnPrgCFG(Named(new QCheckBox("Programming Configuration Settings", this), "ChkBoxEnPrgCFG")),
      BitBtnOK(Named(new QPushButton("OK", this), "BitBtnOK")),
      BitBtn2(Named(new QPushButton("Cancel", this), "BitBtn2")) {
  setObjectName("RH85xCfgFrm");
  setWindowTitle("Chip Config Dialog");

  securityMode_->setObjectName("RadioGrpSECUButtons");
  auto* modes = new QVBoxLayout(RadioGrpSECU);
  // Each radio's group id is its index in kSecurityModeItems, the number Values reads back through
  // checkedId and SetValues looks up through button.
  for (int i = 0; i < static_cast<int>(kSecurityModeItems.size()); ++i) {
    auto* radio = new QRadioButton(ToQt(kSecurityModeItems[static_cast<std::size_t>(i)]), RadioGrpSECU);
    radio->setObjectName(QStringLiteral("RadioGrpSECU%1").arg(i));
    securityMode_->addButton(radio, i);
    modes->addWidget(radio);
  }
  auto* protection = new QVBoxLayout(GroupBoxCmdProtect);
  for (QCheckBox* box : {ChkBoxDnERS, ChkBoxDnPRG, ChkBoxDnRD}) protection->addWidget(box);

  EditOption->setMaxLength(8);
  // Though disabled, the extended option check box still carries its state both ways through
  // Values and SetValues.
  ChkBoxExtOpB->setEnabled(false);
  ChkBoxEnPrgCFG->setToolTip("This Setting control all Config/Option/ID Setting Programming.");

  auto* ids = new QFormLayout;
  ids->addRow("ID Code Set: ", EditIDC);
  ids->addRow("ID Code Authentication: ", EditAuthIDC);

  auto* option = new QHBoxLayout;
  option->addWidget(ComBoxOptB);
  option->addWidget(EditOption);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(ids);
  layout->addWidget(RadioGrpSECU);
  layout->addWidget(GroupBoxCmdProtect);
  for (QCheckBox* box : {ChkBoxWtSecEN, ChkBoxEnIDPRG, ChkBoxClrcfg}) layout->addWidget(box);
  layout->addLayout(option);
  for (QCheckBox* box : {ChkBoxStOpB, ChkBoxExtOpB, ChkBoxEnPrgCFG}) layout->addWidget(box);
  layout->addLayout(ButtonRow(BitBtnOK, BitBtn2));

  // textEdited, clicked and activated fire on the operator's actions, not on programmatic setText,
  // setChecked or setCurrentIndex calls, so these handlers react to the operator only.
  connect(EditIDC, &QLineEdit::textEdited, this, [this] { Change(EditIDCChange); });
  connect(EditOption, &QLineEdit::textEdited, this, [this] { Change(EditOptionChange); });
  for (QCheckBox* box : {ChkBoxDnERS, ChkBoxDnPRG, ChkBoxDnRD})
    connect(box, &QCheckBox::clicked, this, [this] { Change(CommandProtectionClick); });
  connect(ComBoxOptB, &QComboBox::activated, this, [this](int item) { ComBoxOptBChanged(item); });
  // Cancel applies the controls as OK does; Esc and the title bar leave the job alone.
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { ApplyAndClose(Accepted); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ApplyAndClose(Rejected); });

  // Filling from default values here also sets the ID length limit and the option combo's items,
  // which the constructor leaves unset.
  SetValues(Rh850ConfigValues{});
}

Rh850ConfigValues TRH85xCfgFrm::Values() const {
  // Starting from values_ keeps every field that has no widget, such as the option words, as
  // SetValues last stored them.
  Rh850ConfigValues v = values_;
  v.EditIDC = FromQt(EditIDC->text());
  v.EditAuthIDC = FromQt(EditAuthIDC->text());
  // checkedId gives -1 when no security mode is checked.
  v.RadioGrpSECU = securityMode_->checkedId();
  v.ChkBoxDnERS = ChkBoxDnERS->isChecked();
  v.ChkBoxDnPRG = ChkBoxDnPRG->isChecked();
  v.ChkBoxDnRD = ChkBoxDnRD->isChecked();
  v.ChkBoxWtSecEN = ChkBoxWtSecEN->isChecked();
  v.ChkBoxEnIDPRG = ChkBoxEnIDPRG->isChecked();
  v.ChkBoxClrcfg = ChkBoxClrcfg->isChecked();
  v.ComBoxOptB = ComBoxOptB->currentIndex();
  v.EditOption = FromQt(EditOption->text());
  v.ChkBoxStOpB = ChkBoxStOpB->isChecked();
  v.ChkBoxExtOpB = ChkBoxExtOpB->isChecked();
  v.ChkBoxEnPrgCFG = ChkBoxEnPrgCFG->isChecked();
  return v;
}

void TRH85xCfgFrm::SetValues(const Rh850ConfigValues& v) {
  values_ = v;
  // The limit is applied before the texts so the IDs are set under the new length.
  for (QLineEdit* edit : {EditIDC, EditAuthIDC}) edit->setMaxLength(v.IdMaxLength);
  SetText(EditIDC, v.EditIDC);
  SetText(EditAuthIDC, v.EditAuthIDC);
  // An id with no button leaves the previous choice checked.
  if (QAbstractButton* mode = securityMode_->button(v.RadioGrpSECU)) SetChecked(mode, true);
  SetChecked(ChkBoxDnERS, v.ChkBoxDnERS);
  SetChecked(ChkBoxDnPRG, v.ChkBoxDnPRG);
  SetChecked(ChkBoxDnRD, v.ChkBoxDnRD);
  SetChecked(ChkBoxWtSecEN, v.ChkBoxWtSecEN);
  SetChecked(ChkBoxEnIDPRG, v.ChkBoxEnIDPRG);
  SetChecked(ChkBoxClrcfg, v.ChkBoxClrcfg);
  // Items go in before the index so the index points into the new list.
  SetItems(ComBoxOptB, v.ComBoxOptBItems);
  SetIndex(ComBoxOptB, v.ComBoxOptB);
  SetText(EditOption, v.EditOption);
  SetChecked(ChkBoxStOpB, v.ChkBoxStOpB);
  SetChecked(ChkBoxExtOpB, v.ChkBoxExtOpB);
  SetChecked(ChkBoxEnPrgCFG, v.ChkBoxEnPrgCFG);
}

void TRH85xCfgFrm::ComBoxOptBChanged(int item) {
  std::optional<std::string> error;
  // The new item travels as a separate argument; error is captured by reference and shown only
  // after Change has returned.
  Change([&](Rh850ConfigValues& v) {
    // The combo already shows the new item; the word being edited belongs to the old one.
    v.ComBoxOptB = values_.ComBoxOptB;
    error = ComBoxOptBChange(v, item);
  });
  if (error) ShowErrorBox(this, *error);
}

}  // namespace ravel::gui
