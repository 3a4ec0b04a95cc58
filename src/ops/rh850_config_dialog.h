#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/job.h"
#include "ops/config_dialog_common.h"

namespace ravel {

inline constexpr std::array<std::string_view, 2> kSecurityModeItems = {"Use ID Authentication Mode",
                                                                       "Use Command Protection Mode"};
inline constexpr std::string_view kBlankRh850IdText =
    "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";
// Option words lie at 32 + 4k, below the ID code at 128.
inline constexpr std::size_t kMaxRh850OptionWords = 24;

// The controls of the RH850 configuration dialog (TRH85xCfgFrm), with their defaults.
struct Rh850ConfigValues {
  std::string EditIDC{kBlankRh850IdText};
  std::string EditAuthIDC{kBlankRh850IdText};
  int IdMaxLength = 47;  // typing limit of both ID edits, set on show from IdCodeLength
  int RadioGrpSECU = 1;
  bool ChkBoxDnERS = false;
  bool ChkBoxDnPRG = false;
  bool ChkBoxDnRD = false;
  bool ChkBoxWtSecEN = false;
  bool ChkBoxEnIDPRG = false;
  bool ChkBoxClrcfg = false;
  std::vector<std::string> ComBoxOptBItems{"Option 0"};
  int ComBoxOptB = 0;
  std::string EditOption = "FFFFFFFF";
  bool ChkBoxStOpB = false;
  bool ChkBoxExtOpB = false;  // shown only
  bool ChkBoxEnPrgCFG = false;
  // The option words as edited, one per ComBoxOptB item: a word left with another item
  // stays here until the apply writes it.
  std::vector<std::uint32_t> OptionWords{0xFFFFFFFF};

  bool operator==(const Rh850ConfigValues&) const = default;
};

// FormShow: the controls from the option buffer and the job flags; option word 0 selected.
void Rh850ConfigOpen(const Job& job, Rh850ConfigValues& v);

// EditOptionExit: the typed word (hexadecimal) into the selected item's word. On a text that
// is no hexadecimal number the conversion error comes back and nothing changes.
[[nodiscard]] std::optional<std::string> EditOptionExit(Rh850ConfigValues& v);
// The operator chose another option word: the edited word is kept first, then the chosen one
// is shown. On a conversion error the selection stays where it was.
[[nodiscard]] std::optional<std::string> ComBoxOptBChange(Rh850ConfigValues& v, int item);

// The operator's edits pre-select the flags that make them take effect.
void EditOptionChange(Rh850ConfigValues& v);
void EditIDCChange(Rh850ConfigValues& v);
// "Disable Block Erase", "Disable Program" or "Disable Read" clicked.
void CommandProtectionClick(Rh850ConfigValues& v);

// OK (and Cancel): every field is read first; only when all of them convert are the option
// buffer and the job flags written. On an error nothing changes.
ConfigApplyResult Rh850ConfigApply(Job& job, const Rh850ConfigValues& v);

}  // namespace ravel
