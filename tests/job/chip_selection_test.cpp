/*
 * Checks chip selection from the dialog lists through to the main window. ChipSelectFormShow and
 * the two list clicks keep ChipDialogLists in step, and ChosenChip reads the pending choice from
 * it; FindChipChoice builds a choice from names instead. BitBtnOKClick records the choice in the
 * job and writes no console line. ApplyChipSelection then runs the chip change, which logs four
 * lines stamped by the clock, resets page values, and shows or hides controls by family and by the
 * areas the part has. The change is skipped when the shown name stays the same, though option
 * defaults still apply.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "recording_console.h"
#include "job/chip_selection.h"

namespace ravel {
namespace {

using Items = std::vector<std::string>;

class ChipSelectionTest : public ::testing::Test {
 protected:
  // The window's device button after the dialog closed with OK on this part.
  void Choose(std::string_view part, std::string_view series = {}) {
    // A failed ASSERT here returns only from this helper, so the calling test carries on with the
    // state it had.
    const auto choice = FindChipChoice(part, series);
    ASSERT_TRUE(choice) << part;
    BitBtnOKClick(*job_, *choice);
    // The console lines come from this step; BitBtnOKClick alone writes none.
    ApplyChipSelection(*job_, Ui());
  }
  // Bundles the page values, window state, recording console and fake clock that the chip change
  // works on.
  ChipControls Ui() { return {page_, window_, console_, clock_}; }

  std::unique_ptr<Job> job_ = std::make_unique<Job>();
  ChipPageValues page_;
  ChipWindowState window_;
  testing::RecordingConsole console_;
  testing::FakeClock clock_;
};

TEST_F(ChipSelectionTest, FindChipChoiceAcceptsListedNamesOnly) {
  const auto inRa4 = FindChipChoice("R7FA2A1AB3CFM", "RA4M1/W1 Group");
  ASSERT_TRUE(inRa4);
  EXPECT_EQ(inRa4->seriesCode, 0x84);
  EXPECT_EQ(inRa4->partIndex, 2);
  // Without a series, the first listing wins: RA2A1/A2 (0x80) at position 0, against position 2 in
  // RA4M1/W1. A shortened series name, or one that lacks the part, gives no choice.
  const auto first = FindChipChoice("R7FA2A1AB3CFM");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->seriesCode, 0x80);
  EXPECT_EQ(first->partIndex, 0);
  EXPECT_FALSE(FindChipChoice("R7FA2A1AB3CFX"));
  EXPECT_FALSE(FindChipChoice("R7FA2A1AB3CFM", "RA4M1"));
  EXPECT_FALSE(FindChipChoice("R7FA2A1AB3CFM", "RH850/P1X"));
  EXPECT_FALSE(FindChipChoice(""));
}

TEST(ChipDialogLists, OpeningAndClicksFollowTheSeriesAndPart) {
  struct Step {
    const char* what;
    enum { Show, Series, Part } action;
    int item;
    int seriesItem;
    std::size_t parts;
    int partItem;
    const char* selected;
    std::uint8_t pendingSeries;
  };
  // Steps run in order on one ChipDialogLists, each expecting the state after its action, and
  // ChosenChip must match it. Picking a series fills its parts and selects the first; items past
  // the list, and -1, leave everything unchanged.
  const Step steps[] = {
      {"opening chooses P1X and its first part", Step::Show, 0, 0, 33, 0, "R7F701304xxxx", 0x01},
      {"a part of P1X", Step::Part, 3, 0, 33, 3, "R7F701311xxxx", 0x01},
      {"RA6E1/E2 fills 16 parts", Step::Series, 20, 20, 16, 0, "R7FA6E10F2CFP", 0xA6},
      {"RA6T1/T2/T3 fills 19 parts", Step::Series, 21, 21, 19, 0, "R7FA6T1AD3CFP", 0x8B},
      {"a part past the list changes nothing", Step::Part, 19, 21, 19, 0, "R7FA6T1AD3CFP", 0x8B},
      {"no part item changes nothing", Step::Part, -1, 21, 19, 0, "R7FA6T1AD3CFP", 0x8B},
      {"a series past the list changes nothing", Step::Series, 22, 21, 19, 0, "R7FA6T1AD3CFP", 0x8B},
      {"the last part", Step::Part, 18, 21, 19, 18, "R7FA6T3BB3CNH", 0x8B},
      {"RA4M1/W1", Step::Series, 11, 11, 8, 0, "R7FA4M1AB3CFP", 0x84},
      {"the RA2A1 part in the RA4M1/W1 list", Step::Part, 2, 11, 8, 2, "R7FA2A1AB3CFM", 0x84},
      {"a second opening starts again at P1X", Step::Show, 0, 0, 33, 0, "R7F701304xxxx", 0x01},
  };
  ChipDialogLists lists;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Opening always restarts at series 0, P1X, and its first part.
    if (s.action == Step::Show) ChipSelectFormShow(lists);
    if (s.action == Step::Series) ListBoxSeriesClick(lists, s.item);
    if (s.action == Step::Part) ListBoxChipsClick(lists, s.item);
    EXPECT_EQ(lists.ListBoxSeries, s.seriesItem);
    EXPECT_EQ(lists.ListBoxChips.size(), s.parts);
    EXPECT_EQ(lists.ListBoxChipsIndex, s.partItem);
    EXPECT_EQ(lists.EditSelChip, s.selected);
    const ChipDialogChoice choice = ChosenChip(lists);
    EXPECT_EQ(choice.seriesCode, s.pendingSeries);
    EXPECT_EQ(choice.partIndex, s.partItem);
    EXPECT_EQ(choice.partName, s.selected);
  }
}

TEST_F(ChipSelectionTest, OkRecordsTheChoiceAndClearsTheJobFlags) {
  job_->RaClassAFlag = true;
  job_->OptionDataPresent = true;
  // A part picked from RA4M1/W1 takes that series's code, but takes its sizes and ChipCtrl from
  // its RA2A1 name.
  BitBtnOKClick(*job_, {0x84, 2, "R7FA2A1AB3CFM"});
  EXPECT_EQ(job_->settings.ChipFamily, 0x84);
  EXPECT_EQ(job_->settings.ChipIndex, 2);
  EXPECT_EQ(job_->chip.ChipName, "R7FA2A1AB3CFM");
  EXPECT_EQ(job_->chip.MainFlashKB, 256);
  EXPECT_EQ(job_->settings.ChipCtrl, 1) << "treated as an RA2A1 part by its name";
  EXPECT_FALSE(job_->RaClassAFlag);
  EXPECT_FALSE(job_->OptionDataPresent);
  EXPECT_FALSE(job_->ChipSelected) << "the chip change sets it";
  EXPECT_TRUE(console_.memo.empty());
}

TEST_F(ChipSelectionTest, Rh850ChipChange) {
  // Set first so the chip change is seen clearing them.
  job_->FileLoaded = true;
  page_.ChkBoxEePg = page_.ChkBoxEpEr = page_.ChkBoxPrgExF = page_.ChkBoxDPL = true;
  Choose("R7F701370xxxx");

  // A header with the clock's time and the name, then the sizes, then the first and last address
  // of MainRange: 4096 * 1024 - 1 = 0x3FFFFF.
  EXPECT_EQ(console_.memo, (Items{"> 2026-12-12 10:00:00 Chip of \"R7F701370xxxx\" is Selected!",
                                  "Flash Size =4096KB, Data Falsh Size =192KB.",
                                  "   > 目标Flash首地址 = 0x00000000.",
                                  "   > 目标Flash尾地址 = 0x003FFFFF."}));
  EXPECT_FALSE(job_->FileLoaded);
  EXPECT_TRUE(job_->ChipSelected);
  EXPECT_EQ(job_->option[0x23], 0x7F) << "option defaults of the part";

  EXPECT_EQ(page_.MCUNameEdit, "R7F701370xxxx");
  EXPECT_EQ(page_.GroupBoxVol, 0) << "P1X runs at 3.3 V only";
  EXPECT_FALSE(page_.GroupBoxVolEnabled);
  // The three RH850 interfaces, with the first selected.
  EXPECT_EQ(page_.RadioGroupPIFItems, (Items{"UART 2-Wire", "UART 1-Wire", "CSI 3-Wire"}));
  EXPECT_EQ(page_.RadioGroupPIF, 0);
  // The part's clock index, 2 for P1X in the catalogue table.
  EXPECT_EQ(page_.ComBoxRxCLK, 2);
  // Every erase and program box is cleared, including ErsExF, which was not set.
  EXPECT_FALSE(page_.ChkBoxEePg || page_.ChkBoxEpEr || page_.ChkBoxPrgExF || page_.ChkBoxErsExF || page_.ChkBoxDPL);
  EXPECT_TRUE(page_.ChkBoxDFxSKP) << "checked exactly when the chip has data flash";

  EXPECT_TRUE(window_.ButtonCfg.Visible);
  EXPECT_FALSE(page_.PanelRAxDLPVisible);
  EXPECT_TRUE(window_.ComBoxRxCLK.Visible && window_.ComBoxCPU.Visible && window_.LabelRxClk.Visible);
  EXPECT_TRUE(window_.TDataFlash.Visible);
  EXPECT_TRUE(window_.RadioGrpDFB.Visible);
  EXPECT_TRUE(window_.LoadDataFlash1.Visible && window_.SaveDataFlash1.Visible);
  // R7F701370xxxx has an extended area, so the tab shows with the RH850 caption.
  EXPECT_TRUE(window_.TabSheetEF.Visible);
  EXPECT_EQ(window_.TabSheetEF.Caption, "Ext. Data");
  EXPECT_TRUE(window_.ChkBoxErsExF.Visible && window_.ChkBoxPrgExF.Visible);
  EXPECT_TRUE(window_.LoadBootFlash1.Visible);
  EXPECT_FALSE(window_.LoadOptionDataFile1.Visible || window_.SaveOptionDatatoFile1.Visible);
  EXPECT_EQ(window_.LabelChipInfo, "Flash=4096KB, Data Falsh=192KB.");
  EXPECT_EQ(window_.MainFlash.Caption, "Program Flash");
}

TEST_F(ChipSelectionTest, Rh850WithoutExtendedAreaAndF1KxClocks) {
  Choose("R7F701304xxxx");
  // R7F701304xxxx has none, so the tab and both its boxes stay hidden.
  EXPECT_FALSE(window_.TabSheetEF.Visible);
  EXPECT_FALSE(window_.ChkBoxErsExF.Visible || window_.ChkBoxPrgExF.Visible);
  EXPECT_EQ(console_.memo[1], "Flash Size =512KB, Data Falsh Size =32KB.");
  // 512 * 1024 - 1 = 0x7FFFF.
  EXPECT_EQ(console_.memo[3], "   > 目标Flash尾地址 = 0x0007FFFF.");

  Choose("R7F7016233xxx");
  // F1Kx parts set clock index 6 and CPU clock 7.
  EXPECT_EQ(page_.ComBoxRxCLK, 6);
  EXPECT_EQ(page_.ComBoxCPU, 7);
  EXPECT_TRUE(window_.TabSheetEF.Visible);
}

TEST_F(ChipSelectionTest, RaChipChange) {
  page_.ChkBoxErsCFG = true;
  page_.ChkBoxDFxSKP = true;
  Choose("R7FA2E1A93CFM");

  EXPECT_EQ(console_.memo, (Items{"> 2026-12-12 10:00:00 Chip of \"R7FA2E1A93CFM\" is Selected!",
                                  "Flash Size =128KB, Data Falsh Size =4KB.",
                                  "   > 目标Flash首地址 = 0x00000000.",
                                  "   > 目标Flash尾地址 = 0x0001FFFF."}));
  // RA offers two interfaces and selects the second.
  EXPECT_EQ(page_.RadioGroupPIFItems, (Items{"UART 2-Wires", "SWD 2-Wires "}));
  EXPECT_EQ(page_.RadioGroupPIF, 1);
  EXPECT_FALSE(page_.ChkBoxCrcEN);
  // RA clears the CRC, erase-config and data-flash-skip boxes.
  EXPECT_FALSE(page_.ChkBoxErsCFG);
  EXPECT_FALSE(page_.ChkBoxDFxSKP);
  EXPECT_EQ(page_.GroupBoxVol, 1) << "voltage left alone";
  EXPECT_TRUE(page_.GroupBoxVolEnabled);
  EXPECT_FALSE(job_->RaClassAFlag);

  EXPECT_TRUE(window_.ButtonCfg.Visible);
  EXPECT_FALSE(window_.ChkBoxDFxSKP.Visible);
  EXPECT_FALSE(window_.RadioGrpDFB.Visible) << "hidden by the chip change, not shown again for RA";
  EXPECT_FALSE(window_.LabelRxClk.Visible || window_.ComBoxRxCLK.Visible || window_.LabelCPUF.Visible ||
               window_.ComBoxCPU.Visible);
  EXPECT_TRUE(window_.TDataFlash.Visible);
  EXPECT_TRUE(window_.TabSheetEF.Visible);
  // RA uses the same tab for option data.
  EXPECT_EQ(window_.TabSheetEF.Caption, "Option Data");
  EXPECT_FALSE(window_.LoadBootFlash1.Visible || window_.SavBootFlash1.Visible);
  EXPECT_TRUE(window_.LoadOptionDataFile1.Visible && window_.SaveOptionDatatoFile1.Visible);
  EXPECT_EQ(window_.LabelChipInfo, "Flash=128KB, Data Falsh=4KB.");
}

TEST_F(ChipSelectionTest, Ra6M4ClassChipChange) {
  page_.ChkBoxDPL = true;
  page_.PanelRAxDLPVisible = true;
  Choose("R7FA6M4AF3CFB");
  // Only the RA6M4 class sets RaClassAFlag and option control 2; the chip change hides its
  // read-protection panel and clears the box.
  EXPECT_TRUE(job_->RaClassAFlag);
  EXPECT_EQ(job_->settings.OptionCtrl, 2);
  EXPECT_TRUE(window_.ButtonCfg.Visible) << "the class's option-setting dialog is reached through it";
  EXPECT_FALSE(page_.PanelRAxDLPVisible);
  EXPECT_FALSE(page_.ChkBoxDPL);
  EXPECT_EQ(console_.memo[1], "Flash Size =1024KB, Data Falsh Size =8KB.");

  Choose("R7FA6M3AH3CFC");
  // A chip outside the class clears the flag again.
  EXPECT_FALSE(job_->RaClassAFlag);
  EXPECT_TRUE(window_.ButtonCfg.Visible);
}

TEST_F(ChipSelectionTest, VoltageLockFollowsTheChip) {
  Choose("R7FA6M3AH3CFC");
  // RA6M3 runs at 3.3 V only, so the voltage is set to 0 and locked.
  EXPECT_EQ(page_.GroupBoxVol, 0);
  EXPECT_FALSE(page_.GroupBoxVolEnabled);

  Choose("R7F7010343xxx");
  EXPECT_TRUE(page_.GroupBoxVolEnabled) << "an RH850 chip that takes 5 V must not stay locked at 3.3 V";
  EXPECT_EQ(page_.RadioGroupPIFItems.size(), 3u);
  EXPECT_TRUE(window_.ButtonCfg.Visible);
  EXPECT_EQ(window_.TabSheetEF.Caption, "Ext. Data");
}

TEST_F(ChipSelectionTest, OneWireSelectsFiveVoltsOnlyWhereThePartTakesIt) {
  struct Case {
    const char* part;
    int interface;
    int voltageAfter;
  };
  const Case cases[] = {
      {"R7F7010343xxx", 1, 1},  // F1L: "UART 1-Wire" selects 5.0 V
      {"R7F7010343xxx", 2, 0},  // other interfaces leave the voltage
      {"R7F701370xxxx", 1, 0},  // P1X takes 3.3 V only
  };
  for (const Case& c : cases) {
    Choose(c.part);
    // Reset after each Choose so that only the interface click can move it to 1.
    page_.GroupBoxVol = 0;
    page_.RadioGroupPIF = c.interface;
    RadioGroupPIFClick(*job_, page_);
    EXPECT_EQ(page_.GroupBoxVol, c.voltageAfter) << c.part << " interface " << c.interface;
    // The lock follows Supply3V3Only whichever interface is picked.
    EXPECT_EQ(page_.GroupBoxVolEnabled, !job_->chip.Supply3V3Only) << c.part;
  }
}

TEST_F(ChipSelectionTest, Ra6M4ClassShowsReadProtectionOnTheFirstInterfaceOnly) {
  Choose("R7FA6M4AF3CFB");
  for (const int interface : {0, 1}) {
    page_.RadioGroupPIF = interface;
    RadioGroupPIFClick(*job_, page_);
    // Shown only for the first interface on an RA6M4-class part.
    EXPECT_EQ(page_.PanelRAxDLPVisible, interface == 0);
  }
  Choose("R7FA6M3AH3CFC");
  page_.RadioGroupPIF = 0;
  RadioGroupPIFClick(*job_, page_);
  EXPECT_FALSE(page_.PanelRAxDLPVisible) << "below the RA6M4 class";
}

TEST_F(ChipSelectionTest, ControlsOfAreasTheChipLacksStayHidden) {
  EXPECT_FALSE(window_.WriteConfigOptionData1.Visible) << "hidden until a chip is selected";
  EXPECT_FALSE(window_.DynatiCodePrg.Visible) << "hidden until a chip is selected";
  Choose("R7F701370xxxx");
  EXPECT_TRUE(window_.DynatiCodePrg.Visible);
  EXPECT_TRUE(window_.ChkBoxErsExF.Visible && window_.ChkBoxPrgExF.Visible);
  EXPECT_TRUE(window_.WriteConfigOptionData1.Visible);
  Choose("R7FA2E1A93CFM");
  EXPECT_FALSE(window_.ChkBoxErsExF.Visible || window_.ChkBoxPrgExF.Visible) << "RA chips have no ext. area";
  EXPECT_TRUE(window_.DynatiCodePrg.Visible) << "dynamic codes for every family";
}

TEST_F(ChipSelectionTest, AChipChangeForgetsTheEraseAllChoice) {
  Choose("R7FA2E1A93CFM");
  job_->EraseAllChip = true;
  // A different RA part still runs the chip change, which clears the choice.
  Choose("R7FA2A1AB3CFM");
  EXPECT_FALSE(job_->EraseAllChip);
}

TEST_F(ChipSelectionTest, ChoosingTheShownChipAgainDoesNotRunTheChipChange) {
  Choose("R7F7010343xxx");
  // Marked after the first selection to show which of them the repeat touches.
  job_->FileLoaded = true;
  console_.memo.clear();
  job_->option[0] = 0x00;

  // The name is already shown, so the chip change and its console lines are skipped.
  Choose("R7F7010343xxx");
  EXPECT_TRUE(job_->FileLoaded);
  EXPECT_TRUE(console_.memo.empty());
  EXPECT_EQ(job_->option[0], 0xFF) << "the option defaults are applied all the same";
  EXPECT_FALSE(window_.TDataFlash.Visible) << "hidden by the selection, not shown again";
}

TEST_F(ChipSelectionTest, ProjectSetsTheNameThroughTheEdit) {
  // The job fields are set directly, without the dialog; SetMCUNameEdit starts the chip change
  // from the name text.
  job_->settings.ChipFamily = 0x8A;
  job_->chip.ChipName = "R7FA6M3AH3CFC";
  job_->chip.MainFlashKB = 2048;
  job_->chip.MainRange = {0, 0x1FFFFF};
  job_->chip.DataFlashKB = 0;
  SetMCUNameEdit(*job_, Ui(), job_->chip.ChipName);
  EXPECT_EQ(console_.memo.size(), 4u);
  // A data flash of 0 KB turns both texts into "No Data Flash." and hides TDataFlash.
  EXPECT_EQ(console_.memo[1], "Flash Size =2048KB, No Data Flash.");
  EXPECT_EQ(window_.LabelChipInfo, "Flash=2048KB, No Data Flash.");
  EXPECT_FALSE(window_.TDataFlash.Visible);

  SetMCUNameEdit(*job_, Ui(), job_->chip.ChipName);
  EXPECT_EQ(console_.memo.size(), 4u) << "the same text is no change";
}

}  // namespace
}  // namespace ravel
