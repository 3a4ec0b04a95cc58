/*
 * Backs the RA6M4-class option dialog with per-field item lists and a combo table that ties each
 * list to a member of Ra6m4ConfigValues; a combo's value is the index of its chosen item.
 * Ra6m4ConfigApply clamps every value into its list and blanks the whole option buffer. It then
 * writes the OFS0, DUALSEL, SAS, OFS1 and BANKSEL bytes at their register offsets and marks the
 * settings for an option write. Registers without a combo stay blank.
 */
#include "ops/ra6m4_config_dialog.h"

#include <algorithm>
#include <array>

#include "ops/option_layout.h"

namespace ravel {

namespace {

using Items = std::span<const std::string_view>;

constexpr std::string_view kIwdtStart[] = {"0: IWDT auto-start after reset", "1: IWDT disabled after reset"};
constexpr std::string_view kIwdtTimeout[] = {"0 0: 128 cycles", "0 1: 512 cycles", "1 0: 1024 cycles",
                                             "1 1: 2048 cycles"};
constexpr std::string_view kIwdtClock[] = {
    "0x0: × 1",   "0x1: Setting prohibited", "0x2: × 1/16",  "0x3: × 1/32",
    "0x4: × 1/64", "0x5: × 1/256",           "0x6: Setting prohibited", "0x7: Setting prohibited",
    "0x8: Setting prohibited", "0x9: Setting prohibited", "0xA: Setting prohibited", "0xB: Setting prohibited",
    "0xC: Setting prohibited", "0xD: Setting prohibited", "0xE: Setting prohibited", "0xF: × 1/128"};
constexpr std::string_view kWindowEnd[] = {"0 0: 75%", "0 1: 50%", "1 0: 25%", "1 1: 0% (no window end)"};
constexpr std::string_view kWindowStart[] = {"0 0: 25%", "0 1: 50%", "1 0: 75%", "1 1: 100% (no window start)"};
constexpr std::string_view kIwdtReset[] = {"0: Interrupt", "1: Reset"};
constexpr std::string_view kIwdtStop[] = {"0: Counting continues",
                                          "1: Counting stops in Sleep, Snooze or Software Standby mode"};
constexpr std::string_view kWdtStart[] = {"0: WDT auto-start after reset", "1: WDT register start after reset"};
constexpr std::string_view kWdtTimeout[] = {"0 0: 1024 cycles", "0 1: 4096 cycles", "1 0: 8192 cycles",
                                            "1 1: 16384 cycles"};
constexpr std::string_view kWdtClock[] = {
    "0x0: Setting prohibited",  "0x1: PCLKB divided by 4",    "0x2: Setting prohibited",
    "0x3: Setting prohibited",  "0x4: PCLKB divided by 64",   "0x5: Setting prohibited",
    "0x6: PCLKB divided by 512", "0x7: PCLKB divided by 2048", "0x8: PCLKB divided by 8192",
    "0x9: Setting prohibited",  "0xA: Setting prohibited",    "0xB: Setting prohibited",
    "0xC: Setting prohibited",  "0xD: Setting prohibited",    "0xE: Setting prohibited",
    "0xF: PCLKB divided by 128"};
constexpr std::string_view kWdtReset[] = {"0: NMI", "1: Reset"};
constexpr std::string_view kWdtStop[] = {"0: Counting continues", "1: Counting stops in Sleep mode"};
constexpr std::string_view kBankMode[] = {"0 0 0: Dual mode", "1 1 1: Linear mode"};
constexpr std::string_view kFspr[] = {"0: Invalid", "1: Valid"};
constexpr std::string_view kBtflg[] = {"0: First 8-KB area  are exchanged.", "1: First 8-KB area are not exchanged"};
constexpr std::string_view kVoltage[] = {"0 0: Setting prohibited", "0 1: 2.94 V", "1 0: 2.87 V", "1 1: 2.80 V"};
constexpr std::string_view kLvdReset[] = {"0: Voltage monitor 0 reset enabled after reset",
                                          "1: Voltage monitor 0 reset disabled after reset"};
constexpr std::string_view kHocoEnable[] = {"0: HOCO oscillation enabled after reset",
                                            "1: HOCO oscillation disabled after reset"};
constexpr std::string_view kHocoFrequency[] = {"0 0: 16 MHz", "0 1: 18 MHz", "1 0: 20 MHz",
                                               "1 1: Setting prohibited"};
constexpr std::string_view kBankSwap[] = {"0 0 0: Start up from bank 1", "1 1 1: Start up from bank 0",
                                          "Others: Setting prohibited"};
constexpr std::string_view kBlockSwap[] = {
    "0 0 0: Setting prohibited", "0 0 1: Setting prohibited", "0 1 0: Setting prohibited",
    "0 1 1: Setting prohibited", "1 0 0: Setting prohibited", "1 0 1: Setting prohibited",
    "1 1 0: Block Swap is Enbaled.", "1 1 1: Swap Disabled"};

using V = Ra6m4ConfigValues;
// Each entry gives the control name, label, item list and member. Apply clamps each member to its
// list's size, so ComBoxBNKMS can only be 0 or 1 and ComBoxBLKSWP only 0..7.
const std::array<Ra6m4Combo, 23> kCombos = {{
    {"ComBoxIWDTSTR", "IWDTSTRT:  ", kIwdtStart, &V::ComBoxIWDTSTR},
    {"ComBoxIWDTPS", "IWDTTOPS:  ", kIwdtTimeout, &V::ComBoxIWDTPS},
    {"ComBoxIWDTCKS", "IWDTCKS:  ", kIwdtClock, &V::ComBoxIWDTCKS},
    {"ComBoxIWDTRPES", "IWDTRPES:  ", kWindowEnd, &V::ComBoxIWDTRPES},
    {"ComBoxIWDTRPSS", "IWDTRPSS:  ", kWindowStart, &V::ComBoxIWDTRPSS},
    {"ComBoxIWDTIRQS", "IWDTRSTIRQS:  ", kIwdtReset, &V::ComBoxIWDTIRQS},
    {"ComBoxIWDTTCTL", "IWDTSTPCTL:  ", kIwdtStop, &V::ComBoxIWDTTCTL},
    {"ComBoxWDTSTR", "WDTSTR:  ", kWdtStart, &V::ComBoxWDTSTR},
    {"ComBoxWDTTOPS", "WDTTOPS:  ", kWdtTimeout, &V::ComBoxWDTTOPS},
    {"ComBoxWDTCKS", "WDTCKS:  ", kWdtClock, &V::ComBoxWDTCKS},
    {"ComBoxWDTPRES", "WDTRPES:  ", kWindowEnd, &V::ComBoxWDTPRES},
    {"ComBoxWDTPRSS", "WDTRPSS:  ", kWindowStart, &V::ComBoxWDTPRSS},
    {"ComBoxWDTIRQS", "WDTRSTIRQS:  ", kWdtReset, &V::ComBoxWDTIRQS},
    {"ComBoxwdtpctl", "WDTSTPCTL:  ", kWdtStop, &V::ComBoxwdtpctl},
    {"ComBoxBNKMS", "Bank Mode Select:  ", kBankMode, &V::ComBoxBNKMS},
    {"ComBoxFSPR", "FSPR:  ", kFspr, &V::ComBoxFSPR},
    {"ComBoxBTFLG", "BTFLG:  ", kBtflg, &V::ComBoxBTFLG},
    {"ComBoxVDSEL", "VDSAEL:  ", kVoltage, &V::ComBoxVDSEL},
    {"ComBoxLVDAS", "LVDAS:  ", kLvdReset, &V::ComBoxLVDAS},
    {"ComBoxHOCOEN", "HOCOEN: ", kHocoEnable, &V::ComBoxHOCOEN},
    {"ComBoxHOCOFRQ0", "HOCOFRQ0:  ", kHocoFrequency, &V::ComBoxHOCOFRQ0},
    {"ComBoxBKSWP", "Startup Bank Switch:  ", kBankSwap, &V::ComBoxBKSWP},
    {"ComBoxBLKSWP", "Block Swap Select:   ", kBlockSwap, &V::ComBoxBLKSWP},
}};

// Linear search by register name; every name Apply passes here is in kRa6m4Registers.
const Ra6m4Register& RegisterNamed(std::string_view name) {
  return *std::find_if(kRa6m4Registers.begin(), kRa6m4Registers.end(),
                       [&](const Ra6m4Register& r) { return r.name == name; });
}

}  // namespace

std::span<const Ra6m4Combo> Ra6m4Combos() { return kCombos; }

void Ra6m4ConfigOpen(const Job& job, Ra6m4ConfigValues& v) { v.Caption = "Option Setting for " + job.chip.ChipName; }

ConfigApplyResult Ra6m4ConfigApply(Job& job, const Ra6m4ConfigValues& values) {
  // A value outside its combo's items counts as the nearest item.
  Ra6m4ConfigValues v = values;
  // Works on a copy, so the caller's values keep what was entered. For example, ComBoxFSPR 5
  // becomes 1 and -3 becomes 0.
  for (const Ra6m4Combo& c : kCombos) v.*c.value = std::clamp(v.*c.value, 0, static_cast<int>(c.items.size()) - 1);

  // Taken before the blanking below, so optionChanged compares the final bytes with the buffer as
  // it was on entry.
  const OptionSnapshot before(job.option);
  ImageBuffer& opt = job.option;
  ControlSetting& cs = job.settings;
  const std::uint32_t start = job.chip.OptionRange.start;
  const auto at = [&](std::string_view reg) { return Ra6m4RegisterIndex(start, RegisterNamed(reg)); };
  const auto byte = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };

