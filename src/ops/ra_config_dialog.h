#pragma once
#include <array>
#include <string>
#include <string_view>

#include "job/job.h"
#include "ops/config_dialog_common.h"

namespace ravel {

inline constexpr std::string_view kBlankIdCodeText = "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";

// Items of the RA dialog's two flag combos; the item index is the bit value.
inline constexpr std::array<std::string_view, 2> kRaBtflgItems = {
    "0: First 8-KB area and second 8-KB area are exchanged",
    "1: First 8-KB area and second 8-KB area are not exchanged"};
inline constexpr std::array<std::string_view, 2> kRaFsprItems = {
    "0: Executing the configuration setting command for programming the access window (FAWE[10:0], FAWS[10:0]) "
    "and the Startup Area Select Flag (BTFLG) is invalid",
    "1: Executing the configuration setting command for programming the access window (FAWE[10:0], FAWS[10:0]) "
    "and the Startup Area Select Flag (BTFLG) is valid"};

inline constexpr int kRaAccessWindowMax = 2047;

// The controls of the RA configuration dialog (TRAxxCfgFrm), with their defaults.
struct RaConfigValues {
  std::string EditIDC{kBlankIdCodeText};
  std::string EditAuthIDC{kBlankIdCodeText};
  int EditIDCMaxLength = 48;      // typing limits, set on show from IdCodeLength
  int EditAuthIDCMaxLength = 47;
  bool ChkBoxEnIDPRG = false;
  bool ChkBoxClrcfg = false;
  bool ChkBoxErsALL = false;
  int SpinEditAWS = kRaAccessWindowMax;  // 0..2047
  int SpinEditAWE = kRaAccessWindowMax;
  int ComBoxBTFLG = 1;
  int ComBoxFSPR = 1;
  // The operator changed the access window or a start-up flag since the dialog was shown:
  // the apply then marks the option data to be written.
  bool AccessWindowChanged = false;

  bool operator==(const RaConfigValues&) const = default;
};

// FormShow: the controls from the option buffer (by the chip's layout) and the job flags.
// "Erase all chip" shows the choice last applied.
void RaConfigOpen(const Job& job, RaConfigValues& v);

// The operator's edits pre-select the flags that make them take effect.
void EditIDCChange(RaConfigValues& v);
void EditAuthIDCChange(RaConfigValues& v);
// FAWS, FAWE, BTFLG or FSPR changed.
void AccessWindowChange(RaConfigValues& v);

// OK (and Cancel): the whole option buffer is rebuilt from the controls, and the job flags
// follow them. Both ID fields are read first; a token that is not a hex byte applies nothing.
ConfigApplyResult RaConfigApply(Job& job, const RaConfigValues& v);

}  // namespace ravel
