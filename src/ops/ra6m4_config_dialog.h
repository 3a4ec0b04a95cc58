#pragma once
#include <span>
#include <string>
#include <string_view>

#include "job/job.h"
#include "ops/config_dialog_common.h"

namespace ravel {

// The option-setting dialog of the RA6M4 class (TRA6M4xCfgFM): one combo per register field,
// whose item index is the field value. The defaults are the erased values. The dialog keeps
// these between showings; it does not read them back from the option buffer.
struct Ra6m4ConfigValues {
  std::string Caption = "RA6M4xx Config Seting";
  int ComBoxIWDTSTR = 1;
  int ComBoxIWDTPS = 3;
  int ComBoxIWDTCKS = 15;
  int ComBoxIWDTRPES = 3;
  int ComBoxIWDTRPSS = 3;
  int ComBoxIWDTIRQS = 1;
  int ComBoxIWDTTCTL = 1;
  int ComBoxWDTSTR = 1;
  int ComBoxWDTTOPS = 3;
  int ComBoxWDTCKS = 15;
  int ComBoxWDTPRES = 3;
  int ComBoxWDTPRSS = 3;
  int ComBoxWDTIRQS = 1;
  int ComBoxwdtpctl = 1;
  int ComBoxBNKMS = 1;
  int ComBoxFSPR = 1;
  int ComBoxBTFLG = 1;
  int ComBoxVDSEL = 3;
  int ComBoxLVDAS = 1;
  int ComBoxHOCOEN = 1;
  int ComBoxHOCOFRQ0 = 3;
  int ComBoxBKSWP = 2;
  int ComBoxBLKSWP = 7;

  bool operator==(const Ra6m4ConfigValues&) const = default;
};

// One combo of the dialog: its control name, label, items in value order, and its field.
struct Ra6m4Combo {
  std::string_view name;
  std::string_view label;
  std::span<const std::string_view> items;
  int Ra6m4ConfigValues::*value;
};
[[nodiscard]] std::span<const Ra6m4Combo> Ra6m4Combos();

// FormShow: only the caption follows the selected chip.
void Ra6m4ConfigOpen(const Job& job, Ra6m4ConfigValues& v);

// OK: the option buffer becomes the option-setting image the combos describe (every other
// byte erased), and the option data are always marked to be written.
ConfigApplyResult Ra6m4ConfigApply(Job& job, const Ra6m4ConfigValues& v);

}  // namespace ravel