  // Every byte not written below keeps kBlank, including whole registers such as BPS or the secure
  // ones.
  opt.Fill(kBlank);

  const std::size_t ofs0 = at("OFS0");
  // Bit 0 is always 1, then IWDTSTRT goes in bit 1, the timeout in bits 2..3 and the clock in bits
  // 4..7. For example, 1, 2 and 0xF give 1 + 2 + 8 + 240 = 0xFB.
  opt[ofs0] = byte(1 + 2 * v.ComBoxIWDTSTR + 4 * v.ComBoxIWDTPS + 16 * v.ComBoxIWDTCKS);
  // Window end goes in bits 0..1, window start in bits 2..3, reset or interrupt in bit 4 and stop
  // control in bit 6, while 0xA0 sets bits 5 and 7. At the largest values the sum is 3 + 12 + 16 +
  // 64 + 0xA0 = 0xFF, so it never spills past the byte.
  opt[ofs0 + 1] = byte(v.ComBoxIWDTRPES + 4 * v.ComBoxIWDTRPSS + 16 * v.ComBoxIWDTIRQS + 64 * v.ComBoxIWDTTCTL + 0xA0);
  // Bytes 2 and 3 repeat the IWDT packing for the WDT fields.
  opt[ofs0 + 2] = byte(1 + 2 * v.ComBoxWDTSTR + 4 * v.ComBoxWDTTOPS + 16 * v.ComBoxWDTCKS);
  opt[ofs0 + 3] = byte(v.ComBoxWDTPRES + 4 * v.ComBoxWDTPRSS + 16 * v.ComBoxWDTIRQS + 64 * v.ComBoxwdtpctl + 0xA0);

