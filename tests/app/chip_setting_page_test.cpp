/*
 * Tests the two-way mapping between the chip setting page's controls and job.settings.
 * CollectSettings reads the page into ControlSetting bytes, applies chip-family and option-data
 * rules, and logs one "Control Setting(Hex)" memo line. ApplySettingsToControls puts stored
 * settings back onto a page. The tests also cover setting a control by name, the clock-to-CPU
 * combo link, and how a bad numeric edit is rejected.
 */
#include <gtest/gtest.h>

#include "app/chip_setting_page.h"
#include "base/edit_integer.h"
#include "recording_console.h"

namespace ravel {
namespace {

// A fresh Job and page per test; no chip is chosen, so the family is whatever the test writes into
// job.settings.
class CollectSettingsTest : public ::testing::Test {
 protected:
  Job job;
  ChipSettingPage page;
  testing::RecordingConsole console;
};

TEST_F(CollectSettingsTest, StartupPageGivesTheDocumentedLine) {
  CollectSettings(job, page, console);
  ASSERT_EQ(console.memo.size(), 1u);
  // The default page must give this exact line: twelve control bytes, then four 16-bit fields.
  EXPECT_EQ(console.memo[0], "> Control Setting(Hex): 00,00,16,05,80,00,00,00,02,00,00,00.0400,0004,0000,0000.");
}

TEST_F(CollectSettingsTest, ControlEncodings) {
  page.RadioGrpRST = 1;
  page.ChkBoxVDD = false;
  page.GroupBoxVol = 0;
  page.ChkBoxRSTV = false;
  page.RadioGroupPIF = 2;
  page.ChkBoxCrcEN = false;
  // Both power times store 10 (109 and 105 both give 10), and ApplySettingsToControls turns 10
  // back into 100.
  page.SpinEditVddTim = 109;
  page.SpinEditPDWTim = 105;
  // The chip-in and chip-out times store the page value divided by 30 (510 gives 17, 300 gives
  // 10), and 510 comes back exactly.
  page.SpEditInTim = 510;
  page.SpEditOfTim = 300;
  page.EnAutoProg = true;
  page.CheckBoxSN = true;
  page.OnLineSN_Chk = true;
  page.CheckBoxCtrl = true;
  page.SpinEditNum = 1200;
  // The text edits accept a leading space, a 0x prefix, a $ prefix and plain decimal, as the
  // parsed values below show.
  page.SNEdit = " 0x12345678";
  page.GainEdit = "$10";
  page.AddrEdit = "1024";
  CollectSettings(job, page, console);
  const ControlSetting& cs = job.settings;
  EXPECT_EQ(cs.PowerCtrl, 0x85);
  EXPECT_EQ(cs.InterfaceCtrl, 0x16);
  EXPECT_EQ(cs.PowerOnTime, 10);
  EXPECT_EQ(cs.PowerOffTime, 10);
  EXPECT_EQ(cs.ChipInTime, 17);
  EXPECT_EQ(cs.ChipOutTime, 10);
  EXPECT_EQ(cs.AutoDetect, 5);
  EXPECT_EQ(cs.SNValue, 0x12345678u);
  EXPECT_EQ(cs.SNIncrement, 0x10);
  EXPECT_EQ(cs.SNAddress, 1024u);
  EXPECT_EQ(cs.SNCtrl, 0x41);
  EXPECT_TRUE(cs.OnlineSN);
  EXPECT_EQ(cs.CountLimit, 1200);

  ChipSettingPage back;
  ApplySettingsToControls(job, back);
  EXPECT_EQ(back.SpinEditVddTim, 100);
  EXPECT_EQ(back.SpEditInTim, 510);
  EXPECT_EQ(back.RadioGrpRST, 1);
  EXPECT_FALSE(back.ChkBoxVDD);
  EXPECT_EQ(back.RadioGroupPIF, 2);
  EXPECT_FALSE(back.ChkBoxCrcEN);
  // Read back, the values come out in hex: gain as "0x10" and the address padded to eight digits,
  // "0x00000400" for 1024.
  EXPECT_EQ(back.SNEdit, "0x12345678");
  EXPECT_EQ(back.GainEdit, "0x10");
  EXPECT_EQ(back.AddrEdit, "0x00000400");
  EXPECT_TRUE(back.CheckBoxSN);
  EXPECT_TRUE(back.CheckBoxCtrl);
  EXPECT_EQ(back.SpinEditNum, 1200);
}

TEST_F(CollectSettingsTest, AreaBoxesDriveAreaAndProtectBits) {
  struct Case {
    bool eePg, epEr, ersExF, prgExF;
    std::uint8_t area, protectLow;
  } cases[] = {
      {false, false, false, false, 0x00, 0x0}, {true, false, false, false, 0x01, 0x2},
      {false, true, false, false, 0x04, 0x2},  {false, false, true, false, 0x02, 0x1},
      {false, false, false, true, 0x08, 0x1},  {true, true, true, true, 0x0F, 0x3},
  };
  // The family and OptionCtrl are set once, so only the four area boxes change from case to case.
  job.settings.ChipFamily = 0x02;
  job.settings.OptionCtrl = 0xFF;
  for (const auto& c : cases) {
    page.ChkBoxEePg = c.eePg;
    page.ChkBoxEpEr = c.epEr;
    page.ChkBoxErsExF = c.ersExF;
    page.ChkBoxPrgExF = c.prgExF;
    CollectSettings(job, page, console);
    // Each box owns one AreaCtrl bit. The data-flash boxes set ProtectCtrl bit 1 and the
    // extra-area boxes set bit 0; all four ticked give 0x0F and 0x3.
    EXPECT_EQ(job.settings.AreaCtrl & 0x0F, c.area);
    EXPECT_EQ(job.settings.ProtectCtrl & 0x3, c.protectLow);
    EXPECT_EQ(job.settings.DataFlashUsed, c.eePg);
    EXPECT_EQ(job.settings.ExtAreaUsed, c.prgExF);
  }
}

TEST_F(CollectSettingsTest, BlankChoiceIsSentBothWays) {
  page.RadioGrpDFB = 1;
  // Setting and then clearing the choice shows the bit is also cleared, not only set.
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.FillCtrl & 0x20, 0x20);
  page.RadioGrpDFB = 0;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.FillCtrl & 0x20, 0x00);
}

