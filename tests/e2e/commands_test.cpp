/*
 * Drives the Commands class directly on a bench of simulated units. It checks which units each
 * command starts and the gauge colour and last memo line each unit ends with. It also covers the
 * refusals and their message boxes, on-line serial numbers, the address dialog's rounding and the
 * dynamic code form. CommandsBench adds an enabled flag per unit to OperationsBench, and Commands
 * reads that flag through the function it is given. A command call only starts units; RunUntilIdle
 * then runs the simulation until they finish, and the console, log and chips are checked
 * afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/commands.h"
#include "app/dynamic_code.h"
#include "base/edit_integer.h"
#include "base/format.h"
#include "operations_bench.h"

namespace ravel::testing {
namespace {

struct CommandsBench : OperationsBench {
  explicit CommandsBench(std::size_t n, SimUnitConfig config = {}) : OperationsBench(n, std::move(config)) {}

  // Commands asks this array each time it picks units, so a change to it takes effect on the next
  // command.
  std::array<bool, kMaxUnits> enabled{true, true, true, true, true, true, true, true, true, true};
  // Declared after enabled and built from the base's app, link, ops and firmware, which are
  // constructed first.
  Commands commands{*app, link, ops, firmware, [this](UnitIndex u) { return enabled[u.value()]; }};

  [[nodiscard]] std::vector<std::size_t> Started(const CommandResult& r) const {
    std::vector<std::size_t> units;
    // Unit indexes are collected in ascending order, one for each unit the result marks as
    // started.
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      if (r.started[i]) units.push_back(i);
    return units;
  }
  // Puts a unit into a step of its own, as if another command had started it.
  void Occupy(std::size_t unit, Stage stage, bool autoChain = false) {
    // BeginOperation comes first; the stage and AutoChain are then set over whatever it left.
    link.BeginOperation(UnitIndex(unit), 1000, false);
    link.channel(UnitIndex(unit)).UnitStage = stage;
    link.channel(UnitIndex(unit)).AutoChain = autoChain;
  }
};

TEST(Commands, AutoOnTenUnitsProgramsEveryChip) {
  CommandsBench b(10);
  b.job->settings.OptionCtrl = 0xFF;  // no RH850 option bytes to write after the verify
  const CommandResult r = b.commands.AutoProgram();
  ASSERT_EQ(r.outcome, CommandOutcome::Started);
  // All ten units are connected, enabled and free, so all ten start.
  EXPECT_EQ(b.Started(r).size(), 10u);
  ASSERT_TRUE(b.RunUntilIdle());
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(b.console.gauges[i].colour, GaugeColour::Blue) << i;
    EXPECT_EQ(b.UnitLines(i).back(), "Programming Success!") << i;
  }
  ASSERT_FALSE(b.console.boxes.empty());
  // The first box shown is a fixed notice, expected even though every unit passes.
  EXPECT_EQ(b.console.boxes.front().text, "注意：RA系列SWD模式下Option数据的烧写还未支持，如有用到，请联系我们!");
}

// Every command on ten units whose chips an Auto run has programmed.
TEST(Commands, EveryCommandRunsOnTenUnits) {
  struct Case {
    const char* what;
    CommandResult (Commands::*command)();
    std::size_t units;
    GaugeColour colour;
    const char* lastLine;  // nullptr: the printout's own lines
  };
  const Case cases[] = {
      {"blank check of programmed chips", &Commands::BlankCheck, 10, GaugeColour::Red, "Chip is not blank!"},
      {"verify", &Commands::Verify, 10, GaugeColour::Blue, "Chip Verify Success!"},
      {"data flash verify", &Commands::DataFlashVerify, 10, GaugeColour::Blue, "Data Flash Verify Success!"},
      {"ext. verify", &Commands::ExtVerify, 10, GaugeColour::Blue, "Ext. Flash Verify Success!"},
      {"program again", &Commands::Program, 10, GaugeColour::Blue, "Data Flash write success!"},
      {"data flash program", &Commands::DataFlashProgram, 10, GaugeColour::Blue, "Data Flash write success!"},
      {"ext. program goes on to the data flash", &Commands::ExtProgram, 10, GaugeColour::Blue,
       "Data Flash write success!"},
      {"option write", &Commands::WriteOptionConfig, 10, GaugeColour::Blue, "Write Chip Option and Config Success!"},
      {"option read", &Commands::ReadOptionConfig, 10, GaugeColour::Blue, nullptr},
      {"download", &Commands::Download, 10, GaugeColour::Blue, "Download Success!"},
      {"checksum read on C1", &Commands::ReadChipChecksum, 1, GaugeColour::Blue, "Read CheckSum Success!"},
      {"erase", &Commands::Erase, 10, GaugeColour::Blue, "Chip has been erased!"},
  };
  // The cases run in order on the same bench, so each sees the chips the steps before it left. The
  // blank check fails on the chips Auto programmed, and erase comes last so that the verifies
  // still find the image.
  CommandsBench b(10);
  b.job->settings.OptionCtrl = 0xFF;
  ASSERT_TRUE(b.commands.AutoProgram().any());
  ASSERT_TRUE(b.RunUntilIdle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult r = (b.commands.*c.command)();
    EXPECT_EQ(b.Started(r).size(), c.units);
    ASSERT_TRUE(b.RunUntilIdle());
    for (std::size_t i = 0; i < c.units; ++i) {
      EXPECT_EQ(b.console.gauges[i].colour, c.colour) << i;
      // A null last line leaves the memo unchecked, as with the option read's printout.
      if (c.lastLine != nullptr) EXPECT_EQ(b.UnitLines(i).back(), c.lastLine) << i;
    }
  }
}

// Which units a command starts: connected, enabled and free ones; Download also restarts busy
// units, but never one that is halfway through its firmware upgrade.
TEST(Commands, EachCommandStartsTheUnitsItShould) {
  struct Case {
    const char* what;
    CommandResult (Commands::*command)();
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"blank check skips the busy and the disabled", &Commands::BlankCheck, {0, 4}},
      {"auto likewise", &Commands::AutoProgram, {0, 4}},
      {"download restarts the busy one, not the upgrading one", &Commands::Download, {0, 2, 4}},
      {"reads use C1 only", &Commands::ReadMainFlash, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Of six units, unit 5 is disconnected, unit 3 disabled, unit 1 upgrading its firmware and
    // unit 2 erasing, so only units 0 and 4 are free.
    CommandsBench b(6);
    b.link.channel(UnitIndex(5)).UnitConnected = false;
    b.enabled[3] = false;
    b.Occupy(1, Stage::FirmwareUpgrade);
    b.Occupy(2, Stage::Erase);
    const CommandResult r = (b.commands.*c.command)();
    EXPECT_EQ(b.Started(r), c.expected);
  }
}

// A single step clears AutoChain only on the units it starts: a unit in the middle of Auto
// must still verify its chip.
TEST(Commands, ASingleStepLeavesARunningAutoChainAlone) {
  CommandsBench b(2);
  b.Occupy(1, Stage::ProgramMain, true);
  const CommandResult r = b.commands.BlankCheck();
  EXPECT_EQ(b.Started(r), std::vector<std::size_t>{0});
  EXPECT_TRUE(b.link.channel(UnitIndex(1)).AutoChain);
}

TEST(Commands, ChecksRefuseWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(CommandsBench&)> arrange;
    CommandResult (Commands::*command)();
    const char* box;
  };
  const Case cases[] = {
      {"no chip", [](CommandsBench& b) { b.job->ChipSelected = false; }, &Commands::BlankCheck, "请选择并确认芯片型号！"},
      {"no file", [](CommandsBench& b) { b.job->FileLoaded = false; }, &Commands::Program, "请加载目标文件！"},
      {"C1 not connected", [](CommandsBench& b) { b.link.channel(UnitIndex(0)).UnitConnected = false; },
       &Commands::ReadMainFlash, "请刷新并连接设备！"},
      {"a read while another unit programs", [](CommandsBench& b) { b.Occupy(1, Stage::ProgramMain); },
       &Commands::ReadMainFlash, kImageInUseText.data()},
      {"too many programming blocks", [](CommandsBench& b) {
         // 63 blocks, each a start entry and an end entry, spaced 0x1000 apart; count 126 is one
         // block over the limit of 62 in the message.
         for (std::uint32_t k = 0; k < 63; ++k) {
           b.job->mainBlocks.entries[2 * k] = k * 0x1000;
           b.job->mainBlocks.entries[2 * k + 1] = k * 0x1000 + 0xFF;
         }
         b.job->mainBlocks.count = 126;
       },
       &Commands::Download, "The loaded data needs more than 62 programming blocks: nothing is started."},
      {"a serial number outside the main flash",
       [](CommandsBench& b) {
         b.app->page.CheckBoxSN = b.app->page.OnLineSN_Chk = true;
         // A four-byte number at 0xFFFE would run to 0x10001.
         b.app->page.AddrEdit = "0x0000FFFE";
       },
       &Commands::Program, "The serial number address 0x0000FFFE lies outside the main flash."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandsBench b(2);
    c.arrange(b);
    // Kept to show that a refused command does not advance the serial number.
    const std::string snBefore = b.app->page.SNEdit;
    b.console.boxes.clear();
    const CommandResult r = (b.commands.*c.command)();
    EXPECT_EQ(r.outcome, CommandOutcome::Refused);
    EXPECT_EQ(r.refusal, c.box);
    ASSERT_FALSE(b.console.boxes.empty());
    EXPECT_EQ(b.console.boxes.back().text, c.box);
    EXPECT_FALSE(b.link.channel(UnitIndex(0)).UnitBusy);
    EXPECT_EQ(b.app->page.SNEdit, snBefore) << "nothing advanced";
  }
}

// Every chip of a command gets a number of its own, and verifies against its own image.
TEST(Commands, OnLineSerialNumbersAreUniquePerChip) {
  for (const std::size_t n : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(n);
    CommandsBench b(n);
    b.job->settings.OptionCtrl = 0xFF;
    b.app->page.CheckBoxSN = b.app->page.OnLineSN_Chk = true;
    // Numbers start at 0x12345678 and step by 0x02 per chip, and each is written as four bytes at
    // 0x3FE.
    b.app->page.SNEdit = "0x12345678";
    b.app->page.GainEdit = "0x02";
    b.app->page.AddrEdit = "0x000003FE";
    std::vector<std::size_t> changed;
    b.commands.MainBytesChanged = [&](std::size_t first, std::size_t last) { changed = {first, last}; };
    ASSERT_TRUE(b.commands.AutoProgram().any());
    EXPECT_EQ(changed, (std::vector<std::size_t>{0x3FE, 0x401})) << "the view redraws the number's rows only";
    // With n = 3 the chips get 0x1234567A, 0x1234567C and 0x1234567E, and the field is left at the
    // last one.
    const std::uint32_t last = 0x12345678 + 2 * static_cast<std::uint32_t>(n);
    EXPECT_EQ(b.app->page.SNEdit, Format("0x%0.8x", last));
    const auto le = [](std::uint32_t v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; };
    // The image holds the last chip's number, little-endian, in bytes 0x3FE to 0x401.
    EXPECT_EQ(Bytes(b.job->mainFlash.data() + 0x3FE, b.job->mainFlash.data() + 0x402), le(last));
    ASSERT_TRUE(b.RunUntilIdle());
    for (std::size_t i = 0; i < n; ++i) {
      const auto chip = b.units[i]->Chip().Area(SimArea::Main);
      // Chip i holds 0x12345678 + 2 * (i + 1), so unit 0 got 0x1234567A, and each unit's verify
      // still passed against its own image.
      EXPECT_EQ(Bytes(chip.begin() + 0x3FE, chip.begin() + 0x402), le(0x12345678 + 2 * static_cast<std::uint32_t>(i + 1))) << i;
      EXPECT_EQ(b.console.gauges[i].colour, GaugeColour::Blue) << i;
      EXPECT_TRUE(b.Logged(i, "Chip Verify Success!")) << i;
      EXPECT_EQ(b.ops.UnitSerialNumber(UnitIndex(i)), 0x12345678 + 2 * (i + 1));
    }
  }
}

TEST(Commands, AddressDialogRoundsToTheFamilysGrain) {
  // With kRa the start rounds down and the end rounds up to 16 bytes: 0x1234 to 0x1250 becomes
  // 0x1230 to 0x125F, 0x30 bytes.
  constexpr std::uint8_t kRa = 0x81, kRh850 = 0x02;
  AddressReadRange range;
  EXPECT_EQ(ApplyAddressDialog({true, 0x00001234, 0x00001250, 0}, kRa, range).status, ReadRangeStatus::Ok);
  EXPECT_EQ(range.ReadStartAddress, 0x00001230u);
  EXPECT_EQ(range.ReadEndAddress, 0x0000125Fu);
  EXPECT_EQ(range.ReadLength, 0x30);
  (void)ApplyAddressDialog({false, 0x000012FF, 0, 1024}, kRh850, range);
  EXPECT_EQ(range.ReadStartAddress, 0x00001200u);
  EXPECT_EQ(range.ReadLength, 1280);
  (void)ApplyAddressDialog({false, 0, 0, 1000}, kRh850, range);
  EXPECT_EQ(range.ReadLength, 1024);
}

// The read range from the dialog: one ending below its start reads nothing and keeps the
// range; one too long for the 16-bit count is read shortened, with a line saying so.
TEST(Commands, AddressReadRefusesOrShortensARangeTheUnitCannotRead) {
  CommandsBench b(1);
  // A range set beforehand, so the test can show the refusal leaves it alone.
  b.ops.addressRead = {0x100, 0x1FF, 0x100};
  const auto asking = [](std::uint32_t start, std::uint32_t end) {
    // Plays the part of the dialog: it fills in the start and end and answers as if the user
    // confirmed.
    return [=](AddressDialogValues& v) {
      v.start = start;
      v.end = end;
      return true;
    };
  };
  const CommandResult refused = b.commands.ReadSpecificMemory(asking(0x2000, 0x1000));
  EXPECT_EQ(refused.outcome, CommandOutcome::Refused);
  EXPECT_EQ(refused.refusal, "The read end address is below the start address!");
  EXPECT_EQ(b.ops.addressRead.ReadStartAddress, 0x100u);
  EXPECT_EQ(b.ops.addressRead.ReadLength, 0x100);

  // 0 to 0xFFFFF is more than the count can hold; the read still goes ahead, over 0xFF00 bytes
  // from 0 to 0xFEFF.
  const CommandResult shortened = b.commands.ReadSpecificMemory(asking(0, 0xFFFFF));
  EXPECT_TRUE(shortened.any());
  EXPECT_NE(b.console.MemoText().find("Read range shortened to 0x00000000 - 0x0000FEFF"), std::string::npos);
  EXPECT_EQ(b.ops.addressRead.ReadLength, 0xFF00);
}

TEST(Commands, FirmwareUpgradeNeedsAFileAndSkipsBusyUnits) {
  CommandsBench b(3);
  // FoundCount 3 gives the upgrade units to look at; the first attempt reads a file that does not
  // exist and is refused.
  b.link.FoundCount = 3;
  std::filesystem::path file = "/nonexistent/Ravel300RHX.FWR";
  const auto read = [&] { (void)LoadFirmwareFile(file, b.firmware); };
  CommandResult r = b.commands.DoFirmwareUpgrade(read);
  EXPECT_EQ(r.refusal, "No Device is Connected!");

  file = std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR";
  // Unit 1, busy erasing, is skipped with a log line; units 0 and 2 start, and the firmware is
  // loaded from the real file.
  b.Occupy(1, Stage::Erase);
  r = b.commands.DoFirmwareUpgrade(read);
  EXPECT_EQ(b.Started(r), (std::vector<std::size_t>{0, 2}));
  EXPECT_TRUE(b.Logged(1, "Busy: its firmware is not upgraded now."));
  EXPECT_TRUE(b.firmware.FirmwareLoaded);
}

TEST(Commands, TheDynamicCodeFormOpensWithAFileAndAChip) {
  struct Case {
    bool file, chip;
    const char* box;  // nullptr: the form opens
  };
  // The file is checked before the chip, so with neither one the file's message shows.
  const Case cases[] = {
      {true, true, nullptr},
      {false, true, "请加载目标文件！"},
      {false, false, "请加载目标文件！"},
      {true, false, "请选择并确认芯片型号！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << c.chip);
    CommandsBench b(1);
    b.job->FileLoaded = c.file;
    b.job->ChipSelected = c.chip;
    EXPECT_EQ(DynatiCodePrgClick(*b.app), c.box == nullptr);
    ASSERT_EQ(b.console.boxes.size(), c.box == nullptr ? 0u : 1u);
    if (c.box != nullptr) EXPECT_EQ(b.console.boxes[0].text, c.box);
    // The settings are collected and printed before either check, so the memo holds them even when
    // the form is refused.
    EXPECT_NE(b.console.MemoText().find("Control Setting(Hex)"), std::string::npos) << "the settings are collected first";
  }
  CommandsBench b(1);
  // A serial number field with a non-hex digit makes collecting the settings throw
  // ConversionError.
  b.app->page.SNEdit = "0x12G";
  EXPECT_THROW((void)DynatiCodePrgClick(*b.app), ConversionError);
}

TEST(Commands, DynamicCodesAreProgrammedOrKeptInTheField) {
  struct Case {
    const char* what;
    std::string address;
    std::string code;
    std::size_t connected;
    DynamicCodeOutcome outcome;
    bool cleared;
  };
  // Addresses at or above 0xFF200000 belong to the data flash. With no unit connected, the code is
  // still written into the image but not started, and the field keeps it; only a started
  // programming clears the field.
  const Case cases[] = {
      {"main flash", "0x00000400", "SN-0001", 2, DynamicCodeOutcome::Programming, true},
      {"data flash", "0xFF200010", "LOT7", 1, DynamicCodeOutcome::Programming, true},
      {"no unit to program it", "0x00000400", "SN-0002", 0, DynamicCodeOutcome::NotStarted, false},
      {"empty", "0x00000400", "", 1, DynamicCodeOutcome::EmptyCode, false},
      {"at the main flash end", "0x0000FFFF", "X", 1, DynamicCodeOutcome::OutOfChip, false},
      {"running past the main flash end", "0x0000FFFC", "ABCDEFGH", 1, DynamicCodeOutcome::OutOfChip, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandsBench b(2);
    // Units from index c.connected up are disconnected, so a value of 0 leaves none connected.
    for (std::size_t i = c.connected; i < 2; ++i) b.link.channel(UnitIndex(i)).UnitConnected = false;
    DynamicCodeForm form{c.address, false, c.code};
    std::vector<std::size_t> changed;
    const auto rows = [&](ImageArea, std::size_t first, std::size_t last) { changed = {first, last}; };
    EXPECT_EQ(BitBtnStrClick(*b.app, b.commands, b.link, form, rows), c.outcome);
    EXPECT_EQ(form.EditPSnCod.empty(), c.cleared || c.code.empty());
    if (c.outcome == DynamicCodeOutcome::Programming || c.outcome == DynamicCodeOutcome::NotStarted) {
      const std::uint32_t at = std::stoul(c.address, nullptr, 16);
      const std::uint8_t* image =
          at >= 0xFF200000 ? b.job->dataFlash.data() + (at - 0xFF200000) : b.job->mainFlash.data() + at;
      EXPECT_EQ(std::string(image, image + c.code.size()), c.code);
      const std::size_t index = at >= 0xFF200000 ? at - 0xFF200000 : at;
      // Only the code's own bytes are reported: "SN-0001" at 0x400 gives rows 0x400 to 0x406.
      EXPECT_EQ(changed, (std::vector<std::size_t>{index, index + c.code.size() - 1})) << "only the code's rows";
    }
  }
}

}  // namespace
}  // namespace ravel::testing