  // Only the first DUALSEL byte is written: item 0 gives 0xF8 and item 1 gives 0xFF.
  opt[at("DUALSEL")] = v.ComBoxBNKMS == 0 ? 0xF8 : 0xFF;

  const std::size_t sas = at("SAS");
  // FSPR and BTFLG go in bit 7 of SAS bytes 1 and 3: item 1 sets the bit, and item 0 gives 0x7F.
  // Bytes 0 and 2 stay blank.
  opt[sas + 1] = v.ComBoxFSPR == 1 ? 0xFF : 0x7F;
  opt[sas + 3] = v.ComBoxBTFLG == 1 ? 0xFF : 0x7F;

  const std::size_t ofs1 = at("OFS1");
  // VDSEL goes in bits 0..1 and LVDAS in bit 2, with bits 3..7 set. For example, 2 and 1 give
  // 0xFE.
  opt[ofs1] = byte(v.ComBoxVDSEL + 4 * v.ComBoxLVDAS + 0xF8);
  // HOCOEN goes in bit 0 and the frequency item in bits 1..2, with bits 3..7 set; the largest
  // values give 0xFF.
  opt[ofs1 + 1] = byte(v.ComBoxHOCOEN + 2 * v.ComBoxHOCOFRQ0 + 0xF8);

  const std::size_t banksel = at("BANKSEL");
  // Each BANKSEL byte is 0xF0 plus the item index: 0..2 for the startup bank and 0..7 for block
  // swap.
  opt[banksel] = byte(0xF0 + v.ComBoxBKSWP);
  opt[banksel + 1] = byte(0xF0 + v.ComBoxBLKSWP);

  // The block swap byte is never 0xFF, so there is always option data to write.
  cs.WriteOptionAfterVerify = true;
  cs.AreaCtrl |= 0x80;

  ConfigApplyResult result;
  result.optionChanged = before.Differs(opt);
  // error is never set, so Apply always reports applied.
  return result;
}

}  // namespace ravel