TEST_F(CollectSettingsTest, RaIdCodeBytesMarkOptionDataAndFollowRemoval) {
  job.settings.ChipFamily = 0x81;
  // Any option byte at 0x20 other than 0xFF counts as ID code data for this RA family. Putting it
  // back to 0xFF removes every mark that byte set.
  job.option[0x20] = 0x00;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.AreaCtrl & 0xA0, 0xA0);
  EXPECT_EQ(job.settings.FillCtrl & 0x04, 0x04);
  EXPECT_EQ(job.settings.OptionCtrl, 0xFF);
  EXPECT_TRUE(job.settings.WriteOptionAfterVerify);

  job.option[0x20] = 0xFF;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.AreaCtrl & 0xA0, 0x00);
  EXPECT_EQ(job.settings.FillCtrl & 0x04, 0x00);
  EXPECT_FALSE(job.settings.WriteOptionAfterVerify);
}

TEST_F(CollectSettingsTest, EraseAllChipKeepsTheIdCodeBitWithoutIdBytes) {
  struct Case {
    bool idBytes;
    bool eraseAll;
    std::uint8_t bit2;
  };
  // FillCtrl bit 2 is set when either ID bytes are present or EraseAllChip is true; only the case
  // with neither leaves it clear.
  const Case cases[] = {{false, false, 0x00}, {true, false, 0x04}, {false, true, 0x04}, {true, true, 0x04}};
  job.settings.ChipFamily = 0x81;
  for (const Case& c : cases) {
    job.option[0x20] = c.idBytes ? 0x00 : 0xFF;
    job.EraseAllChip = c.eraseAll;
    CollectSettings(job, page, console);
    EXPECT_EQ(job.settings.FillCtrl & 0x04, c.bit2) << c.idBytes << c.eraseAll;
  }
}

TEST_F(CollectSettingsTest, AThreeVoltPartNeverGetsFiveVolts) {
  // A 3.3 V-only part clears the 5 V bit and moves the page's voltage choice back to 0.
  job.chip.Supply3V3Only = true;
  page.GroupBoxVol = 1;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.PowerCtrl & 0x10, 0);
  EXPECT_EQ(page.GroupBoxVol, 0);

  job.settings.PowerCtrl |= 0x10;  // as an older project may have stored it
  ApplySettingsToControls(job, page);
  EXPECT_EQ(page.GroupBoxVol, 0);
  job.chip.Supply3V3Only = false;
  ApplySettingsToControls(job, page);
  EXPECT_EQ(page.GroupBoxVol, 1);
}

