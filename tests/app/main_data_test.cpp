/*
 * Checks how object files become the job's flash images and what is printed about them. The
 * fixture picks a chip, writes HEX, S-record or BIN files into a temporary folder and loads them
 * through AppCore. Tests then compare the memo, status bar, checksums, block lists and view rows.
 * Further tests cover files refused without touching the job, a load with no chip or a cancelled
 * dialog, the BIN offset prompt, option-area files, the 32-bit sums following the CRC box, saving,
 * and aborting on a bad line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/main_data.h"
#include "fake_clock.h"
#include "object_file_fixture.h"
#include "recording_console.h"
#include "job/checksums.h"
#include "job/chip_selection.h"
#include "job/conversion_library.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::HexLine;
using testing::Lines;
using testing::WriteFile;

// Each test gets a fresh AppCore on the recording console and fake clock.
class MainDataTest : public ::testing::Test {
 protected:
  testing::RecordingConsole console;
  testing::FakeClock clock;
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  testing::TempFolder dir;

  // Selects the chip from a clean startup job and clears the memo, so tests compare only their own
  // lines. The ASSERT here ends only this helper on failure, not the calling test.
  void Select(const char* part) {
    app->job.ResetToStartup();
    const auto choice = FindChipChoice(part);
    ASSERT_TRUE(choice);
    BitBtnOKClick(app->job, *choice);
    ApplyChipSelection(app->job, app->Controls());
    console.memo.clear();
  }
  // Writes the content into the temporary folder and returns the file's path.
  std::filesystem::path File(const std::string& name, const std::string& content) {
    WriteFile(dir / name, content);
    return dir / name;
  }
  std::filesystem::path File(const std::string& name, const std::vector<std::uint8_t>& content) {
    WriteFile(dir / name, content);
    return dir / name;
  }
};

// The two 16-byte records fill 0x00-0x1F of a 1 MiB main flash that is otherwise 0xFF. The
// additive sum is therefore 0xFF times (0x100000 - 32) plus the 32 data bytes, and the Orvane line
// shows its low 16 bits beside PacketCrc16. Data and extended flash hold no data, so their sums
// cover 0x10000 and 0x8000 erased bytes.
TEST_F(MainDataTest, Rh850MainLoadPrintsTheWindowsLines) {
  Select("R7F7016233xxx");
  const auto hex = File("app.hex", Lines({HexLine(0, 0x0000, Bytes(16, 0x10)), HexLine(0, 0x0010, Bytes(16, 0x20)),
                                          ":00000001FF"}));
  ASSERT_EQ(FirstLoad(*app, hex), LoadOutcome::Loaded);
  const std::uint32_t crc = CalcCrc32Range(app->job.mainFlash.span(), 0, 0xFFFFF);
  const std::uint32_t fileCrc = FileCrc32(hex);
  const std::uint16_t orvane = PacketCrc16(app->job.mainFlash.span(), 0, 0xFFFFF);
  std::uint32_t sum = 0xFF * (0x100000 - 32);
  for (auto b : Bytes(16, 0x10)) sum += b;
  for (auto b : Bytes(16, 0x20)) sum += b;
  const std::vector<std::string> expected = {
      "",
      "> 2026-12-12 10:00:00 Load Object File of \"" + hex.string() + "\"!",
      "   > 目标文件首地址 = 0x00000000.",
      "   > 目标文件尾地址 = 0x0000001F.",
      Format("   > 目标文件校验和 = 0x%0.8x.", fileCrc),
      "",
      "> Load File Main Flash Block 1 : 0x00000000-0x0000001F.",
      "> Target File No Data Flash Data!",
      "> Target File No Extend Flash Data!",
      "",
      Format("   > 目标芯片CRC32校验和  = 0x%0.8x.", crc),
      Format("   > 目标芯片Orvane校验和 = 0x%0.4x/0x%0.4x.", sum & 0xFFFF, orvane),
      "",
      Format("> Data Flash CheckSum32 = 0x%0.8x.", CalcCrc32Range(app->job.dataFlash.span(), 0, 0xFFFF)),
      Format("> Data Flash Orvane CheckSum = 0x%0.4x/0x%0.4x.", (0xFF * 0x10000) & 0xFFFF,
             PacketCrc16(app->job.dataFlash.span(), 0, 0xFFFF)),
      Format("> Ext. Flash CheckSum32 = 0x%0.8x.", CalcCrc32Range(app->job.extFlash.span(), 0, 0x7FFF)),
      Format("> Ext. Flash Orvane CheckSum = 0x%0.4x/0x%0.4x.", (0xFF * 0x8000) & 0xFFFF,
             PacketCrc16(app->job.extFlash.span(), 0, 0x7FFF)),
  };
  EXPECT_EQ(console.memo, expected);
  EXPECT_EQ(console.status[0], Format("文件校验和：0x%0.8x", fileCrc));
  EXPECT_EQ(console.status[1], Format("芯片校验和：0x%0.8x", crc));
  EXPECT_EQ(console.status[2], hex.string());
  EXPECT_TRUE(app->job.FileLoaded);
  EXPECT_EQ(app->job.ObjectFileName, "app.hex");
  EXPECT_EQ(app->job.mainSums.chip32, crc);
  // One view row covers 16 bytes, so 0x100000 / 16 gives 65536 rows.
  EXPECT_EQ(app->mainView.rows, 0x100000u / 16);

  // Unticking "Use CRC Sum" makes the 32-bit checksum the additive sum.
  app->page.ChkBoxCrcEN = false;
  RefreshViews(*app);
  EXPECT_EQ(app->job.mainSums.chip32, sum);
}

// After a read-back the sums cover the whole main flash area, with labels of their own (one
// blank before "="), and the status bar keeps what the last load showed.
TEST_F(MainDataTest, RefreshAfterReadUsesItsOwnLabelsAndLeavesTheStatusBar) {
  Select("R7F7016233xxx");
  // The last 256 bytes get the values 0 to 255, so the sums differ from an erased area.
  for (std::uint32_t i = 0; i < 0x100; ++i) app->job.mainFlash[0xFFF00 + i] = static_cast<std::uint8_t>(i);
  const auto span = app->job.mainFlash.span();
  const std::uint32_t sum = ByteSum32(span.data(), 0x100000);
  const std::uint16_t orvane = PacketCrc16(span, 0, 0xFFFFF);
  const std::uint32_t crc = CalcCrc32Range(span, 0, 0xFFFFF);
  const std::string sums16 = Format("   > 目标芯片ACC16/CRC16校验和 = 0x%0.4x/0x%0.4x.", sum & 0xFFFF, orvane);
  struct Case {
    bool crc;
    std::uint32_t chip32;
    std::string line32;
  } cases[] = {
      {true, crc, Format("   > 目标芯片CRC32校验和 = 0x%0.8x.", crc)},
      {false, sum, Format("   > 目标芯片ACC32校验和 = 0x%0.8x.", sum)},
  };
  // Only the 32-bit line and value change with the box; the 16-bit line and stored 16-bit sums are
  // the same in both cases.
  for (const Case& c : cases) {
    app->page.ChkBoxCrcEN = c.crc;
    console.memo.clear();
    // The status bar is preset so the test can see that the refresh leaves it alone.
    console.status = {"文件校验和：kept", "芯片校验和：kept", "kept"};
    RefreshMainAfterRead(*app);
    EXPECT_EQ(console.memo, (std::vector<std::string>{c.line32, sums16})) << c.crc;
    EXPECT_EQ(app->job.mainSums, (AreaChecksums{c.chip32, static_cast<std::uint16_t>(sum), orvane})) << c.crc;
    EXPECT_EQ(console.status[0], "文件校验和：kept");
    EXPECT_EQ(console.status[1], "芯片校验和：kept");
    EXPECT_EQ(app->mainView.rows, 0x100000u / 16);
  }
}

// Each refused file is tried as a first load and as an additional one. Every attempt raises one
// box and leaves the byte from a.hex, the block count, the loaded flag and the object name
// unchanged.
TEST_F(MainDataTest, RefusedFilesLeaveTheJobAsItWas) {
  Select("R7F7016233xxx");
  ASSERT_EQ(FirstLoad(*app, File("a.hex", Lines({HexLine(0, 0x100, Bytes(4, 1))}))), LoadOutcome::Loaded);
  const auto blocksBefore = app->job.mainBlocks.count;
  const std::string objectBefore = app->job.ObjectFileName;
  // A directory named like a hex file cannot be opened as a file.
  std::filesystem::create_directories(dir / "folder.hex");
  struct Case {
    std::filesystem::path file;
    const char* box;
  } cases[] = {
      {File("b.S28", "S1070000AABBCCDDEA\n"), "File Format Error!"},
      {dir / "missing.hex", "Cannot open the file"},
      {dir / "folder.hex", "Cannot open the file"},
  };
  for (const auto& c : cases) {
    for (bool first : {true, false}) {
      console.boxes.clear();
      const LoadOutcome o = first ? FirstLoad(*app, c.file) : LoadMore(*app, c.file);
      EXPECT_EQ(o, LoadOutcome::Refused) << c.file;
      ASSERT_EQ(console.boxes.size(), 1u);
      EXPECT_NE(console.boxes[0].text.find(c.box), std::string::npos) << console.boxes[0].text;
      EXPECT_EQ(app->job.mainFlash[0x100], 1) << "buffers are not cleared by a refused file";
      EXPECT_EQ(app->job.mainBlocks.count, blocksBefore);
      EXPECT_TRUE(app->job.FileLoaded);
      EXPECT_EQ(app->job.ObjectFileName, objectBefore);
    }
  }
}

// Without a chosen chip the load stops before anything is cleared, so the marker byte stays 0.
// With a chip, a null path stands for a cancelled file dialog: all three buffers are erased to
// 0xFF and both area boxes are unticked.
TEST_F(MainDataTest, FirstLoadNeedsAChipAndACancelClearsTheBuffers) {
  app->job.ResetToStartup();
  app->job.mainFlash[5] = 0;
  EXPECT_EQ(FirstLoad(*app, std::nullopt), LoadOutcome::NoChip);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "请选择并确认芯片型号！");
  EXPECT_EQ(app->job.mainFlash[5], 0);

  Select("R7F7016233xxx");
  app->job.mainFlash[5] = 0;
  app->job.dataFlash[5] = 0;
  app->job.extFlash[5] = 0;
  app->job.settings.DataFlashUsed = app->job.settings.ExtAreaUsed = true;
  app->page.ChkBoxEePg = app->page.ChkBoxPrgExF = true;
  EXPECT_EQ(FirstLoad(*app, std::nullopt), LoadOutcome::Cancelled);
  EXPECT_EQ(app->job.mainFlash[5], 0xFF);
  EXPECT_EQ(app->job.dataFlash[5], 0xFF);
  EXPECT_EQ(app->job.extFlash[5], 0xFF);
  EXPECT_FALSE(app->page.ChkBoxEePg);
  EXPECT_FALSE(app->page.ChkBoxPrgExF);
}

// The offset dialog shows 0x00000000 and is answered 0x1008. BinOffset keeps 0x1008, but the 0x400
// bytes land at 0x1000-0x13FF with 0xFF on both sides, and that range is the one block recorded.
TEST_F(MainDataTest, BinFilesArePlacedWhereTheirBlocksSay) {
  Select("R7F7016233xxx");
  const auto bin = File("app.bin", Bytes(0x400, 0x00));
  ASSERT_EQ(FirstLoad(*app, bin, [](const std::string& shown) {
              EXPECT_EQ(shown, "0x00000000");
              return std::string("0x1008");
            }),
            LoadOutcome::Loaded);
  EXPECT_EQ(app->job.chip.BinOffset, 0x1008u);
  EXPECT_EQ(app->job.mainFlash[0xFFF], 0xFF);
  EXPECT_EQ(app->job.mainFlash[0x1000], 0x00);
  EXPECT_EQ(app->job.mainFlash[0x13FF], 0xFF);  // the 0x400th byte of the ramp
  EXPECT_EQ(app->job.mainFlash[0x1400], 0xFF);
  ASSERT_EQ(app->job.mainBlocks.count, 2);
  EXPECT_EQ(app->job.mainBlocks.entries[0], 0x1000u);
  EXPECT_EQ(app->job.mainBlocks.entries[1], 0x13FFu);

  // A bad offset refuses the file and keeps the old offset.
  EXPECT_EQ(LoadMore(*app, bin, [](const std::string&) { return std::string("0x10Q"); }), LoadOutcome::Refused);
  EXPECT_EQ(app->job.chip.BinOffset, 0x1008u);
  EXPECT_EQ(app->job.mainBlocks.count, 2);

  // A cancelled offset dialog stops the load, a first load too, before anything changes.
  const auto cancel = [](const std::string&) { return std::optional<std::string>(); };
  const std::size_t memoBefore = console.memo.size();
  // The box is ticked first to show that a cancelled offset, unlike a cancelled file dialog,
  // unticks nothing.
  app->page.ChkBoxEePg = true;
  EXPECT_EQ(LoadMore(*app, bin, cancel), LoadOutcome::OffsetCancelled);
  EXPECT_EQ(FirstLoad(*app, bin, cancel), LoadOutcome::OffsetCancelled);
  EXPECT_EQ(app->job.chip.BinOffset, 0x1008u);
  EXPECT_EQ(app->job.mainFlash[0x1000], 0x00);
  EXPECT_EQ(app->job.mainBlocks.count, 2);
  EXPECT_TRUE(app->page.ChkBoxEePg);
  EXPECT_EQ(console.memo.size(), memoBefore);
  app->page.ChkBoxEePg = false;

  // A data flash BIN asks for no offset. Its 0x100 bytes go to 0xFF200000-0xFF2000FF, which marks
  // data flash used and ticks its two boxes.
  const auto data = File("data.bin", Bytes(0x100, 0x40));
  ASSERT_EQ(LoadAreaFile(*app, ImageArea::DataFlash, data), LoadOutcome::Loaded);
  ASSERT_EQ(app->job.dataBlocks.count, 2);
  EXPECT_EQ(app->job.dataBlocks.entries[0], 0xFF200000u);
  EXPECT_EQ(app->job.dataBlocks.entries[1], 0xFF2000FFu);
  EXPECT_TRUE(app->job.settings.DataFlashUsed);
  EXPECT_TRUE(app->page.ChkBoxEePg);
  EXPECT_TRUE(app->page.ChkBoxEpEr);
}

// The type 4 record sets the upper address to 0x0100, so the next record's 0xA100 becomes
// 0x0100A100, which lands at option offset 0. Both option sums cover offsets 0 to 1023, and the
// extended view starts at that address with 32 rows.
TEST_F(MainDataTest, RaOptionFileSetsTheOptionStateAndItsSums) {
  Select("R7FA6M4AF3CFB");
  const auto opt = File("opt.hex", Lines({HexLine(4, 0, {0x01, 0x00}), HexLine(0, 0xA100, Bytes(16, 0x30))}));
  ASSERT_EQ(LoadAreaFile(*app, ImageArea::Option, opt), LoadOutcome::Loaded);
  EXPECT_EQ(app->job.option[0], 0x30);
  EXPECT_TRUE(app->job.OptionDataPresent);
  EXPECT_TRUE(app->page.ChkBoxErsCFG);
  EXPECT_EQ(app->job.settings.AreaCtrl & 0x80, 0x80);
  EXPECT_EQ(app->job.chip.OptionCrc16, PacketCrc16(app->job.option.span(), 0, 1023));
  EXPECT_EQ(app->job.chip.OptionSum16, ByteSum16(app->job.option.span(), 0, 1023));
  EXPECT_EQ(app->extView.rows, 32u);
  EXPECT_EQ(app->extView.firstAddress, 0x0100A100u);
}

// Offsets 0..1023 and the option range are option data; a file reaching anywhere else is
// refused whole and the option buffer keeps what it held.
TEST_F(MainDataTest, OptionFilesHoldOnlyOptionData) {
  // Each case reselects the chip and marks option[0] with 0xA5, so a taken file changes it and a
  // refused one leaves it. The 16 bytes at 0x3F8 end at 0x407, past offset 1023. In the last case
  // the type 4 record moves the second record outside the option data.
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    bool taken;
  };
  const Case cases[] = {
      {"buffer offsets", "a.hex", Lines({HexLine(0, 0x0000, Bytes(16, 0x11)), HexLine(0, 0x03F0, Bytes(16, 0x12))}),
       true},
      {"option range", "b.mot", Lines({testing::SrecLine(3, 0x0100A100, Bytes(16, 0x13))}), true},
      {"a main flash file", "c.hex",
       Lines({HexLine(0, 0x0000, Bytes(16, 0x14)), HexLine(0, 0x2000, Bytes(16, 0x15))}), false},
      {"a record across offset 1023", "d.hex", Lines({HexLine(0, 0x03F8, Bytes(16, 0x16))}), false},
      {"data flash records", "e.hex",
       Lines({HexLine(0, 0x0000, Bytes(16, 0x17)), HexLine(4, 0, {0x08, 0x00}), HexLine(0, 0x0000, Bytes(16, 0x18))}),
       false},
  };
  for (const Case& c : cases) {
    Select("R7FA6M4AF3CFB");
    app->job.option[0] = 0xA5;
    const std::uint8_t dataBefore = app->job.dataFlash[0];
    console.boxes.clear();
    const LoadOutcome outcome = LoadAreaFile(*app, ImageArea::Option, File(c.name, c.content));
    EXPECT_EQ(outcome, c.taken ? LoadOutcome::Loaded : LoadOutcome::Refused) << c.what;
    EXPECT_EQ(app->job.option[0] != 0xA5, c.taken) << c.what;
    EXPECT_EQ(console.boxes.size(), c.taken ? 0u : 1u) << c.what;
    EXPECT_EQ(app->job.dataFlash[0], dataBefore) << c.what;
    EXPECT_FALSE(app->job.settings.DataFlashUsed) << c.what;
  }

  Select("R7FA6M4AF3CFB");
  // A 1024-byte BIN fills the option data up to offset 1023, while a 4096-byte one is refused.
  EXPECT_EQ(LoadAreaFile(*app, ImageArea::Option, File("o.bin", Bytes(1024, 0x21, 0))), LoadOutcome::Loaded);
  EXPECT_EQ(app->job.option[1023], 0x21);
  EXPECT_EQ(LoadAreaFile(*app, ImageArea::Option, File("m.bin", Bytes(4096, 0x22, 0))), LoadOutcome::Refused);
  EXPECT_EQ(app->job.option[0], 0x21) << "a BIN file larger than the option data changes nothing";
}

// The 32-bit sums always match "Use CRC Sum": a click on the box brings them in line, and so
// does the collect before any command.
TEST_F(MainDataTest, TheSumsFollowTheCrcBox) {
  // The type 4 record puts the second record in data flash, so the load ticks ChkBoxEePg. With the
  // box unticked, all three 32-bit sums come from GetBinaryCheckSumRT over each area's full size:
  // DataFlashKB times 1024 and ExtFlashUnits times 256 bytes.
  Select("R7F701370xxxx");
  const auto hex = File("app.hex", Lines({HexLine(0, 0x0100, Bytes(16, 0x31)), HexLine(4, 0, {0xFF, 0x20}),
                                          HexLine(0, 0x0000, Bytes(16, 0x32))}));
  ASSERT_EQ(FirstLoad(*app, hex), LoadOutcome::Loaded);
  Job& job = app->job;
  ASSERT_TRUE(app->page.ChkBoxEePg);
  const auto& main = job.chip.MainRange;
  const std::uint32_t dataBytes = job.chip.DataFlashKB * 1024u;
  const std::uint32_t extBytes = job.chip.ExtFlashUnits * 256u;
  EXPECT_EQ(job.mainSums.chip32, CalcCrc32Range(job.mainFlash.span(), main.start, main.end));

  // The operator unticks both the box and the data flash program choice.
  app->page.ChkBoxCrcEN = false;
  app->page.ChkBoxEePg = false;
  console.memo.clear();
  FollowCrcChoice(*app);
  EXPECT_EQ(job.mainSums.chip32, GetBinaryCheckSumRT(job.mainFlash.span(), main.start, main.end));
  EXPECT_EQ(job.dataSums.chip32, GetBinaryCheckSumRT(job.dataFlash.span(), 0, dataBytes - 1));
  EXPECT_EQ(job.extSums.chip32, GetBinaryCheckSumRT(job.extFlash.span(), 0, extBytes - 1));
  EXPECT_EQ(console.memo[0], Format("   > 目标芯片ACC32校验和  = 0x%0.8x.", job.mainSums.chip32));
  EXPECT_EQ(console.status[1], Format("芯片校验和：0x%0.8x", job.mainSums.chip32));
  EXPECT_FALSE(app->page.ChkBoxEePg) << "the area choices are not touched";

  // A second call with the sums already matching prints nothing.
  const std::size_t lines = console.memo.size();
  FollowCrcChoice(*app);
  EXPECT_EQ(console.memo.size(), lines) << "nothing to do when the sums match the box";

  // CollectSettings restores CRC32 once the box is ticked again and leaves InterfaceCtrl bit 0x10
  // clear.
  app->page.ChkBoxCrcEN = true;
  CollectSettings(*app);
  EXPECT_EQ(job.mainSums.chip32, CalcCrc32Range(job.mainFlash.span(), main.start, main.end));
  EXPECT_EQ(job.dataSums.chip32, CalcCrc32Range(job.dataFlash.span(), 0, dataBytes - 1));
  EXPECT_EQ(job.extSums.chip32, CalcCrc32Range(job.extFlash.span(), 0, extBytes - 1));
  EXPECT_EQ(job.settings.InterfaceCtrl & 0x10, 0);
}

// Saving before any load gives NotLoaded and creates no file. The extended area saves as its full
// 32768 bytes, and the option area is written as 32 bytes even when Hex is asked.
TEST_F(MainDataTest, SavesWriteTheAreaSizeAndNeverHarmTheOldFile) {
  Select("R7F7016233xxx");
  EXPECT_EQ(SaveArea(*app, ImageArea::ExtFlash, dir / "early.bin", SaveFormat::Bin), SaveOutcome::NotLoaded);
  EXPECT_FALSE(std::filesystem::exists(dir / "early.bin"));

  ASSERT_EQ(FirstLoad(*app, File("a.hex", Lines({HexLine(0, 0, Bytes(16, 1))}))), LoadOutcome::Loaded);
  ASSERT_EQ(SaveArea(*app, ImageArea::ExtFlash, dir / "ext.bin", SaveFormat::Bin), SaveOutcome::Saved);
  EXPECT_EQ(std::filesystem::file_size(dir / "ext.bin"), 32768u);
  ASSERT_EQ(SaveArea(*app, ImageArea::Option, dir / "opt.hex", SaveFormat::Hex), SaveOutcome::Saved);
  EXPECT_EQ(std::filesystem::file_size(dir / "opt.hex"), 2u * 16) << "the option area is always BIN";
  ASSERT_EQ(SaveArea(*app, ImageArea::Main, dir / "main.mot", SaveFormat::Mot), SaveOutcome::Saved);

  // Load the saved S-records back into a fresh job: the same bytes.
  auto other = std::make_unique<AppCore>(console, clock);
  // The saved job moves to other and a fresh one to app, so the reloaded S-records are compared
  // byte for byte over the whole 1 MiB.
  std::swap(app, other);
  Select("R7F7016233xxx");
  ASSERT_EQ(FirstLoad(*app, dir / "main.mot"), LoadOutcome::Loaded);
  EXPECT_TRUE(std::equal(app->job.mainFlash.data(), app->job.mainFlash.data() + 0x100000, other->job.mainFlash.data()));

  // A directory at the target path fails the save with one box and is left in place.
  std::filesystem::create_directories(dir / "folder.bin");
  console.boxes.clear();
  EXPECT_EQ(SaveArea(*app, ImageArea::Main, dir / "folder.bin", SaveFormat::Bin), SaveOutcome::Failed);
  EXPECT_EQ(console.boxes.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.bin"));
}

TEST_F(MainDataTest, LineErrorsAskAndAbortStopsTheLoad) {
  Select("R7F7016233xxx");
  console.answers = {MessageAnswer::Abort};
  const auto hex = File("bad.hex", Lines({HexLine(0, 0, Bytes(4, 1)), "X0000", HexLine(0, 0x10, Bytes(4, 9))}));
  EXPECT_EQ(FirstLoad(*app, hex), LoadOutcome::Aborted);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "Line 2 Data Error : 1.");
  EXPECT_EQ(app->job.mainFlash[0], 1);
  EXPECT_EQ(app->job.mainFlash[0x10], 0xFF);
}

}  // namespace
}  // namespace ravel
