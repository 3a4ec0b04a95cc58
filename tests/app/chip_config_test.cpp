/*
 * Drives ButtonCfgClick, the chip configuration command, with a scripted dialog in place of the
 * operator. Each test picks a chip by part number, then passes a runner made by Dialog. The runner
 * fills the family's dialog values from the job, applies the test's edits and then either applies
 * them or closes without applying. The tests then check the job's option sums, control bits, the
 * page's clear-after-erase box and the memo lines logged.
 */
#include "app/chip_config.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/main_data.h"
#include "chip_choice.h"
#include "fake_clock.h"
#include "recording_console.h"
#include "job/checksums.h"
#include "ops/ra6m4_config_dialog.h"
#include "ops/ra_config_dialog.h"
#include "ops/rh850_config_dialog.h"

namespace ravel {
namespace {

class ChipConfigTest : public ::testing::Test {
 protected:
  // Goes through the same chip choice the operator makes, so job.chip and the settings family
  // match the part before the dialog opens.
  void Select(const char* part) { ::ravel::testing::ChooseChip(*app, console, part); }
  // A dialog that the operator closes after `edit`, with its apply (OK) or without (Esc).
  template <class Values>
  ChipConfigDialogRunner Dialog(void (*open)(const Job&, Values&), ConfigApplyResult (*apply)(Job&, const Values&),
                                std::function<void(Values&)> edit, bool ok = true) {
    // The runner records which dialog was asked for. It fills the values from the current job
    // before editing, so an edit changes only the fields the test touches.
    return [this, open, apply, edit, ok](ChipConfigDialog shown) {
      this->shown = shown;
      Values v;
      open(app->job, v);
      edit(v);
      // Closing without apply skips the apply function, so the job keeps whatever it held.
      if (!ok) return ChipConfigOutcome{};
      const ConfigApplyResult r = apply(app->job, v);
      return ChipConfigOutcome{r.applied(), r.optionChanged};
    };
  }
  // Recomputes both sums over the whole option buffer, from index 0 to kOptionBufferSize - 1, and
  // compares them with what the apply stored in job.chip.
  void ExpectOptionSums() const {
    const ByteView option = app->job.option.span();
    EXPECT_EQ(app->job.chip.OptionCrc16, PacketCrc16(option, 0, kOptionBufferSize - 1));
    EXPECT_EQ(app->job.chip.OptionSum16, ByteSum16(option, 0, kOptionBufferSize - 1));
  }

  testing::RecordingConsole console;
  testing::FakeClock clock;
  // Declared after console and clock, so both exist by the time AppCore is built with references
  // to them.
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  std::optional<ChipConfigDialog> shown;
};

TEST_F(ChipConfigTest, TheFamilyChoosesTheDialog) {
  const std::pair<std::uint8_t, ChipConfigDialog> cases[] = {
      {0x00, ChipConfigDialog::TRH85xCfgFrm}, {0x7F, ChipConfigDialog::TRH85xCfgFrm},
      {0x80, ChipConfigDialog::TRAxxCfgFrm},  {0x8B, ChipConfigDialog::TRAxxCfgFrm},
      {0x9F, ChipConfigDialog::TRAxxCfgFrm},  {0xA0, ChipConfigDialog::TRA6M4xCfgFM},
      {0xA6, ChipConfigDialog::TRA6M4xCfgFM},
  };
  // Checks the family values at each end of the three ranges; the family is streamed as an int so
  // a failure prints a number rather than a raw char.
  for (const auto& [family, dialog] : cases) EXPECT_EQ(ChipConfigDialogFor(family), dialog) << int{family};
}

TEST_F(ChipConfigTest, WithoutAChipOnlyTheBox) {
  // Without a chosen chip the runner must not be called at all: shown stays empty and the outcome
  // is not applied.
  const ChipConfigOutcome outcome = ButtonCfgClick(*app, [&](ChipConfigDialog d) {
    shown = d;
    return ChipConfigOutcome{true, true};
  });
  EXPECT_FALSE(shown);
  EXPECT_FALSE(outcome.applied);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].kind, MessageKind::Information);
  EXPECT_EQ(console.boxes[0].text, "请选择并确认芯片型号！");
  EXPECT_TRUE(console.memo.empty());
}

