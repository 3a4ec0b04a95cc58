/*
 * Drives chip selection from the dialog's lists through to the main window's controls. The list
 * handlers keep the chosen series code, part index and text; ChosenChip packs them, and
 * BitBtnOKClick writes them into the job and runs the family's catalogue rules. ApplyChipSelection
 * then sets the option defaults and passes the name to SetMCUNameEdit. Its change handler resets
 * the area options and calls SetupFamilyControls, which picks the RH850 or RA set-up from
 * ChipFamily. FindChipChoice builds the same choice from names, without the dialog.
 */
#include "job/chip_selection.h"

#include "base/format.h"
#include "base/message_line.h"
#include "job/chip_catalogue.h"

namespace ravel {

// An empty series name searches every series. A named series that is not found ends the search
// rather than falling back to all series.
std::optional<ChipDialogChoice> FindChipChoice(std::string_view partName, std::string_view seriesName) {
  std::optional<std::size_t> series;
  if (!seriesName.empty()) {
    series = FindSeriesIndex(seriesName);
    if (!series) return std::nullopt;
  }
  const auto pos = FindPart(partName, series);
  if (!pos) return std::nullopt;
  return ChipDialogChoice{ChipSeriesList()[pos->series].code, static_cast<int>(pos->index),
                          std::string(partName)};
}

// Clears the part list, then the click on item 0 fills it from the first series.
void ChipSelectFormShow(ChipDialogLists& lists) {
  lists.ListBoxChips = {};
  lists.ListBoxChipsIndex = -1;
  lists.ListBoxSeries = 0;
  ListBoxSeriesClick(lists, 0);
}

// A series with no parts leaves the part index at -1 and EditSelChip holding the previous text.
void ListBoxSeriesClick(ChipDialogLists& lists, int item) {
  const auto series = ChipSeriesList();
  if (item < 0 || static_cast<std::size_t>(item) >= series.size()) return;
  const ChipSeries& chosen = series[static_cast<std::size_t>(item)];
  lists.ListBoxSeries = item;
  lists.pendingSeries = chosen.code;
  lists.ListBoxChips = chosen.parts;
  lists.ListBoxChipsIndex = chosen.parts.empty() ? -1 : 0;
  if (!chosen.parts.empty()) lists.EditSelChip = std::string(chosen.parts.front());
}

void ListBoxChipsClick(ChipDialogLists& lists, int item) {
  if (item < 0 || static_cast<std::size_t>(item) >= lists.ListBoxChips.size()) return;
  lists.ListBoxChipsIndex = item;
  lists.EditSelChip = std::string(lists.ListBoxChips[static_cast<std::size_t>(item)]);
}

// Returns whatever was clicked last; right after ChipSelectFormShow this is the first series and
// its first part.
ChipDialogChoice ChosenChip(const ChipDialogLists& lists) {
  return {lists.pendingSeries, lists.ListBoxChipsIndex, lists.EditSelChip};
}

// ChipFamily is written before the rules run because SelectChipRH850 finds its series through it.
// RaClassAFlag is cleared here, and SetupRAControls sets it again for RA parts.
void BitBtnOKClick(Job& job, const ChipDialogChoice& choice) {
  job.RaClassAFlag = false;
  job.OptionDataPresent = false;
  job.settings.ChipIndex = static_cast<std::uint8_t>(choice.partIndex);
  job.chip.ChipName = choice.partName;
  job.settings.ChipFamily = choice.seriesCode;
  if (IsRaFamily(choice.seriesCode)) {
    SelectChipRA(job, choice.partName);
  } else {
    SelectChipRH850(job, choice.partName);
  }
}

// The data flash page is hidden here and shown again by the family set-up when the part has data
// flash. If the edit already holds this name, the chip change does not run and the page stays
// hidden.
void ApplyChipSelection(Job& job, ChipControls ui) {
  ApplyOptionDefaults(job, job.chip.ChipName);
  ui.window.TDataFlash.Visible = false;
  ui.window.MainFlash.Caption = "Program Flash";
  SetMCUNameEdit(job, ui, job.chip.ChipName);
}

void SetMCUNameEdit(Job& job, ChipControls ui, std::string_view text) {
  if (ui.page.MCUNameEdit == text) return;
  ui.page.MCUNameEdit = text;
  MCUNameEditChange(job, ui);
}

// Marks a chip as selected and no file as loaded, then unchecks every area option before the
// family set-up decides which of them apply.
void MCUNameEditChange(Job& job, ChipControls ui) {
  ChipPageValues& page = ui.page;
  ChipWindowState& win = ui.window;

  job.FileLoaded = false;
  job.ChipSelected = true;
  job.RaClassAFlag = false;
  job.EraseAllChip = false;
  ShowMessageLine(ui.console, ui.clock, "Chip of \"" + job.chip.ChipName + "\" is Selected!");

  // A 3.3 V-only part forces item 0, 3.3 V.
  if (job.chip.Supply3V3Only) page.GroupBoxVol = 0;

  page.ChkBoxEpEr = false;
  page.ChkBoxEePg = false;
  page.ChkBoxDFxSKP = false;
  page.ChkBoxErsExF = false;
  page.ChkBoxPrgExF = false;
  page.ChkBoxDPL = false;
  win.RadioGrpDFB.Visible = false;

  // The receive clock and CPU clock selectors appear only for RH850.
  const bool rh850 = !IsRaFamily(job.settings.ChipFamily);
  win.LabelRxClk.Visible = rh850;
  win.ComBoxRxCLK.Visible = rh850;
  win.LabelCPUF.Visible = rh850;
  win.ComBoxCPU.Visible = rh850;

  SetupFamilyControls(job, ui);

  // MainRange comes from FinishChipRecord. For 1024 KB, for example, these lines show 0x00000000
  // and 0x000FFFFF.
  ui.console.AppendMemoLine(Format("   > 目标Flash首地址 = 0x%0.8x.", job.chip.MainRange.start));
  ui.console.AppendMemoLine(Format("   > 目标Flash尾地址 = 0x%0.8x.", job.chip.MainRange.end));
}

namespace {

// A data flash size of zero selects the "No Data Flash" texts; both branches write the label and a
// memo line.
void ShowChipInfo(const TChipRecord& chip, ChipControls ui) {
  if (chip.DataFlashKB != 0) {
    ui.window.LabelChipInfo = Format("Flash=%dKB, Data Falsh=%dKB.", chip.MainFlashKB, chip.DataFlashKB);
    ui.console.AppendMemoLine(
        Format("Flash Size =%dKB, Data Falsh Size =%dKB.", chip.MainFlashKB, chip.DataFlashKB));
  } else {
    ui.window.LabelChipInfo = Format("Flash=%dKB, No Data Flash.", chip.MainFlashKB);
    ui.console.AppendMemoLine(Format("Flash Size =%dKB, No Data Flash.", chip.MainFlashKB));
  }
}

}  // namespace

// For RA, the panel shows only for family codes 0xA0 and above with item 0 chosen. For RH850, only
// item 1 changes the voltage, and no item sets it back to 3.3 V.
void RadioGroupPIFClick(const Job& job, ChipPageValues& page) {
  const std::uint8_t family = job.settings.ChipFamily;
  if (IsRaFamily(family)) {
    page.PanelRAxDLPVisible = family >= 0xA0 && page.RadioGroupPIF == 0;
  } else if (page.RadioGroupPIF == 1 && !job.chip.Supply3V3Only) {
    page.GroupBoxVol = 1;
  }
}

// The dynamic-code menu is shown for both families.
void SetupFamilyControls(Job& job, ChipControls ui) {
  ui.window.DynatiCodePrg.Visible = true;
  if (IsRaFamily(job.settings.ChipFamily)) {
    SetupRAControls(job, ui);
  } else {
    SetupRH850Controls(job, ui);
  }
}

void SetupRH850Controls(Job& job, ChipControls ui) {
  ChipPageValues& page = ui.page;
  ChipWindowState& win = ui.window;
  const TChipRecord& chip = job.chip;

  win.ButtonCfg.Visible = true;
  page.PanelRAxDLPVisible = false;
  win.ChkBoxErsCFG.Visible = true;
  win.WriteConfigOptionData1.Visible = true;
  win.ReadConfigOptionData1.Visible = true;

  // Sets both the visibility and the enabled state of the interface group, and replaces any RA
  // item list with the RH850 one, item 0 selected.
  win.RadioGroupPIF = {true, true};
  page.RadioGroupPIFItems = {"UART 2-Wire", "UART 1-Wire", "CSI 3-Wire"};
  page.RadioGroupPIF = 0;
  // An RA chip chosen before may have locked the voltage at 3.3 V; a 3.3 V-only part keeps it.
  page.GroupBoxVolEnabled = !chip.Supply3V3Only;
  if (chip.Supply3V3Only) page.GroupBoxVol = 0;
  // The clock selectors show the indexes the catalogue left in the settings.
  page.ComBoxRxCLK = job.settings.ClockIndex;
  page.ComBoxCPU = job.settings.CpuClockIndex;

  win.LoadBootFlash1.Visible = true;
  win.SavBootFlash1.Visible = true;
  win.LoadOptionDataFile1.Visible = false;
  win.SaveOptionDatatoFile1.Visible = false;

  // The data flash menus and boxes follow the part; DFxSKP is also checked whenever data flash
  // exists.
  const bool dataFlash = chip.DataFlashKB != 0;
  for (WidgetState* w : {&win.ChkBoxEePg, &win.ChkBoxEpEr, &win.LoadDataFlash1, &win.SaveDataFlash1,
                         &win.ReadDataFlash1, &win.WriteDataMem1, &win.DataFlashVerif1, &win.ChkBoxDFxSKP,
                         &win.RadioGrpDFB}) {
    w->Visible = dataFlash;
  }
  win.TDataFlash.Visible = dataFlash;
  page.ChkBoxDFxSKP = dataFlash;

  const bool extArea = chip.ExtFlashUnits != 0;
  win.ChkBoxErsExF.Visible = extArea;
  win.ChkBoxPrgExF.Visible = extArea;
  win.TabSheetEF.Visible = extArea;

  // The captions below are restored because the RA set-up renames TabSheetEF to "Option Data".
  for (CaptionedState* m : {&win.ExtFlashProgram1, &win.ExtFlashVerify1, &win.ReadExtFlash1,
                            &win.WriteConfigOptionData1}) {
    m->Visible = true;
  }
  win.ReadAddressMemory1.Visible = true;
  win.SHowChipConfigSetting1.Visible = true;

  win.TDataFlash.Caption = "Data Flash";
  win.TabSheetEF.Caption = "Ext. Data";
  win.ExtFlashProgram1.Caption = "Ext. Flash Program";
  win.ExtFlashVerify1.Caption = "Ext. Flash Verify";
  win.WriteConfigOptionData1.Caption = "Write Config/Option Data";
  win.ReadExtFlash1.Caption = "Read Ext. Flash";
  win.ReadConfigOptionData1.Caption = "Read Config/Option Data";

  ShowChipInfo(chip, ui);
}

// SelectChipRA sets ExtFlashUnits to 0, so after it the ext-area boxes stay hidden.
void SetupRAControls(Job& job, ChipControls ui) {
  ChipPageValues& page = ui.page;
  ChipWindowState& win = ui.window;
  const TChipRecord& chip = job.chip;

  page.GroupBoxVolEnabled = !chip.Supply3V3Only;
  if (chip.Supply3V3Only) page.GroupBoxVol = 0;
  win.ChkBoxErsCFG.Visible = true;
  page.ChkBoxCrcEN = false;
  win.TDataFlash.Visible = chip.DataFlashKB != 0;
  win.ChkBoxDFxSKP.Visible = false;
  page.ChkBoxDFxSKP = false;
  win.ChkBoxErsExF.Visible = win.ChkBoxPrgExF.Visible = chip.ExtFlashUnits != 0;

  page.RadioGroupPIFItems = {"UART 2-Wires", "SWD 2-Wires "};
  // Item 1, SWD, is selected directly without running RadioGroupPIFClick; the panel that handler
  // would set is hidden below.
  page.RadioGroupPIF = 1;

  win.LoadBootFlash1.Visible = false;
  win.SavBootFlash1.Visible = false;
  win.LoadOptionDataFile1.Visible = true;
  win.SaveOptionDatatoFile1.Visible = true;
  win.TabSheetEF.Caption = "Option Data";
  win.TabSheetEF.Visible = true;

  // Set from the family here, after BitBtnOKClick and MCUNameEditChange have cleared it.
  job.RaClassAFlag = IsRaClassA(job.settings.ChipFamily);
  // The RA6M4 class has its own configuration dialog behind the same button.
  win.ButtonCfg.Visible = true;
  page.PanelRAxDLPVisible = false;
  page.ChkBoxErsCFG = false;

  ShowChipInfo(chip, ui);
}

}  // namespace ravel
