/*
 * Tests saving a job to a project file and opening it again in a fresh AppCore. Each test builds
 * one app, selects a part the way the chip dialog does, loads object files, changes page controls
 * and saves. It then opens the project in a second app and compares job data, block tables, sums,
 * page controls and console output. Both apps share one recording console, fake clock and
 * temporary folder, so a test clears the memo or box list right before the step whose output it
 * checks. The last tests cover a missing project, a damaged one, and a save made without a chip or
 * without a loaded file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/main_data.h"
#include "app/project.h"
#include "fake_clock.h"
#include "object_file_fixture.h"
#include "recording_console.h"
#include "job/checksums.h"
#include "job/chip_selection.h"
#include "job/conversion_library.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::HexLine;
using testing::Lines;
using testing::SrecLine;

class ProjectTest : public ::testing::Test {
 protected:
  // This console is shared by every app a test creates, so output from the save and from the load
  // go to the same record.
  testing::RecordingConsole console;
  testing::FakeClock clock;
  testing::TempFolder dir;

  // Each app is built over the fixture's console and clock, so a test can make a saving app and a
  // loading app that report to the same place.
  std::unique_ptr<AppCore> NewApp() { return std::make_unique<AppCore>(console, clock); }

  // Resets the job first so an earlier selection cannot carry over, then finds, confirms and
  // applies the part as the chip dialog would. The ASSERT returns only from this helper when the
  // part name is not found.
  static void Select(AppCore& app, const char* part) {
    app.job.ResetToStartup();
    const auto choice = FindChipChoice(part);
    ASSERT_TRUE(choice);
    BitBtnOKClick(app.job, *choice);
    ApplyChipSelection(app.job, app.Controls());
  }
};

TEST_F(ProjectTest, Rh850JobRoundTripsWithAreasPageAndBlockTable) {
  auto saved = NewApp();
  Select(*saved, "R7F7016233xxx");
  // The records spread over several address areas, so more than one flash image and block table
  // get content to compare after reloading.
  testing::WriteFile(dir / "app.mot", Lines({SrecLine(3, 0x0, Bytes(64, 1)), SrecLine(3, 0x8000, Bytes(32, 2)),
                                             SrecLine(3, 0xFF200000, Bytes(16, 3)),
                                             SrecLine(3, 0x01000000, Bytes(16, 4))}));
  ASSERT_EQ(FirstLoad(*saved, dir / "app.mot"), LoadOutcome::Loaded);
  // These controls are changed after the load and after the selection's defaults were set, so the
  // test proves the project stores the page as the operator left it.
  saved->page.ChkBoxCrcEN = false;
  saved->page.RadioGroupPIF = 2;
  saved->page.CheckBoxSN = true;
  saved->page.OnLineSN_Chk = true;
  saved->page.SNEdit = "0x00000100";
  // 250 on the page is expected back as 25 in the settings.
  saved->page.SpinEditVddTim = 250;
  ASSERT_EQ(SaveProject(*saved, dir / "job.opj"), ProjectOutcome::Saved);

  auto loaded = NewApp();
  // The loading app starts with no chip selected, so the chip and everything with it must come
  // from the project.
  loaded->job.ResetToStartup();
  console.memo.clear();
  ASSERT_EQ(LoadProject(*loaded, dir / "job.opj"), ProjectOutcome::Loaded);
  const Job& a = saved->job;
  const Job& b = loaded->job;
  EXPECT_EQ(b.chip.ChipName, "R7F7016233xxx");
  EXPECT_TRUE(b.ChipSelected);
  EXPECT_TRUE(b.FileLoaded);
  EXPECT_EQ(b.ObjectFileName, "app.mot");
  // Saving records the project name in the saved job as well as in the loaded one.
  EXPECT_EQ(a.ProjectFileName, "job.opj");
  EXPECT_EQ(b.ProjectFileName, "job.opj");
  EXPECT_TRUE(std::equal(a.mainFlash.data(), a.mainFlash.data() + a.mainFlash.size(), b.mainFlash.data()));
  EXPECT_TRUE(std::equal(a.dataFlash.data(), a.dataFlash.data() + 0x10000, b.dataFlash.data()));
  EXPECT_TRUE(std::equal(a.extFlash.data(), a.extFlash.data() + 0x8000, b.extFlash.data()));
  EXPECT_EQ(b.mainBlocks.count, a.mainBlocks.count);
  EXPECT_EQ(b.mainBlocks.entries, a.mainBlocks.entries);
  EXPECT_EQ(b.dataBlocks.entries, a.dataBlocks.entries);
  EXPECT_EQ(b.extBlocks.entries, a.extBlocks.entries);
  // Both ends of the main file as the load reported them.
  EXPECT_EQ(a.MainFileLowAddress, 0x00000000u);
  // The end is that of the record at 0x01000000: 0x01000000 + 16 - 1 = 0x0100000F.
  EXPECT_EQ(a.MainFileEndAddress, 0x0100000Fu);
  EXPECT_EQ(b.MainFileLowAddress, a.MainFileLowAddress);
  EXPECT_EQ(b.MainFileEndAddress, a.MainFileEndAddress);
  EXPECT_EQ(b.settings.PowerOnTime, 25);
  // The page text "0x00000100" reads back as the number 0x100.
  EXPECT_EQ(b.settings.SNValue, 0x100u);
  EXPECT_TRUE(b.settings.OnlineSN);
  // The page shows the restored choices, not the family set-up's defaults.
  EXPECT_FALSE(loaded->page.ChkBoxCrcEN);
  EXPECT_EQ(loaded->page.RadioGroupPIF, 2);
  EXPECT_EQ(loaded->page.SpinEditVddTim, 250);
  EXPECT_TRUE(loaded->page.CheckBoxSN);
  EXPECT_TRUE(loaded->page.OnLineSN_Chk);
  EXPECT_TRUE(std::any_of(b.blockTable.begin(), b.blockTable.end(), [](std::uint8_t v) { return v != 0; }))
      << "RH850 block table is prepared";

  // The next collect sends what was restored.
  CollectSettings(loaded->job, loaded->page, console);
  EXPECT_EQ(b.settings.InterfaceCtrl & 0x1F, a.settings.InterfaceCtrl & 0x1F);
  EXPECT_TRUE(b.settings.OnlineSN);

  // An object file loaded over the project's job is no longer the project's.
  ASSERT_EQ(FirstLoad(*loaded, dir / "app.mot"), LoadOutcome::Loaded);
  EXPECT_EQ(b.ProjectFileName, "");
}

// A project's sums are of the kind its "Use CRC Sum" says, whatever the box showed before it
// was opened: they are what the units verify against.
TEST_F(ProjectTest, AProjectOpensWithSumsOfItsOwnKind) {
  struct Case {
    const char* part;
    bool crcSaved;
  };
  for (const Case c : {Case{"R7F7016233xxx", false}, Case{"R7FA2E1A93CFM", true}}) {
    auto saved = NewApp();
    Select(*saved, c.part);
    testing::WriteFile(dir / "app.hex", Lines({HexLine(0, 0x100, Bytes(32, 0x5A))}));
    ASSERT_EQ(FirstLoad(*saved, dir / "app.hex"), LoadOutcome::Loaded);
    saved->page.ChkBoxCrcEN = c.crcSaved;
    ASSERT_EQ(SaveProject(*saved, dir / "job.opj"), ProjectOutcome::Saved);
    const auto& mainRange = saved->job.chip.MainRange;
    // The expected main sum is a CRC-32 when the box was ticked and an additive sum otherwise,
    // both taken over the chip's main range.
    const std::uint32_t expected = c.crcSaved ? CalcCrc32Range(saved->job.mainFlash.span(), mainRange.start, mainRange.end)
                                              : GetBinaryCheckSumRT(saved->job.mainFlash.span(), mainRange.start, mainRange.end);
    ASSERT_EQ(saved->job.mainSums.chip32, expected) << c.part;

    auto loaded = NewApp();
    Select(*loaded, c.part);
    loaded->page.ChkBoxCrcEN = !c.crcSaved;
    // The memo is cleared so the label check below sees only the project load's output.
    console.memo.clear();
    ASSERT_EQ(LoadProject(*loaded, dir / "job.opj"), ProjectOutcome::Loaded);
    EXPECT_EQ(loaded->page.ChkBoxCrcEN, c.crcSaved) << c.part;
    EXPECT_EQ(loaded->job.mainSums, saved->job.mainSums) << c.part;
    EXPECT_EQ(loaded->job.dataSums, saved->job.dataSums) << c.part;
    EXPECT_EQ(loaded->job.extSums, saved->job.extSums) << c.part;
    EXPECT_EQ(loaded->job.MainFileLowAddress, 0x100u) << c.part;
    // The file holds 32 bytes from 0x100, so it ends at 0x100 + 32 - 1 = 0x11F.
    EXPECT_EQ(loaded->job.MainFileEndAddress, 0x11Fu) << c.part;
    const std::string wrongLabel = c.crcSaved ? "ACC32" : "CRC32";
    EXPECT_TRUE(std::none_of(console.memo.begin(), console.memo.end(),
                             [&](const std::string& line) { return line.find(wrongLabel) != std::string::npos; }))
        << c.part << ": the memo showed sums of the other kind";
    // Status slot 1 shows the expected sum as eight hex digits.
    EXPECT_EQ(console.status[1], Format("芯片校验和：0x%0.8x", expected));

    // What goes to the units is the same.
    CollectSettings(*loaded);
    EXPECT_EQ(OperationParamsOf(loaded->job, clock).mainSums, saved->job.mainSums) << c.part;
    // Bit 0x10 of the interface byte is clear exactly when the saved box was ticked.
    EXPECT_EQ((loaded->job.settings.InterfaceCtrl & 0x10) == 0, c.crcSaved);
  }
}

// The option file starts with a type-4 Intel HEX record holding 0x0101, so its 16 bytes at 0x0018
// land at 0x01010018, inside the option range checked below.
TEST_F(ProjectTest, RaJobKeepsItsOptionDataAndRange) {
  auto saved = NewApp();
  Select(*saved, "R7FA2E1A93CFM");
  testing::WriteFile(dir / "app.hex", Lines({HexLine(0, 0, Bytes(16, 9))}));
  testing::WriteFile(dir / "id.hex", Lines({HexLine(4, 0, {0x01, 0x01}), HexLine(0, 0x0018, Bytes(16, 0x40))}));
  ASSERT_EQ(FirstLoad(*saved, dir / "app.hex"), LoadOutcome::Loaded);
  ASSERT_EQ(LoadAreaFile(*saved, ImageArea::Option, dir / "id.hex"), LoadOutcome::Loaded);
  saved->page.ChkBoxCrcEN = true;  // the RA set-up unticks it; the operator ticked it again
  saved->page.RadioGroupPIF = 0;
  ASSERT_EQ(SaveProject(*saved, dir / "ra.opj"), ProjectOutcome::Saved);

  auto loaded = NewApp();
  loaded->job.ResetToStartup();
  ASSERT_EQ(LoadProject(*loaded, dir / "ra.opj"), ProjectOutcome::Loaded);
  EXPECT_EQ(loaded->job.chip.OptionRange, (AddressRange{0x01010010, 0x01010033}));
  // The whole 1024-byte option image must survive the round trip, not just the bytes the file set.
  EXPECT_TRUE(std::equal(saved->job.option.data(), saved->job.option.data() + 1024, loaded->job.option.data()));
  EXPECT_TRUE(loaded->job.OptionDataPresent);
  EXPECT_TRUE(loaded->page.ChkBoxCrcEN);
  EXPECT_EQ(loaded->page.RadioGroupPIF, 0);
  EXPECT_EQ(loaded->job.chip.MainKBToProcess, saved->job.chip.MainKBToProcess);
}

// Opening a missing project answers NotFound and prints nothing to the memo.
TEST_F(ProjectTest, MissingOrDamagedFilesChangeNothing) {
  auto app = NewApp();
  Select(*app, "R7F7016233xxx");
  testing::WriteFile(dir / "app.hex", Lines({HexLine(0, 0, Bytes(16, 9))}));
  ASSERT_EQ(FirstLoad(*app, dir / "app.hex"), LoadOutcome::Loaded);
  ASSERT_EQ(SaveProject(*app, dir / "good.opj"), ProjectOutcome::Saved);

  console.memo.clear();
  EXPECT_EQ(LoadProject(*app, dir / "none.opj"), ProjectOutcome::NotFound);
  EXPECT_TRUE(console.memo.empty());

  auto bytes = testing::ReadBytes(dir / "good.opj");
  // Flipping one bit of a good project must get the whole file refused.
  bytes[100] ^= 0x01;
  testing::WriteFile(dir / "bad.opj", bytes);
  auto other = NewApp();
  // The second app has another part selected and a marked first byte, so any partial load would
  // show as a changed chip name or byte.
  Select(*other, "R7FA6M4AF3CFB");
  other->job.mainFlash[0] = 0x42;
  console.boxes.clear();
  EXPECT_EQ(LoadProject(*other, dir / "bad.opj"), ProjectOutcome::Refused);
  EXPECT_EQ(other->job.chip.ChipName, "R7FA6M4AF3CFB");
  EXPECT_EQ(other->job.mainFlash[0], 0x42);
  // The refusal is reported by exactly one message box.
  EXPECT_EQ(console.boxes.size(), 1u);
}

// The chip check comes before the file check, each with its own box, and neither failed save
// leaves a file behind.
TEST_F(ProjectTest, SaveNeedsAChipAndAFile) {
  auto app = NewApp();
  app->job.ResetToStartup();
  EXPECT_EQ(SaveProject(*app, dir / "x.opj"), ProjectOutcome::NoChip);
  Select(*app, "R7F7016233xxx");
  EXPECT_EQ(SaveProject(*app, dir / "x.opj"), ProjectOutcome::NotLoaded);
  ASSERT_EQ(console.boxes.size(), 2u);
  EXPECT_EQ(console.boxes[0].text, "未选择并确认芯片型号！");
  EXPECT_EQ(console.boxes[1].text, "未加载目标文件！");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.opj"));
}

}  // namespace
}  // namespace ravel
