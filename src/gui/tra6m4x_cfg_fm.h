#pragma once
#include <vector>

#include "gui/config_dialog.h"
#include "ops/ra6m4_config_dialog.h"

class QComboBox;
class QPushButton;

namespace ravel::gui {

// The RA6M4-class option-setting dialog: one combo per register field. OK applies; Cancel,
// Esc and the title bar close it without a change. The combos keep their states between
// showings.
class TRA6M4xCfgFM : public ConfigDialog<Ra6m4ConfigValues> {
  Q_OBJECT

 public:
  explicit TRA6M4xCfgFM(Job& job, QWidget* parent = nullptr);

  [[nodiscard]] Ra6m4ConfigValues Values() const override;
  void SetValues(const Ra6m4ConfigValues& v) override;

 private:
  std::vector<QComboBox*> combos_;  // in the order of Ra6m4Combos()
  QPushButton* BitBtn2;
  QPushButton* BitBtn1;
};

}  // namespace ravel::gui
