/*
 * Builds the RA option dialog: the ID code edits, three check boxes, and an access window group of
 * two spin boxes and two combos. SetValues keeps the whole RaConfigValues in values_ and copies
 * its fields into the controls. Values starts from that stored copy, so any field without a
 * control passes through unchanged, and then overwrites the rest from the controls, including the
 * edits' maximum lengths. Changes to the controls go to Change with the handler for their part,
 * and both OK and Cancel close through ApplyAndClose with different results.
 */
#include "gui/tra_xx_cfg_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/form_values.h"

namespace ravel::gui {

TRAxxCfgFrm::TRAxxCfgFrm(Job& job, QWidget* parent)
    : ConfigDialog(job, RaConfigOpen, RaConfigApply, parent),
      EditIDC(Named(new QLineEdit(this), "EditIDC")),
      EditAuthIDC(Named(new QLineEdit(this), "EditAuthIDC")),
      ChkBoxEnIDPRG(Named(new QCheckBox("Set Config Setting After Program", this), "ChkBoxEnIDPRG")),
      ChkBoxClrcfg(Named(new QCheckBox("Configuration Clear after Erased", this), "ChkBoxClrcfg")),
      ChkBoxErsALL(Named(new QCheckBox("Erase ALl Chip to Ignore ID Setting.", this), "ChkBoxErsALL")),
      GroupBoxAWS(Named(new QGroupBox(QStringLiteral("AWS：Access Window Setting"), this), "GroupBoxAWS")),
      SpinEditAWS(Named(new QSpinBox(GroupBoxAWS), "SpinEditAWS")),
      SpinEditAWE(Named(new QSpinBox(GroupBoxAWS), "SpinEditAWE")),
      ComBoxBTFLG(Named(new QComboBox(GroupBoxAWS), "ComBoxBTFLG")),
      ComBoxFSPR(Named(new QComboBox(GroupBoxAWS), "ComBoxFSPR")),
      BitBtnOK(Named(new QPushButton("OK", this), "BitBtnOK")),
      BitBtnCancel(Named(new QPushButton("Cancel", this), "BitBtnCancel")) {
  setObjectName("RAxxCfgFrm");
  setWindowTitle("Chip Config Dialog");

  EditIDC->setToolTip("Set ID Code Data for Written.");
  EditAuthIDC->setToolTip("Set ID Code Data for Authentication Purpose.");
  // Both window bounds share the range 0 to kRaAccessWindowMax.
  for (QSpinBox* spin : {SpinEditAWS, SpinEditAWE}) spin->setRange(0, kRaAccessWindowMax);
  // Both combos are filled from their item tables and sized for at least 40 characters.
  for (auto [combo, items] : {std::pair{ComBoxBTFLG, std::span<const std::string_view>(kRaBtflgItems)},
                              std::pair{ComBoxFSPR, std::span<const std::string_view>(kRaFsprItems)}}) {
    SetItems(combo, items);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(40);
  }

  auto* ids = new QFormLayout;
  ids->addRow("ID Code Set: ", EditIDC);
  ids->addRow("ID Code Authentication: ", EditAuthIDC);

  // The access window rows belong to the group box, so they sit inside its frame.
  auto* window = new QFormLayout(GroupBoxAWS);
  window->addRow("FAWS: ", SpinEditAWS);
  window->addRow("FAWE:", SpinEditAWE);
  window->addRow("Startup Area Select:  ", ComBoxBTFLG);
  window->addRow("FSPR: ", ComBoxFSPR);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(ids);
  layout->addWidget(ChkBoxEnIDPRG);
  layout->addWidget(ChkBoxClrcfg);
  layout->addWidget(ChkBoxErsALL);
  layout->addWidget(GroupBoxAWS);
  layout->addLayout(ButtonRow(BitBtnOK, BitBtnCancel));

  // textEdited is emitted only for typing, not for setText, so filling the edits from code does
  // not report a change.
  connect(EditIDC, &QLineEdit::textEdited, this, [this] { Change(EditIDCChange); });
  connect(EditAuthIDC, &QLineEdit::textEdited, this, [this] { Change(EditAuthIDCChange); });
  for (QSpinBox* spin : {SpinEditAWS, SpinEditAWE})
    connect(spin, &QSpinBox::valueChanged, this, [this] { Change(AccessWindowChange); });
  for (QComboBox* combo : {ComBoxBTFLG, ComBoxFSPR})
    connect(combo, &QComboBox::activated, this, [this] { Change(AccessWindowChange); });
  // Cancel applies the controls as OK does; Esc and the title bar leave the job alone.
  connect(BitBtnOK, &QPushButton::clicked, this, [this] { ApplyAndClose(Accepted); });
  // Cancel differs from OK only in the Rejected result passed to ApplyAndClose.
  connect(BitBtnCancel, &QPushButton::clicked, this, [this] { ApplyAndClose(Rejected); });

  SetValues(RaConfigValues{});
}

RaConfigValues TRAxxCfgFrm::Values() const {
  // Starting from values_ keeps the fields that have no control as the last SetValues left them.
  RaConfigValues v = values_;
  v.EditIDC = FromQt(EditIDC->text());
  v.EditAuthIDC = FromQt(EditAuthIDC->text());
  // The limits are read back from the edits, so they return whatever SetValues set.
  v.EditIDCMaxLength = EditIDC->maxLength();
  v.EditAuthIDCMaxLength = EditAuthIDC->maxLength();
  v.ChkBoxEnIDPRG = ChkBoxEnIDPRG->isChecked();
  v.ChkBoxClrcfg = ChkBoxClrcfg->isChecked();
  v.ChkBoxErsALL = ChkBoxErsALL->isChecked();
  v.SpinEditAWS = SpinEditAWS->value();
  v.SpinEditAWE = SpinEditAWE->value();
  v.ComBoxBTFLG = ComBoxBTFLG->currentIndex();
  v.ComBoxFSPR = ComBoxFSPR->currentIndex();
  return v;
}

void TRAxxCfgFrm::SetValues(const RaConfigValues& v) {
  // The whole struct is stored first so that Values can pass on the fields no control shows.
  values_ = v;
  // The limits go in before the texts, so each text goes into an edit that already has its limit.
  EditIDC->setMaxLength(v.EditIDCMaxLength);
  EditAuthIDC->setMaxLength(v.EditAuthIDCMaxLength);
  SetText(EditIDC, v.EditIDC);
  SetText(EditAuthIDC, v.EditAuthIDC);
  SetChecked(ChkBoxEnIDPRG, v.ChkBoxEnIDPRG);
  SetChecked(ChkBoxClrcfg, v.ChkBoxClrcfg);
  SetChecked(ChkBoxErsALL, v.ChkBoxErsALL);
  SetValue(SpinEditAWS, v.SpinEditAWS);
  SetValue(SpinEditAWE, v.SpinEditAWE);
  SetIndex(ComBoxBTFLG, v.ComBoxBTFLG);
  SetIndex(ComBoxFSPR, v.ComBoxFSPR);
}

}  // namespace ravel::gui