TEST(PageControls, ALockedControlIsNotSetByName) {
  ChipSettingPage page;
  const PageControl* voltage = FindPageControl("GroupBoxVol");
  ASSERT_NE(voltage, nullptr);
  page.GroupBoxVol = 0;
  page.GroupBoxVolEnabled = false;
  // Disabled means the by-name setter refuses the value and returns false; enabling the control
  // lets the same call through.
  EXPECT_FALSE(SetPageControl(page, *voltage, "1"));
  EXPECT_EQ(page.GroupBoxVol, 0);
  page.GroupBoxVolEnabled = true;
  EXPECT_TRUE(SetPageControl(page, *voltage, "1"));
  EXPECT_EQ(page.GroupBoxVol, 1);
}

TEST_F(CollectSettingsTest, Ra6m4ReadProtectionDependsOnTheInterface) {
  job.settings.ChipFamily = 0xA4;
  page.ChkBoxDPL = true;
  // Interface 0 keeps the read-protection tick; interface 1 clears both the tick and ProtectCtrl
  // bit 3.
  page.RadioGroupPIF = 0;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.ProtectCtrl & 0x08, 0x08);
  EXPECT_EQ(job.settings.AreaCtrl & 0x80, 0x80);

  page.RadioGroupPIF = 1;
  CollectSettings(job, page, console);
  EXPECT_FALSE(page.ChkBoxDPL);
  EXPECT_EQ(job.settings.ProtectCtrl & 0x08, 0x00);
}

TEST_F(CollectSettingsTest, Rh850OptionStateSetsWriteOptionAndExtendedRows) {
  job.settings.ChipFamily = 0x01;
  job.settings.OptionCtrl = 0xFF;
  job.settings.OptionRows = 16;
  page.ChkBoxErsCFG = true;
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.ProtectCtrl & 0x14, 0x14);
  // The second call sees bit 4 set by the first one, so AreaCtrl bit 7 appears only then.
  EXPECT_EQ(job.settings.AreaCtrl & 0x80, 0x00) << "bit 4 counts only as it was before this call";
  CollectSettings(job, page, console);
  EXPECT_EQ(job.settings.AreaCtrl & 0x80, 0x80);
}

TEST_F(CollectSettingsTest, BadEditRaisesAndLeavesTheJobAlone) {
  page.ChkBoxEePg = true;
  // The G makes the address fail to parse. The job's settings and the memo must be untouched, so
  // conversion happens before anything is written.
  page.AddrEdit = "0x3F0G";
  const ControlSetting before = job.settings;
  try {
    CollectSettings(job, page, console);
    FAIL() << "no conversion error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'0x3F0G' is not a valid integer value");
  }
  EXPECT_EQ(job.settings.AreaCtrl, before.AreaCtrl);
  EXPECT_EQ(job.settings.PowerCtrl, before.PowerCtrl);
  EXPECT_TRUE(console.memo.empty());
}

TEST(ApplySettingsToControls, Ra6m4PanelFollowsTheInterface) {
  Job job;
  ChipSettingPage page;
  job.settings.ChipFamily = 0xA4;
  job.settings.ProtectCtrl = 0x08;
  // The protection panel is visible for interface value 0x04 but hidden for 0x05.
  job.settings.InterfaceCtrl = 0x04;
  ApplySettingsToControls(job, page);
  EXPECT_TRUE(page.ChkBoxDPL);
  EXPECT_TRUE(page.PanelRAxDLPVisible);
  job.settings.InterfaceCtrl = 0x05;
  ApplySettingsToControls(job, page);
  EXPECT_FALSE(page.PanelRAxDLPVisible);
}

TEST(ComBoxRxCLKChange, CpuFrequencyFollowsTheClock) {
  struct Case {
    int clock;
    int cpu;
  };
  // "  4  MHz" -> "40MHz", "  10 Mhz" -> "100MHZ", "  30 MHz" -> "320MHz", "  32 MHz" -> "80MHz".
  for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 0}, Case{3, 6}, Case{8, 11}, Case{9, 0}}) {
    ChipSettingPage page;
    page.ComBoxCPU = 5;
    page.ComBoxRxCLK = c.clock;
    ComBoxRxCLKChange(page);
    EXPECT_EQ(page.ComBoxCPU, c.cpu) << "clock item " << c.clock;
  }
  ChipSettingPage none;
  // With no clock item chosen, the CPU choice keeps its earlier value.
  none.ComBoxRxCLK = -1;
  none.ComBoxCPU = 5;
  ComBoxRxCLKChange(none);
  EXPECT_EQ(none.ComBoxCPU, 5);
}

}  // namespace
}  // namespace ravel