TEST_F(ChipConfigTest, AnAccessWindowSetInTheRaDialogIsWritten) {
  Select("R7FA2E1A93CFM");
  app->page.ChkBoxErsCFG = true;
  const ChipConfigOutcome outcome = ButtonCfgClick(*app, Dialog<RaConfigValues>(RaConfigOpen, RaConfigApply, [](auto& v) {
    v.SpinEditAWS = 0x100;
    // Called as the dialog's own change handler would be, so the derived option bytes follow the
    // new spin value before apply.
    AccessWindowChange(v);
  }));
  EXPECT_EQ(shown, ChipConfigDialog::TRAxxCfgFrm);
  EXPECT_TRUE(outcome.applied && outcome.optionChanged);
  EXPECT_TRUE(app->job.OptionDataPresent);
  EXPECT_EQ(app->job.settings.AreaCtrl & 0x80, 0x80);
  EXPECT_TRUE(app->job.settings.WriteOptionAfterVerify);
  ExpectOptionSums();
  // After the dialog closes the box is set again from the job's state, so it can clear even though
  // the test ticked it before.
  EXPECT_FALSE(app->page.ChkBoxErsCFG) << "\"Configuration Clear after Erased\" was left unticked";
  EXPECT_NE(console.MemoText().find("> AWS Set is : 0xF900.\n"), std::string::npos) << console.MemoText();

  // What the next command sends.
  CollectSettings(*app);
  // A later CollectSettings keeps the write-option flag, and with the box now clear it sends
  // ProtectCtrl bit 2 as 0.
  EXPECT_TRUE(app->job.settings.WriteOptionAfterVerify);
  EXPECT_EQ(app->job.settings.ProtectCtrl & 0x04, 0);
}

TEST_F(ChipConfigTest, TheRaDialogsClearTickReachesTheWindow) {
  Select("R7FA6M1AD3CFP");
  // Ticking clear-config inside the dialog has to reach both the page box and ProtectCtrl bit 2.
  ButtonCfgClick(*app, Dialog<RaConfigValues>(RaConfigOpen, RaConfigApply, [](auto& v) { v.ChkBoxClrcfg = true; }));
  EXPECT_TRUE(app->page.ChkBoxErsCFG);
  EXPECT_EQ(app->job.settings.ProtectCtrl & 0x04, 0x04);
}

TEST_F(ChipConfigTest, ClosedWithoutApplyChangesNoJobData) {
  Select("R7FA2E1A93CFM");
  app->job.chip.OptionCrc16 = 0x1234;
  app->job.settings.AreaCtrl = 0x81;
  app->page.ChkBoxErsCFG = true;
  // The edit is made but the runner returns before RaConfigApply, the same as pressing Esc.
  const ChipConfigOutcome outcome =
      ButtonCfgClick(*app, Dialog<RaConfigValues>(RaConfigOpen, RaConfigApply, [](auto& v) { v.SpinEditAWS = 1; },
                                                  /*ok=*/false));
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(app->job.chip.OptionCrc16, 0x1234);
  EXPECT_EQ(app->job.settings.AreaCtrl, 0x81);
  // Option byte 16 keeps 0xFF, so no edit reached the buffer.
  EXPECT_EQ(app->job.option[16], 0xFF);
  EXPECT_FALSE(app->page.ChkBoxErsCFG) << "follows ProtectCtrl bit 2 whenever the dialog closes";
  EXPECT_NE(console.MemoText().find("> AWS Set is : 0xFFFF.\n"), std::string::npos) << console.MemoText();
}

TEST_F(ChipConfigTest, Rh850SumsFollowAChangedBuffer) {
  Select("R7F7010343xxx");
  app->job.chip.OptionCrc16 = app->job.chip.OptionSum16 = 0;
  const ChipConfigOutcome outcome =
      ButtonCfgClick(*app, Dialog<Rh850ConfigValues>(Rh850ConfigOpen, Rh850ConfigApply, [](auto& v) {
        // EditIDCChange parses the typed text into the ID bytes. The memo later shows the two
        // typed bytes followed by bytes that were left at 0xFF.
        v.EditIDC = "12 34";
        EditIDCChange(v);
        v.ChkBoxClrcfg = true;
      }));
  EXPECT_EQ(shown, ChipConfigDialog::TRH85xCfgFrm);
  EXPECT_TRUE(outcome.optionChanged);
  ExpectOptionSums();
  EXPECT_EQ(app->job.settings.AreaCtrl, 0xA0);
  // RH850 applies change the sums and AreaCtrl but leave OptionDataPresent false.
  EXPECT_FALSE(app->job.OptionDataPresent) << "the RH850 option data have no view to fill";
  EXPECT_TRUE(app->page.ChkBoxErsCFG);
  EXPECT_NE(console.MemoText().find("    ID 0-15 : 12 34 FF "), std::string::npos) << console.MemoText();
}

TEST_F(ChipConfigTest, TheRa6m4ClassDialogAlwaysLeavesOptionDataToWrite) {
  Select("R7FA6M4AF3CFB");
  const ChipConfigOutcome outcome =
      ButtonCfgClick(*app, Dialog<Ra6m4ConfigValues>(Ra6m4ConfigOpen, Ra6m4ConfigApply, [](auto&) {}));
  EXPECT_EQ(shown, ChipConfigDialog::TRA6M4xCfgFM);
  EXPECT_TRUE(outcome.optionChanged);
  EXPECT_TRUE(app->job.OptionDataPresent);
  EXPECT_TRUE(app->job.settings.WriteOptionAfterVerify);
  ExpectOptionSums();
  EXPECT_NE(console.MemoText().find("> Bank Select Register(BANKSEL) : 0xFFFFF7F2."), std::string::npos)
      << console.MemoText();
}

}  // namespace
}  // namespace ravel
