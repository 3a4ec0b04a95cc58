/*
 * Moves the RA option-setting image between the job's option buffer and the dialog's controls.
 * RaConfigOpen reads the access window, the start-up flags and both ID codes from the buffer,
 * using the layout that LayoutOf picks from ChipCtrl, and also reads the job's flags. The change
 * handlers pre-tick flags as the operator edits. RaConfigApply parses both ID fields first; only
 * if both parse does it erase the whole buffer, rebuild it from the controls and update the
 * ControlSetting flags. Both directions use the same RaLayout, so the bytes the apply writes are
 * the ones the next open reads.
 */
#include "ops/ra_config_dialog.h"

#include <algorithm>

#include "base/little_endian.h"
#include "ops/hex_bytes.h"
#include "ops/option_layout.h"

namespace ravel {

namespace {

// The ID code set field is 16 bytes, but they are not contiguous: IdIndex spreads them over rows
// of four.
constexpr std::size_t kIdBytes = 16;
// The authentication ID code field, 128..143.
constexpr std::size_t kAuthIdBytes = 16;

// Says which option layout the chip uses. It is worked out from ChipCtrl once per open or apply.
struct RaLayout {
  bool variantB = false;
  bool controlWord = false;  // variant A with the access-window control word
  std::size_t idBase = 0;    // ID row n at idBase + 8n
};

// Variant B wins over the control-word bit. A chip with both bits set is treated as plain variant
// B, so controlWord can only be true for variant A.
RaLayout LayoutOf(const ControlSetting& cs) {
  RaLayout l;
  l.variantB = (cs.ChipCtrl & kChipCtrlVariantB) != 0;
  l.controlWord = !l.variantB && (cs.ChipCtrl & kChipCtrlAccessWindowWord) != 0;
  // The ID rows begin at the first entry of the chosen layout's kIdGroups.
  l.idBase = l.variantB ? ra_option_b::kIdGroups[0] : ra_option_a::kIdGroups[0];
  return l;
}

// Maps ID byte n to its offset. Each row holds 4 ID bytes at the start of an 8-byte stride.
// Example: n = 5 is row 1, column 1, which gives idBase + 8 + 1.
std::size_t IdIndex(const RaLayout& l, std::size_t n) { return l.idBase + 8 * (n / 4) + n % 4; }

// Caps a stored window value with min against kRaAccessWindowMax, so 0..2047 pass unchanged and
// anything above becomes 2047.
int SpinValue(unsigned value) { return static_cast<int>(std::min<unsigned>(value, kRaAccessWindowMax)); }

}  // namespace

void RaConfigOpen(const Job& job, RaConfigValues& v) {
  const ImageBuffer& opt = job.option;
  const ControlSetting& cs = job.settings;
  const RaLayout l = LayoutOf(cs);

  if (l.variantB) {
    // Variant B: FAWS and FAWE are little-endian 16-bit words. Bits 10..0 hold the window value
    // and bit 15 holds the flag (FSPR in FAWS, BTFLG in FAWE).
    const std::uint16_t faws = LoadLe16(opt.data() + ra_option_b::kFaws);
    const std::uint16_t fawe = LoadLe16(opt.data() + ra_option_b::kFawe);
    v.SpinEditAWS = SpinValue(faws & 0x7FFu);
    v.ComBoxFSPR = BitOf(faws, 15) ? 1 : 0;
    v.SpinEditAWE = SpinValue(fawe & 0x7FFu);
    v.ComBoxBTFLG = BitOf(fawe, 15) ? 1 : 0;
  } else {
    const std::uint16_t aws = LoadLe16(opt.data() + ra_option_a::kAws);
    const std::uint16_t awe = LoadLe16(opt.data() + ra_option_a::kAwe);
    if (l.controlWord) {
      // With the control word, both flags come from the byte after kAccessWindowControl: bit 6 is
      // FSPR and bit 0 is BTFLG. The window words then carry no flag bit.
      const std::uint8_t control = opt[ra_option_a::kAccessWindowControl + 1];
      v.ComBoxFSPR = BitOf(control, 6) ? 1 : 0;
      v.ComBoxBTFLG = BitOf(control, 0) ? 1 : 0;
      // The spin edits hold 0..2047, so a larger window value shows as 2047.
      v.SpinEditAWS = SpinValue(aws & 0xFFEu);
      v.SpinEditAWE = SpinValue(awe & 0xFFEu);
    } else {
      // Plain variant A uses the same encoding as variant B: an 11-bit value with the flag in bit
      // 15.
      v.SpinEditAWS = SpinValue(aws & 0x7FFu);
      v.ComBoxFSPR = BitOf(aws, 15) ? 1 : 0;
      v.SpinEditAWE = SpinValue(awe & 0x7FFu);
      v.ComBoxBTFLG = BitOf(awe, 15) ? 1 : 0;
    }
  }
  // Builds the ID text from the 16 bytes found through IdIndex, not from one contiguous field as
  // for the authentication ID below.
  v.EditIDC = HexBytes([&](std::size_t n) { return opt[IdIndex(l, n)]; }, 0, kIdBytes, "%0.2x ");

  const std::size_t idLength = job.chip.IdCodeLength;
  v.EditAuthIDC = IdCodeText(opt, ra_option_a::kAuthenticationId, idLength);
  // Three characters per byte ("FF "). The authentication edit gets one fewer, for the missing
  // trailing space. Example: IdCodeLength 16 gives 48 and 47.
  v.EditIDCMaxLength = static_cast<int>(3 * idLength);
  v.EditAuthIDCMaxLength = static_cast<int>(3 * idLength) - 1;

  v.ChkBoxEnIDPRG = BitOf(cs.AreaCtrl, 5);
  v.ChkBoxClrcfg = BitOf(cs.ProtectCtrl, 2);
  v.ChkBoxErsALL = job.EraseAllChip;
  // Cleared on each show, so only edits made during this showing force the option write in
  // RaConfigApply.
  v.AccessWindowChanged = false;
}

// Ticks both boxes. The apply then sets AreaCtrl bit 5 and FillCtrl bit 2, and through
// ChkBoxEnIDPRG it forces the option write.
void EditIDCChange(RaConfigValues& v) {
  v.ChkBoxEnIDPRG = true;
  v.ChkBoxErsALL = true;
}

void EditAuthIDCChange(RaConfigValues& v) { v.ChkBoxEnIDPRG = true; }

// RaConfigApply ORs this flag into its write-option decision.
void AccessWindowChange(RaConfigValues& v) {
  v.AccessWindowChanged = true;
  v.ChkBoxEnIDPRG = true;
}

ConfigApplyResult RaConfigApply(Job& job, const RaConfigValues& v) {
  ConfigApplyResult result;
  const IdCodeParse id = ParseIdCodeText(v.EditIDC, kIdBytes, "ID Code Set: ");
  const IdCodeParse auth = ParseIdCodeText(v.EditAuthIDC, kAuthIdBytes, "ID Code Authentication: ");
  // On a parse error the job is left untouched. If both fields fail, the ID field's error is the
  // one reported.
  if (!id.ok() || !auth.ok()) {
    result.error = id.ok() ? auth.error : id.error;
    return result;
  }

  // Taken before any change, so optionChanged reports only real byte differences. Re-applying
  // unchanged controls over an unchanged image gives false.
  const OptionSnapshot before(job.option);
  ImageBuffer& opt = job.option;
  ControlSetting& cs = job.settings;
  const RaLayout l = LayoutOf(cs);
  // The spin values are plain ints, so they are clamped to 0..2047 again before being encoded.
  const auto aws = static_cast<std::uint16_t>(std::clamp(v.SpinEditAWS, 0, kRaAccessWindowMax));
  const auto awe = static_cast<std::uint16_t>(std::clamp(v.SpinEditAWE, 0, kRaAccessWindowMax));
  const bool fspr = v.ComBoxFSPR == 1;
  const bool btflg = v.ComBoxBTFLG == 1;

  // The buffer is erased to kBlank first, so every byte the layout does not set below stays blank,
  // including any stale data from earlier applies.
  cs.OptionCtrl = 0xFF;
  opt.Fill(kBlank);
  if (l.variantB) {
    StoreLe16(opt.data() + ra_option_b::kFaws, AccessWindowWord(fspr, aws));
    StoreLe16(opt.data() + ra_option_b::kFawe, AccessWindowWord(btflg, awe));
  } else if (l.controlWord) {
    // Control-word layout: the two flags go into their own byte, and the window words are built by
    // AccessWindowWordWithControl without a flag.
    opt[ra_option_a::kAccessWindowControl + 1] = AccessWindowControlByte(fspr, btflg);
    StoreLe16(opt.data() + ra_option_a::kAws, AccessWindowWordWithControl(aws));
    StoreLe16(opt.data() + ra_option_a::kAwe, AccessWindowWordWithControl(awe));
  } else {
    StoreLe16(opt.data() + ra_option_a::kAws, AccessWindowWord(fspr, aws));
    StoreLe16(opt.data() + ra_option_a::kAwe, AccessWindowWord(btflg, awe));
  }
  // Only the id.count parsed bytes are placed. The rest of the ID rows keep the blank fill.
  for (std::size_t n = 0; n < id.count; ++n) opt[IdIndex(l, n)] = id.bytes[n];
  // The authentication ID is contiguous and always goes at layout A's kAuthenticationId, whichever
  // variant is in use.
  std::copy_n(auth.bytes.begin(), auth.count, opt.data() + ra_option_a::kAuthenticationId);

  AssignBit(cs.ProtectCtrl, 2, v.ChkBoxClrcfg);
  AssignBit(cs.AreaCtrl, 5, v.ChkBoxEnIDPRG);
  AssignBit(cs.FillCtrl, 2, v.ChkBoxErsALL);
  job.EraseAllChip = v.ChkBoxErsALL;

  // The write flag is sticky: once WriteOptionAfterVerify is set, a later apply keeps it even with
  // every box cleared. It also turns on after a window edit, ID programming or clear-config.
  // AreaCtrl bit 7 mirrors it.
  const bool writeOption = cs.WriteOptionAfterVerify || v.AccessWindowChanged || v.ChkBoxEnIDPRG || v.ChkBoxClrcfg;
  AssignBit(cs.AreaCtrl, 7, writeOption);
  cs.WriteOptionAfterVerify = writeOption;

  result.optionChanged = before.Differs(opt);
  return result;
}

}  // namespace ravel
