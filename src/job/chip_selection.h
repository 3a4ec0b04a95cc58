#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/operator_console.h"
#include "job/job.h"

namespace ravel {

// The Chip Setting page's control values that choosing a chip changes, under the controls'
// names and with their start-up defaults.
struct ChipPageValues {
  std::string MCUNameEdit = "请选择目标MCU的型号...";
  std::vector<std::string> RadioGroupPIFItems{"UART 2-Wire", "UART 1-Wire", "CSI 3-Wire"};
  int RadioGroupPIF = 1;
  int GroupBoxVol = 1;  // 0 = "3.3V", 1 = "5.0V"
  bool GroupBoxVolEnabled = true;
  int ComBoxRxCLK = 2;
  int ComBoxCPU = 0;
  bool ChkBoxCrcEN = true;
  bool ChkBoxEpEr = false;
  bool ChkBoxEePg = false;
  bool ChkBoxErsExF = false;
  bool ChkBoxPrgExF = false;
  bool ChkBoxErsCFG = false;
  bool ChkBoxDFxSKP = false;
  bool ChkBoxDPL = false;
  bool PanelRAxDLPVisible = false;
};

struct WidgetState {
  bool Visible = true;
  bool Enabled = true;
};

struct CaptionedState {
  bool Visible = true;
  std::string Caption;
};

// Visibility, enabled state and captions of the main window's controls that follow the chip
// family, with their start-up state. The window copies them onto its widgets.
struct ChipWindowState {
  // Chip Setting page
  WidgetState ButtonCfg;
  WidgetState RadioGroupPIF;
  WidgetState ChkBoxErsCFG;
  WidgetState ChkBoxEePg;
  WidgetState ChkBoxEpEr;
  WidgetState ChkBoxDFxSKP;
  WidgetState RadioGrpDFB;
  WidgetState ChkBoxErsExF{false, true};
  WidgetState ChkBoxPrgExF{false, true};
  WidgetState LabelRxClk;
  WidgetState ComBoxRxCLK;
  WidgetState LabelCPUF;
  WidgetState ComBoxCPU;
  std::string LabelChipInfo;

  // Pages of ViewPage
  CaptionedState MainFlash{true, "Program Flash"};
  CaptionedState TDataFlash{false, "Data Flash"};
  CaptionedState TabSheetEF{false, "Ext. Data"};

  // Menu items
  WidgetState LoadDataFlash1{false, true};
  WidgetState SaveDataFlash1{false, true};
  WidgetState ReadDataFlash1;
  WidgetState WriteDataMem1;
  WidgetState DataFlashVerif1;
  WidgetState LoadBootFlash1;
  WidgetState SavBootFlash1;
  WidgetState LoadOptionDataFile1;
  WidgetState SaveOptionDatatoFile1;
  WidgetState ReadAddressMemory1;
  WidgetState SHowChipConfigSetting1;
  // The dynamic-code menu: reachable for every family once a chip is chosen.
  WidgetState DynatiCodePrg{false, true};
  CaptionedState ExtFlashProgram1{true, "Ext. Flash Program"};
  CaptionedState ExtFlashVerify1{true, "Ext. Flash Verify"};
  CaptionedState ReadExtFlash1{true, "Read Ext. Flash"};
  CaptionedState WriteConfigOptionData1{false, "Write Config/Option Data"};
  CaptionedState ReadConfigOptionData1{true, "Read Config/Option Data"};
};

// What the chip selection dialog holds when OK is pressed.
struct ChipDialogChoice {
  std::uint8_t seriesCode = 0;  // the series last clicked
  int partIndex = 0;            // ListBoxChips item index
  std::string partName;         // EditSelChip
};

// The chip selection dialog's two lists: the series list holds the catalogue's series names
// in table order; the part list and the selected part follow the series last clicked.
struct ChipDialogLists {
  int ListBoxSeries = -1;                          // item index
  std::span<const std::string_view> ListBoxChips;  // items
  int ListBoxChipsIndex = -1;                      // item index
  std::string EditSelChip;
  std::uint8_t pendingSeries = 0;  // code of the series last clicked
};

// Opening: the first series is chosen, with its first part.
void ChipSelectFormShow(ChipDialogLists& lists);
// A series chosen (by click or key): its parts fill the part list, the first one selected.
// An item outside the list changes nothing.
void ListBoxSeriesClick(ChipDialogLists& lists, int item);
// A part chosen; an item outside the list changes nothing.
void ListBoxChipsClick(ChipDialogLists& lists, int item);
// What OK takes: the pending series, the part list's item index and the selected text.
[[nodiscard]] ChipDialogChoice ChosenChip(const ChipDialogLists& lists);

// A listed part, as the dialog would hand it over; the first listed occurrence unless a series
// is named. Empty for an unknown series or a part not in the (named) series' list.
[[nodiscard]] std::optional<ChipDialogChoice> FindChipChoice(std::string_view partName,
                                                              std::string_view seriesName = {});

// The dialog's OK: record the choice and fill the chip fields from the catalogue.
void BitBtnOKClick(Job& job, const ChipDialogChoice& choice);

// Where the main window's output of the chip routines goes.
struct ChipControls {
  ChipPageValues& page;
  ChipWindowState& window;
  OperatorConsole& console;
  const Clock& clock;
};

// The main window's side after the dialog closed with OK: option defaults, pages, and the
// chip name into MCUNameEdit (which runs the chip change when the name differs).
void ApplyChipSelection(Job& job, ChipControls ui);

// Sets MCUNameEdit; like the edit's change event, the chip change runs only on a new text.
void SetMCUNameEdit(Job& job, ChipControls ui, std::string_view text);

// The chip change: selection memo line, area check boxes, family set-up, main range lines.
void MCUNameEditChange(Job& job, ChipControls ui);

// The operator chose an interface: the RA6M4 class shows its read protection only on the first
// interface; RH850 "UART 1-Wire" selects 5.0 V, except on a part that takes 3.3 V only.
void RadioGroupPIFClick(const Job& job, ChipPageValues& page);

// Family set-up (also run after a project load): RH850 or RA by ChipFamily.
void SetupFamilyControls(Job& job, ChipControls ui);
void SetupRH850Controls(Job& job, ChipControls ui);
void SetupRAControls(Job& job, ChipControls ui);

}  // namespace ravel
