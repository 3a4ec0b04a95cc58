#pragma once
#include "gui/config_dialog.h"
#include "ops/rh850_config_dialog.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ravel::gui {

// The RH850 configuration dialog ("Chip Config Dialog"): ID codes, security mode, command
// protection and option words. OK and Cancel both apply, and only when every field converts;
// otherwise the error is shown and the dialog stays open. Esc and the title bar close it
// without a change.
class TRH85xCfgFrm : public ConfigDialog<Rh850ConfigValues> {
  Q_OBJECT

 public:
  explicit TRH85xCfgFrm(Job& job, QWidget* parent = nullptr);

  [[nodiscard]] Rh850ConfigValues Values() const override;
  void SetValues(const Rh850ConfigValues& v) override;

 private:
  void ComBoxOptBChanged(int item);

  Rh850ConfigValues values_;  // what has no widget: the option words as edited

  QLineEdit* EditIDC;
  QLineEdit* EditAuthIDC;
  QGroupBox* RadioGrpSECU;
  QButtonGroup* securityMode_;
  QGroupBox* GroupBoxCmdProtect;
  QCheckBox* ChkBoxDnERS;
  QCheckBox* ChkBoxDnPRG;
  QCheckBox* ChkBoxDnRD;
  QCheckBox* ChkBoxWtSecEN;
  QCheckBox* ChkBoxEnIDPRG;
  QCheckBox* ChkBoxClrcfg;
  QComboBox* ComBoxOptB;
  QLineEdit* EditOption;
  QCheckBox* ChkBoxStOpB;
  QCheckBox* ChkBoxExtOpB;
  QCheckBox* ChkBoxEnPrgCFG;
  QPushButton* BitBtnOK;
  QPushButton* BitBtn2;
};

}  // namespace ravel::gui
