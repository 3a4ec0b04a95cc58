#pragma once
#include "gui/config_dialog.h"
#include "ops/ra_config_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ravel::gui {

// The RA configuration dialog ("Chip Config Dialog"): ID codes, access window, start-up
// flags. OK and Cancel both apply; Esc and the title bar close it without a change.
class TRAxxCfgFrm : public ConfigDialog<RaConfigValues> {
  Q_OBJECT

 public:
  explicit TRAxxCfgFrm(Job& job, QWidget* parent = nullptr);

  [[nodiscard]] RaConfigValues Values() const override;
  void SetValues(const RaConfigValues& v) override;

 private:
  RaConfigValues values_;  // what has no widget: the access window changed

  QLineEdit* EditIDC;
  QLineEdit* EditAuthIDC;
  QCheckBox* ChkBoxEnIDPRG;
  QCheckBox* ChkBoxClrcfg;
  QCheckBox* ChkBoxErsALL;
  QGroupBox* GroupBoxAWS;
  QSpinBox* SpinEditAWS;
  QSpinBox* SpinEditAWE;
  QComboBox* ComBoxBTFLG;
  QComboBox* ComBoxFSPR;
  QPushButton* BitBtnOK;
  QPushButton* BitBtnCancel;
};

}  // namespace ravel::gui
