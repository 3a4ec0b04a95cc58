/*
 * Translates between the chip setting page's control values and the job's ControlSetting bytes. A
 * table of named page controls lets a caller set a field from text by name, with range and enable
 * checks. CollectSettings packs the page into ControlSetting bit fields and logs the result, and
 * ApplySettingsToControls unpacks those bytes back onto the page. ComBoxRxCLKChange keeps the CPU
 * clock choice paired with the clock choice.
 */
#include "app/chip_setting_page.h"

#include "base/edit_integer.h"
#include "base/format.h"

namespace ravel {
namespace {

// Mask with only bit n set; Bit(7) is 0x80.
constexpr std::uint8_t Bit(int n) { return static_cast<std::uint8_t>(1u << n); }

// Sets or clears one bit and leaves the others; byte 0x05 with bit 2 off becomes 0x01.
void Assign(std::uint8_t& byte, int bit, bool on) {
  byte = on ? static_cast<std::uint8_t>(byte | Bit(bit)) : static_cast<std::uint8_t>(byte & ~Bit(bit));
}

// True when any of the 32 option bytes 0x18 through 0x37 differs from kBlank.
bool OptionIdBytesPresent(const Job& job) {
  for (std::size_t i = 0x18; i <= 0x37; ++i)
    if (job.option[i] != kBlank) return true;
  return false;
}

using P = ChipSettingPage;
// Integer fields carry an inclusive min and max; bool and string fields carry none. GroupBoxVol
// also names a page flag that must be true before it can be set.
const PageControl kPageControls[] = {
    {"RadioGroupPIF", &P::RadioGroupPIF, 0, 2},     {"GroupBoxVol", &P::GroupBoxVol, 0, 1, &P::GroupBoxVolEnabled},
    {"ComBoxRxCLK", &P::ComBoxRxCLK, 0, 9},         {"ComBoxCPU", &P::ComBoxCPU, 0, 11},
    {"ChkBoxCrcEN", &P::ChkBoxCrcEN},               {"ChkBoxEpEr", &P::ChkBoxEpEr},
    {"ChkBoxEePg", &P::ChkBoxEePg},                 {"ChkBoxErsExF", &P::ChkBoxErsExF},
    {"ChkBoxPrgExF", &P::ChkBoxPrgExF},             {"ChkBoxErsCFG", &P::ChkBoxErsCFG},
    {"ChkBoxDFxSKP", &P::ChkBoxDFxSKP},             {"ChkBoxDPL", &P::ChkBoxDPL},
    {"CheckBoxCtrl", &P::CheckBoxCtrl},             {"SpinEditNum", &P::SpinEditNum, 0, 262000},
    {"RadioGrpDFB", &P::RadioGrpDFB, 0, 1},         {"CheckBoxSN", &P::CheckBoxSN},
    {"OnLineSN_Chk", &P::OnLineSN_Chk},             {"SNEdit", &P::SNEdit},
    {"GainEdit", &P::GainEdit},                     {"AddrEdit", &P::AddrEdit},
    {"EnAutoProg", &P::EnAutoProg},                 {"SpEditInTim", &P::SpEditInTim, 300, 1500},
    {"SpEditOfTim", &P::SpEditOfTim, 300, 2000},    {"ChkBoxVDD", &P::ChkBoxVDD},
    {"RadioGrpRST", &P::RadioGrpRST, 0, 2},         {"SpinEditVddTim", &P::SpinEditVddTim, 30, 2000},
    {"SpinEditPDWTim", &P::SpinEditPDWTim, 30, 2000}, {"ChkBoxRSTV", &P::ChkBoxRSTV},
};

}  // namespace

std::span<const PageControl> PageControls() { return kPageControls; }

// Linear search by exact name; nullptr when no entry matches.
const PageControl* FindPageControl(std::string_view name) {
  for (const auto& c : kPageControls)
    if (c.name == name) return &c;
  return nullptr;
}

// Returns false and leaves the page unchanged when the enable flag is off, a flag value is not
// "1", "true", "0" or "false", or a number fails to parse or lies outside min..max. Text is stored
// as given.
bool SetPageControl(ChipSettingPage& page, const PageControl& control, std::string_view value) {
  if (control.enabled != nullptr && !(page.*control.enabled)) return false;
  if (auto text = std::get_if<std::string ChipSettingPage::*>(&control.field)) {
    page.*(*text) = std::string(value);
    return true;
  }
  if (auto flag = std::get_if<bool ChipSettingPage::*>(&control.field)) {
    const bool on = value == "1" || value == "true";
    if (!on && value != "0" && value != "false") return false;
    page.*(*flag) = on;
    return true;
  }
  const auto number = ParseEditInteger(value);
  // The bounds are compared as unsigned; for SpEditInTim (300..1500), "200" is rejected.
  if (!number || *number < static_cast<std::uint32_t>(control.min) || *number > static_cast<std::uint32_t>(control.max))
    return false;
  page.*std::get<int ChipSettingPage::*>(control.field) = static_cast<int>(*number);
  return true;
}

void CollectSettings(Job& job, ChipSettingPage& page, OperatorConsole& console) {
  const std::uint32_t increment = EditToInt(page.GainEdit);
  const std::uint32_t value = EditToInt(page.SNEdit);
  const std::uint32_t address = EditToInt(page.AddrEdit);

  ControlSetting& cs = job.settings;

  // Reset choice in bits 0-1, bit 7 when VDD is unchecked, bit 3 for RSTV, bit 4 for 5 V, bit 2
  // set unconditionally. RadioGrpRST 1 with VDD checked, RSTV off and 5 V gives 0x01|0x04|0x10 =
  // 0x15.
  cs.PowerCtrl = static_cast<std::uint8_t>(page.RadioGrpRST);
  Assign(cs.PowerCtrl, 7, !page.ChkBoxVDD);
  if (page.ChkBoxRSTV) cs.PowerCtrl |= Bit(3);
  // A 3.3 V-only part never gets 5 V, whatever set the choice.
  if (job.chip.Supply3V3Only) page.GroupBoxVol = 0;
  Assign(cs.PowerCtrl, 4, page.GroupBoxVol == 1);
  cs.PowerCtrl |= Bit(2);

  // Keeps the high nibble and puts the interface choice plus 4 in the low nibble; choice 2 gives
  // 6. Bit 4 is then set when CRC is off.
  cs.InterfaceCtrl = static_cast<std::uint8_t>((cs.InterfaceCtrl & 0xF0) + page.RadioGroupPIF + 4);
  Assign(cs.InterfaceCtrl, 4, !page.ChkBoxCrcEN);

  // The low nibble is cleared first so boxes now unchecked drop their bits.
  cs.AreaCtrl &= 0xF0;
  cs.DataFlashUsed = page.ChkBoxEePg;
  cs.ExtAreaUsed = page.ChkBoxPrgExF;
  if (page.ChkBoxEePg) cs.AreaCtrl |= Bit(0);
  if (page.ChkBoxEpEr) cs.AreaCtrl |= Bit(2);
  if (page.ChkBoxErsExF) cs.AreaCtrl |= Bit(1);
  if (page.ChkBoxPrgExF) cs.AreaCtrl |= Bit(3);

  // Must follow the AreaCtrl rebuild: bit 1 follows the data flash bits (0 or 2), bit 0 the ext.
  // area bits (1 or 3).
  Assign(cs.ProtectCtrl, 1, (cs.AreaCtrl & 0x05) != 0);
  Assign(cs.ProtectCtrl, 0, (cs.AreaCtrl & 0x0A) != 0);

  Assign(cs.FillCtrl, 4, page.ChkBoxDFxSKP);
  // The blank choice is set both ways: going back to "00 is Blank Data" must reach the units.
  Assign(cs.FillCtrl, 5, page.RadioGrpDFB == 1);

  // Stored in coarser units and truncated: SpEditInTim 500 becomes 16, which
  // ApplySettingsToControls shows as 480.
  cs.PowerOnTime = static_cast<std::uint8_t>(page.SpinEditVddTim / 10);
  cs.PowerOffTime = static_cast<std::uint8_t>(page.SpinEditPDWTim / 10);
  cs.ClockIndex = static_cast<std::uint8_t>(page.ComBoxRxCLK);
  cs.CpuClockIndex = static_cast<std::uint8_t>(page.ComBoxCPU);
  cs.AutoDetect = page.EnAutoProg ? 5 : 0;
  cs.ChipInTime = static_cast<std::uint8_t>(page.SpEditInTim / 30);
  cs.ChipOutTime = static_cast<std::uint8_t>(page.SpEditOfTim / 30);
  cs.SNLength = 4;

  cs.SNIncrement = static_cast<std::uint16_t>(increment);
  cs.SNValue = value;
  cs.SNAddress = address;

  cs.OnlineSN = page.OnLineSN_Chk && page.CheckBoxSN;
  cs.CountLimit = page.SpinEditNum;
  cs.SNCtrl = page.CheckBoxSN ? 1 : 0;
  if (page.CheckBoxCtrl) cs.SNCtrl |= Bit(6);

  // From family 0x80 the high nibble of AreaCtrl is rebuilt: bit 7 from option data; below 0xA0,
  // ID bytes add bits 5 and 7.
  if (cs.ChipFamily >= 0x80) {
    cs.OptionCtrl = 0xFF;
    cs.AreaCtrl &= 0x0F;
    Assign(cs.AreaCtrl, 7, job.OptionDataPresent);
    Assign(cs.ProtectCtrl, 2, page.ChkBoxErsCFG);
    if (cs.ChipFamily < 0xA0) {
      if (OptionIdBytesPresent(job)) cs.AreaCtrl |= Bit(5) | Bit(7);
      // Follows the ID code both ways, so a removed ID code is not announced to the units,
      // unless the operator chose to erase the whole chip.
      Assign(cs.FillCtrl, 2, (cs.AreaCtrl & Bit(5)) != 0 || job.EraseAllChip);
    } else if (page.RadioGroupPIF == 1) {
      // Interface choice 1 takes no DPL setting, so the box and protect bit 3 are both cleared.
      page.ChkBoxDPL = false;
      Assign(cs.ProtectCtrl, 3, false);
    } else if (page.ChkBoxDPL) {
      cs.ProtectCtrl |= Bit(3);
      cs.AreaCtrl |= Bit(7);
    } else {
      Assign(cs.ProtectCtrl, 3, false);
    }
  } else {
    // Lower families keep AreaCtrl's high bits and add bit 7 when the option control or protect
    // bits ask for an option write.
    if (cs.OptionCtrl != 0xFF || (cs.AreaCtrl & Bit(5)) || (cs.ProtectCtrl & Bit(3)) || (cs.ProtectCtrl & Bit(4)))
      cs.AreaCtrl |= Bit(7);
    Assign(cs.ProtectCtrl, 2, page.ChkBoxErsCFG);
    Assign(cs.ProtectCtrl, 4, cs.OptionRows > 8);
  }
  // Derived last, after both family branches have settled bit 7.
  cs.WriteOptionAfterVerify = (cs.AreaCtrl & Bit(7)) != 0;

  const TChipRecord& chip = job.chip;
  // Logs the twelve setting bytes and the chip record's four words in hex.
  console.AppendMemoLine(
      Format("> Control Setting(Hex): %0.2x,%0.2x,%0.2x,%0.2x,", cs.ChipFamily, cs.ChipIndex, cs.PowerCtrl,
             cs.InterfaceCtrl) +
      Format("%0.2x,%0.2x,%0.2x,%0.2x,", cs.AreaCtrl, cs.ProtectCtrl, cs.FillCtrl, cs.ChipCtrl) +
      Format("%0.2x,%0.2x,%0.2x,%0.2x.", cs.ClockIndex, cs.CpuClockIndex, cs.OptionRows, cs.OptionCtrl) +
      Format("%0.4x,%0.4x,%0.4x,%0.4x.", chip.ChipParam1, chip.ChipParam2, chip.DataFlashUnits, chip.ExtFlashUnits));
}

// Inverse of CollectSettings: times return as multiples of 10 or 30, and 5 V is shown only for
// parts that are not 3.3 V-only.
void ApplySettingsToControls(const Job& job, ChipSettingPage& page) {
  const ControlSetting& cs = job.settings;
  page.RadioGrpRST = cs.PowerCtrl & 3;
  page.ChkBoxVDD = (cs.PowerCtrl & Bit(7)) == 0;
  page.GroupBoxVol = (cs.PowerCtrl & Bit(4)) != 0 && !job.chip.Supply3V3Only ? 1 : 0;
  page.ChkBoxRSTV = (cs.PowerCtrl & Bit(3)) != 0;
  page.RadioGroupPIF = cs.InterfaceCtrl & 3;
  page.ChkBoxCrcEN = (cs.InterfaceCtrl & Bit(4)) == 0;
  page.ChkBoxEePg = (cs.AreaCtrl & Bit(0)) != 0;
  page.ChkBoxEpEr = (cs.AreaCtrl & Bit(2)) != 0;
  page.ChkBoxErsExF = (cs.AreaCtrl & Bit(1)) != 0;
  page.ChkBoxPrgExF = (cs.AreaCtrl & Bit(3)) != 0;
  page.ChkBoxDFxSKP = (cs.FillCtrl & Bit(4)) != 0;
  page.RadioGrpDFB = (cs.FillCtrl & Bit(5)) ? 1 : 0;
  page.SpinEditVddTim = cs.PowerOnTime * 10;
  page.SpinEditPDWTim = cs.PowerOffTime * 10;
  page.ComBoxRxCLK = cs.ClockIndex;
  page.ComBoxCPU = cs.CpuClockIndex;
  page.EnAutoProg = cs.AutoDetect != 0;
  page.SpEditInTim = cs.ChipInTime * 30;
  page.SpEditOfTim = cs.ChipOutTime * 30;
  page.SNEdit = Format("0x%0.8x", cs.SNValue);
  page.AddrEdit = Format("0x%0.8x", cs.SNAddress);
  page.GainEdit = Format("0x%0.2x", cs.SNIncrement);
  page.SpinEditNum = cs.CountLimit;
  page.CheckBoxSN = (cs.SNCtrl & Bit(0)) != 0;
  page.CheckBoxCtrl = (cs.SNCtrl & Bit(6)) != 0;
  page.ChkBoxErsCFG = (cs.ProtectCtrl & Bit(2)) != 0;
  // Only families 0xA0-0xAF restore the DPL box; other families from 0x80 up hide its panel, and
  // lower families leave the panel flag as it was.
  if ((cs.ChipFamily & 0xF0) == 0xA0) {
    page.ChkBoxDPL = (cs.ProtectCtrl & Bit(3)) != 0;
    page.PanelRAxDLPVisible = page.RadioGroupPIF == 0;
  } else if (cs.ChipFamily >= 0x80) {
    page.PanelRAxDLPVisible = false;
  }
}

// An out-of-range clock index leaves ComBoxCPU unchanged.
void ComBoxRxCLKChange(ChipSettingPage& page) {
  if (page.ComBoxRxCLK < 0 || page.ComBoxRxCLK >= static_cast<int>(kCpuItemForClock.size())) return;
  page.ComBoxCPU = kCpuItemForClock[static_cast<std::size_t>(page.ComBoxRxCLK)];
}

}  // namespace ravel
