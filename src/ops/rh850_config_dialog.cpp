/*
 * Moves the RH850 option data between the job's option buffer and the dialog's controls.
 * Rh850ConfigOpen loads the two ID codes, 1 to kMaxRh850OptionWords 32-bit option words, and the
 * job flags. The operator edits one word at a time through ComBoxOptB and EditOption;
 * EditOptionExit stores the edit into OptionWords before the selection moves. Rh850ConfigApply
 * parses both ID fields and the word in the edit first, and writes nothing unless all three
 * convert. It then rebuilds the security byte, the control flags, the ID fields and every option
 * word.
 */
#include "ops/rh850_config_dialog.h"

#include <algorithm>

#include "base/edit_integer.h"
#include "base/format.h"
#include "base/little_endian.h"
#include "ops/option_layout.h"

namespace ravel {

namespace {

// The word count comes from OptionRows, clamped to 1..24. There is then always a word 0 to show,
// and the words never reach the ID code. Example: 0 rows give 1 word, 30 rows give 24.
std::size_t OptionWordCount(const Job& job) {
  return std::clamp<std::size_t>(job.settings.OptionRows, 1, kMaxRh850OptionWords);
}

// Word k is stored little-endian at kWords + 4k; for example, item 2 is at kWords + 8.
std::size_t WordIndex(std::size_t item) { return rh850_option::kWords + 4 * item; }

// The option edit is read as hexadecimal, as "0x" followed by its text.
struct WordParse {
  std::uint32_t value = 0;
  std::optional<std::string> error;
};
// A conversion failure is caught and returned as text instead of being thrown, so callers only
// check error.
WordParse ParseOptionWord(const std::string& text) {
  WordParse p;
  try {
    p.value = EditToInt("0x" + text);
  } catch (const ConversionError& e) {
    p.error = e.what();
  }
  return p;
}

bool ValidItem(const Rh850ConfigValues& v, int item) {
  return item >= 0 && static_cast<std::size_t>(item) < v.OptionWords.size();
}

}  // namespace

void Rh850ConfigOpen(const Job& job, Rh850ConfigValues& v) {
  const ImageBuffer& opt = job.option;
  const ControlSetting& cs = job.settings;
  const std::size_t idLength = job.chip.IdCodeLength;

  v.EditIDC = IdCodeText(opt, rh850_option::kIdCode, idLength);
  v.EditAuthIDC = IdCodeText(opt, rh850_option::kAuthenticationId, idLength);
  // Both ID edits share one limit: 3 characters per byte, minus the last space. IdCodeLength 16
  // gives 47.
  v.IdMaxLength = static_cast<int>(3 * idLength) - 1;

  const std::size_t words = OptionWordCount(job);
  v.ComBoxOptBItems.clear();
  v.OptionWords.clear();
  // Items and words are rebuilt together, so index k in both vectors names the same option word.
  for (std::size_t k = 0; k < words; ++k) {
    v.ComBoxOptBItems.push_back(Format("Option %d", k));
    v.OptionWords.push_back(LoadLe32(opt.data() + WordIndex(k)));
  }
  // Word 0 always exists here because OptionWordCount returns at least 1.
  v.ComBoxOptB = 0;
  v.EditOption = Format("%0.8x", v.OptionWords[0]);

  // Item 0 (ID authentication) is chosen when InterfaceCtrl bit 5 is set, item 1 (command
  // protection) otherwise. The apply writes the same mapping back.
  v.RadioGrpSECU = BitOf(cs.InterfaceCtrl, 5) ? 0 : 1;
  v.ChkBoxWtSecEN = v.ChkBoxEnPrgCFG = BitOf(cs.AreaCtrl, 7);
  v.ChkBoxEnIDPRG = BitOf(cs.AreaCtrl, 5);
  // The disable boxes are inverted: a cleared OptionCtrl bit means that command is disabled.
  v.ChkBoxDnERS = !BitOf(cs.OptionCtrl, 5);
  v.ChkBoxDnPRG = !BitOf(cs.OptionCtrl, 6);
  v.ChkBoxDnRD = !BitOf(cs.OptionCtrl, 7);
  v.ChkBoxClrcfg = BitOf(cs.ProtectCtrl, 2);
  v.ChkBoxStOpB = BitOf(cs.ProtectCtrl, 3);
  v.ChkBoxExtOpB = BitOf(cs.ProtectCtrl, 4);
}

std::optional<std::string> EditOptionExit(Rh850ConfigValues& v) {
  const WordParse word = ParseOptionWord(v.EditOption);
  if (word.error) return word.error;
  // The word is stored only for a valid selection. A parse error has already returned, leaving
  // everything unchanged.
  if (ValidItem(v, v.ComBoxOptB)) v.OptionWords[static_cast<std::size_t>(v.ComBoxOptB)] = word.value;
  return std::nullopt;
}

std::optional<std::string> ComBoxOptBChange(Rh850ConfigValues& v, int item) {
  // The outgoing word is saved first. A bad item after a good save keeps the old selection and
  // returns no error.
  if (auto error = EditOptionExit(v)) return error;
  if (!ValidItem(v, item)) return std::nullopt;
  v.ComBoxOptB = item;
  v.EditOption = Format("%0.8x", v.OptionWords[static_cast<std::size_t>(item)]);
  return std::nullopt;
}

void EditOptionChange(Rh850ConfigValues& v) { v.ChkBoxStOpB = v.ChkBoxEnPrgCFG = true; }

void EditIDCChange(Rh850ConfigValues& v) { v.ChkBoxEnIDPRG = v.ChkBoxEnPrgCFG = true; }

// The apply also forces AreaCtrl bit 7 whenever ChkBoxEnPrgCFG is ticked.
void CommandProtectionClick(Rh850ConfigValues& v) { v.ChkBoxEnPrgCFG = v.ChkBoxWtSecEN = true; }

ConfigApplyResult Rh850ConfigApply(Job& job, const Rh850ConfigValues& v) {
  ConfigApplyResult result;
  const IdCodeParse id = ParseIdCodeText(v.EditIDC, kMaxIdCodeBytes, "ID Code Set: ");
  const IdCodeParse auth = ParseIdCodeText(v.EditAuthIDC, kMaxIdCodeBytes, "ID Code Authentication: ");
  const WordParse word = ParseOptionWord(v.EditOption);
  // Errors are checked in order (ID, authentication, option word), and only the first one is
  // returned.
  if (!id.ok()) result.error = id.error;
  else if (!auth.ok()) result.error = auth.error;
  else if (word.error) result.error = *word.error;
  // With any error set, this return comes before the snapshot, so neither the buffer nor the flags
  // change.
  if (!result.applied()) return result;

  const OptionSnapshot before(job.option);
  ImageBuffer& opt = job.option;
  ControlSetting& cs = job.settings;

  // OptionCtrl starts at 0xFF, and bits 5..7 are cleared for each ticked disable box; the result
  // is also the image's security byte. Example: Disable Read alone gives 0x7F.
  cs.OptionCtrl = 0xFF;
  AssignBit(cs.OptionCtrl, 5, !v.ChkBoxDnERS);
  AssignBit(cs.OptionCtrl, 6, !v.ChkBoxDnPRG);
  AssignBit(cs.OptionCtrl, 7, !v.ChkBoxDnRD);
  opt[rh850_option::kSecurity] = cs.OptionCtrl;

  AssignBit(cs.InterfaceCtrl, 5, v.RadioGrpSECU == 0);

  // AreaCtrl is rebuilt from zero: only bits 7 and 5 come from the controls, and any other bits it
  // held are dropped.
  cs.AreaCtrl = v.ChkBoxWtSecEN ? 0x80 : 0x00;
  AssignBit(cs.AreaCtrl, 5, v.ChkBoxEnIDPRG);

  AssignBit(cs.ProtectCtrl, 2, v.ChkBoxClrcfg);
  AssignBit(cs.ProtectCtrl, 3, v.ChkBoxStOpB);
  AssignBit(cs.ProtectCtrl, 4, v.ChkBoxExtOpB);

  // Only the parsed byte counts are copied. This apply does not erase the buffer, so bytes past
  // them keep their previous values.
  std::copy_n(id.bytes.begin(), id.count, opt.data() + rh850_option::kIdCode);
  std::copy_n(auth.bytes.begin(), auth.count, opt.data() + rh850_option::kAuthenticationId);

  // Every stored word is written first. Then the word still in the edit overrides the selected
  // slot, so an edit that EditOptionExit has not yet committed is not lost.
  const std::size_t words = std::min(v.OptionWords.size(), kMaxRh850OptionWords);
  for (std::size_t k = 0; k < words; ++k) StoreLe32(opt.data() + WordIndex(k), v.OptionWords[k]);
  if (ValidItem(v, v.ComBoxOptB) && static_cast<std::size_t>(v.ComBoxOptB) < words)
    StoreLe32(opt.data() + WordIndex(static_cast<std::size_t>(v.ComBoxOptB)), word.value);

  // Any of ProtectCtrl bits 2..4 (mask 0x1C), or ChkBoxEnPrgCFG, forces AreaCtrl bit 7. That bit
  // then decides WriteOptionAfterVerify.
  if (v.ChkBoxEnPrgCFG || (cs.ProtectCtrl & 0x1C) != 0) cs.AreaCtrl |= 0x80;
  cs.WriteOptionAfterVerify = BitOf(cs.AreaCtrl, 7);

  result.optionChanged = before.Differs(opt);
  return result;
}

}  // namespace ravel
