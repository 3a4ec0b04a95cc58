/*
 * End-to-end tests that drive UnitOperations through an OperationsBench of simulated units and
 * then check each unit's gauge colour, what the unit stored or holds on its chip, the job's
 * buffers, the host's records and the lines logged per unit. Most tests start an operation and let
 * the bench run until idle before they look at any state. Some tests hook a port's receive
 * callback, or feed a hand-built reply frame straight into the link, to see how a handler treats
 * duplicate and short replies. Every case builds its own bench, so no state carries from one case
 * to the next.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/format.h"
#include "job/firmware_file.h"
#include "sim/demo_firmware.h"
#include "operations_bench.h"

namespace ravel::testing {
namespace {

// Copies the first n bytes of a buffer; n is not checked against the buffer's size, so callers
// keep it within the image.
Bytes Head(const ImageBuffer& buffer, std::size_t n) { return Bytes(buffer.data(), buffer.data() + n); }
// Reads the whole file as raw bytes; a file that cannot be opened yields an empty result.
Bytes FileContent(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Copies what the simulated chip currently holds in one area, so checks see the programmed content
// rather than the job the unit was sent.
Bytes AreaBytes(const SimUnit& unit, SimArea area) {
  const auto a = unit.Chip().Area(area);
  return Bytes(a.begin(), a.end());
}

TEST(Operations, DownloadStoresTheJobInOneAndInTenUnits) {
  // The same checks run with one unit and with ten, to show that a download does not depend on how
  // many units share the bench.
  for (const std::size_t n : {std::size_t{1}, std::size_t{10}}) {
    OperationsBench b(n);
    // RunOnAll starts the operation on every unit and returns one gauge colour per unit, indexed
    // like b.units.
    const auto colours = b.RunOnAll([&](UnitIndex u) { b.ops.StartDownload(u); });
    for (std::size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(colours[i], GaugeColour::Blue);
      const SimJob& stored = b.units[i]->Job();
      ASSERT_TRUE(stored.valid);
      const ByteView main = stored.Image(SimArea::Main);
      // The stored image covers 64 KB of main flash and 16 KB of data flash, so only those heads
      // of the job's buffers are compared.
      EXPECT_EQ(Bytes(main.begin(), main.end()), Head(b.job->mainFlash, 64 * 1024));
      const ByteView data = stored.Image(SimArea::Data);
      EXPECT_EQ(Bytes(data.begin(), data.end()), Head(b.job->dataFlash, 16 * 1024));
      EXPECT_EQ(b.units[i]->Mode(), SimMode::Standalone) << "the stand-alone run follows the download";
      const auto lines = b.UnitLines(i);
      EXPECT_EQ(lines.front(), "Start Data Downloading ......");
      EXPECT_EQ(lines.back(), "Download Success!");
      // The expected text keeps the spelling that the operation logs; changing it here alone would
      // make the check fail.
      EXPECT_TRUE(b.Logged(i, "Start to Donwload Data Flash Data......"));
    }
    // The host records one download for each unit.
    EXPECT_EQ(b.host.downloaded.size(), n);
  }
}

// Between two main download blocks a unit pauses; a reply that arrives in the pause (a
// duplicate) is not the reply awaited and must not skip a block.
TEST(Operations, ADuplicateReplyDuringTheDownloadPauseSkipsNothing) {
  OperationsBench b(1);
  std::size_t duplicates = 0;
  std::uint32_t replies = 0;
  std::uint32_t mostAhead = 0;  // requests the host had sent beyond the replies it had
  // The hook replaces the port's receive path: each genuine reply is counted and passed to the
  // link, and while the channel is in the LoadMain stage the same frame is passed a second time.
  b.ports[0]->OnReceiveData([&](const std::uint8_t* data, std::size_t n) {
    ++replies;
    // RequestCount is how many requests the unit has received. Once this reply is counted, any
    // excess over the replies means that the host sent the next block before the unit had answered
    // the last one.
    mostAhead = std::max(mostAhead, b.units[0]->RequestCount() - replies);
    const Bytes frame(data, data + n);
    b.link.ReceiveData(UnitIndex(0), frame.data(), frame.size());
    // Duplicates go in only during the main download and stop after 5, so the run still ends and
    // the expected count is fixed.
    if (b.link.channel(UnitIndex(0)).UnitStage == Stage::LoadMain && duplicates < 5) {
      ++duplicates;
      b.link.ReceiveData(UnitIndex(0), frame.data(), frame.size());
    }
  });
  b.ops.StartDownload(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(duplicates, 5u);
  EXPECT_EQ(b.console.gauges[0].colour, GaugeColour::Blue);
  EXPECT_EQ(mostAhead, 0u) << "a duplicate was taken for the reply to a block the unit had not answered";
  // 64 KB in 4 KB blocks is 16; a block skipped because of a duplicate would leave fewer.
  EXPECT_EQ(b.units[0]->Job().blocksReceived[static_cast<std::size_t>(SimArea::Main)], 16u) << "64 KB in 4 KB blocks";
}

TEST(Operations, AutoProgramsVerifiesAndWritesOptionsOnTenUnits) {
  struct Case {
    const char* what;
    bool chipNotBlank;
    bool writeOption;
    const char* lastLine;
  };
  // chipNotBlank makes the simulated chips start out used, which must add an erase. writeOption
  // adds the option write after the verify, and that changes the unit's last line.
  const Case cases[] = {
      {"blank chips", false, false, "Programming Success!"},
      {"used chips are erased first", true, false, "Programming Success!"},
      {"option data after the verify", false, true, "Write Chip Option and Config Success!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimUnitConfig config;
    config.faults.chipNotBlank = c.chipNotBlank;
    OperationsBench b(10, config);
    b.job->settings.WriteOptionAfterVerify = c.writeOption;
    // Every auto-program start in these tests sets AutoChain on the unit's channel first.
    for (std::size_t i = 0; i < 10; ++i) b.link.channel(UnitIndex(i)).AutoChain = true;
    const auto colours = b.RunOnAll([&](UnitIndex u) { b.ops.StartAutoProgram(u); });
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(colours[i], GaugeColour::Blue) << i;
      EXPECT_EQ(AreaBytes(*b.units[i], SimArea::Main), Head(b.job->mainFlash, 64 * 1024)) << i;
      EXPECT_EQ(AreaBytes(*b.units[i], SimArea::Data), Head(b.job->dataFlash, 16 * 1024)) << i;
      // The erase line must appear exactly when the chips started out not blank.
      EXPECT_EQ(b.Logged(i, "Chip has been erased!"), c.chipNotBlank) << i;
      EXPECT_TRUE(b.Logged(i, "Chip Verify Success!")) << i;
      EXPECT_EQ(b.UnitLines(i).back(), c.lastLine) << i;
    }
  }
}

TEST(Operations, SingleStepsReportAsTheirUnitsAnswer) {
  struct Case {
    const char* what;
    SimFaults faults;
    // A pointer to the UnitOperations start method under test, called below as
    // (b.ops.*c.start)(u).
    void (UnitOperations::*start)(UnitIndex);
    GaugeColour colour;
    std::vector<std::string> tail;  // the unit's last lines
  };
  SimFaults used;
  used.chipNotBlank = true;
  const Case cases[] = {
      {"blank chip", {}, &UnitOperations::StartBlankCheck, GaugeColour::Blue, {"Current Chip is blank!"}},
      {"used chip fails a lone blank check", used, &UnitOperations::StartBlankCheck, GaugeColour::Red,
       {"Mian Flash is not blank!", "Extend Flash is not blank!", "Data Flash is not blank!", "Chip is not blank!"}},
      {"erase", used, &UnitOperations::StartErase, GaugeColour::Blue, {"Chip has been erased!"}},
      {"program alone ends without a verify", {}, &UnitOperations::StartProgram, GaugeColour::Blue,
       {"Starting Data Flash Programming......", "Data Flash write success!"}},
      {"a blank chip does not verify (no ext. line without the ext. area)", {}, &UnitOperations::StartVerify, GaugeColour::Red,
       {"Main Flash CheckSum Error,Chip=0x00000000,Buffer=0x00000000!",
        "Data Flash CheckSum Error,Chip=0x00000000,Buffer=0x00000000!", "Chip Verify Failed!"}},
      {"option write", {}, &UnitOperations::StartWriteOptionConfig, GaugeColour::Blue,
       {"Write Chip Option and Config Success!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimUnitConfig config;
    config.faults = c.faults;
    OperationsBench b(1, config);
    // The sums the verify lines name are the unit's and the buffer's; compare by shape.
    b.job->mainSums.chip32 = 0;
    b.job->dataSums.chip32 = 0;
    // With the extended area unused, the verify logs no extended-flash line; the verify case
    // expects that.
    b.job->settings.ExtAreaUsed = false;
    EXPECT_EQ(b.RunOnAll([&](UnitIndex u) { (b.ops.*c.start)(u); })[0], c.colour);
    auto lines = b.UnitLines(0);
    ASSERT_GE(lines.size(), c.tail.size());
    // Keeps only the last tail.size() lines; the ASSERT_GE above keeps this subtraction within the
    // vector.
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()));
    for (std::string& l : lines) {
      // Unit sums vary with the chip; keep the shape of the line.
      const auto chip = l.find("Chip=0x");
      // chip + 7 skips the seven characters of "Chip=0x" and overwrites the eight hex digits, so
      // "Chip=0x1A2B3C4D" becomes "Chip=0x00000000".
      if (chip != std::string::npos) l.replace(chip + 7, 8, "00000000");
    }
    EXPECT_EQ(lines, c.tail);
  }
}

TEST(Operations, ReadsFillTheBuffersWithTheChipsContent) {
  OperationsBench b(1);
  b.link.channel(UnitIndex(0)).AutoChain = true;
  // The auto-program first puts the job's content on the chip, so the reads below have known bytes
  // to bring back.
  b.ops.StartAutoProgram(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  const Bytes main = Head(b.job->mainFlash, 64 * 1024);
  const Bytes data = Head(b.job->dataFlash, 16 * 1024);
  // Zeroing the buffers and clearing FileLoaded means the later matches and the FileLoaded check
  // can only pass if the read refilled the buffers.
  b.job->mainFlash.Fill(0x00);
  b.job->dataFlash.Fill(0x00);
  b.job->FileLoaded = false;

  b.ops.StartReadMain(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(Head(b.job->mainFlash, 64 * 1024), main);
  EXPECT_TRUE(b.job->FileLoaded);
  EXPECT_EQ(b.host.mainReadBacks, 1);
  EXPECT_EQ(b.UnitLines(0).back(), "Main Data has bee read out!");

  b.ops.StartReadDataFlash(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(Head(b.job->dataFlash, 16 * 1024), data);
  EXPECT_EQ(b.host.dataReadBacks, 1);

  b.ops.StartReadChecksum(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  const auto lines = b.UnitLines(0);
  EXPECT_EQ(lines.back(), "Read CheckSum Success!");
  // The main-flash sum line is fourth from the end, with three more lines after it before the
  // success line.
  EXPECT_EQ(lines[lines.size() - 4], Format("Mian Flash CheckSum   = 0x%0.8x.", b.job->mainSums.chip32));
}

TEST(Operations, AddressReadsDumpAndSaveWhatTheChipHolds) {
  OperationsBench b(1);
  b.link.channel(UnitIndex(0)).AutoChain = true;
  b.ops.StartAutoProgram(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  // The process id keeps the folder apart from those of other runs of the test binary.
  const auto dir = std::filesystem::temp_directory_path() / ("ravel-ops-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  b.host.folder = dir;

  // For a memory dump the third field is the length: 32 bytes from 0x100.
  b.ops.addressRead = {0x100, 0, 32};
  b.ops.StartReadAddressMemory(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  const auto& memo = b.console.memo;
  const auto dump = std::find(memo.begin(), memo.end(), "> Read Address Memory Data below: ");
  ASSERT_NE(dump, memo.end());
  // The marker line plus two dump lines of 16 bytes each leaves 3 entries from the marker to the
  // end.
  ASSERT_EQ(memo.end() - dump, 3) << "32 bytes are two lines";
  // The second dump line starts at 0x100 + 16 = 0x110.
  std::string expected = "0x00000110 : ";
  for (std::size_t i = 0; i < 16; ++i) {
    expected += Format("%0.2x ", b.job->mainFlash[0x110 + i]);
    // Two extra spaces after bytes 3, 7, 11 and 15 group each line in fours.
    if (i % 4 == 3) expected += "  ";
  }
  EXPECT_EQ(*(dump + 2), expected);

  // 5 KB + 1 byte: two requests, the second for what is left.
  b.ops.addressRead = {0x200, 0x200 + 5 * 1024, 0};
  b.ops.StartReadAddressRange(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  EXPECT_EQ(b.UnitLines(0).back(), "Read Chip Specific Address Range Data Success!");
  const Bytes saved = FileContent(dir / std::string(kAddressReadFileName));
  // The folder is removed before the comparison, so a failing check leaves no folder behind.
  std::filesystem::remove_all(dir);
  // The saved file holds 5 * 1024 + 1 bytes from 0x200, which shows that the range end is
  // inclusive.
  EXPECT_EQ(saved, Bytes(b.job->mainFlash.data() + 0x200, b.job->mainFlash.data() + 0x200 + 5 * 1024 + 1));
}

TEST(Operations, AddressReadsStayWithinOneReplyAndAFailedSaveIsReported) {
  OperationsBench b(1);
  // The RH850 dialog rounds 4096 up to 4352; one reply carries at most 4096 bytes.
  b.ops.addressRead = {0x100, 0, 4352};
  b.ops.StartReadAddressMemory(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  const auto& memo = b.console.memo;
  const auto dump = std::find(memo.begin(), memo.end(), "> Read Address Memory Data below: ");
  ASSERT_NE(dump, memo.end()) << "the dump was refused as a short reply";
  // The marker plus 4096 / 16 = 256 dump lines gives 257 entries.
  EXPECT_EQ(memo.end() - dump, 1 + 4096 / 16);

  // A program folder that is a file: the range is read, the save fails and says so.
  const auto blocker = std::filesystem::temp_directory_path() / ("ravel-ops-file-" + std::to_string(::getpid()));
  // A regular file at the folder path makes saving into that folder fail.
  std::ofstream(blocker) << "x";
  b.host.folder = blocker;
  // 0x200 to 0x2FF is 256 bytes, well within one reply.
  b.ops.addressRead = {0x200, 0x2FF, 0};
  b.ops.StartReadAddressRange(UnitIndex(0));
  ASSERT_TRUE(b.RunUntilIdle());
  std::filesystem::remove(blocker);
  const auto lines = b.UnitLines(0);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Read Chip Specific Address Range Data Success!");
  // The failure line must name the file it could not write; the success line for the read comes
  // just before it.
  EXPECT_NE(lines.back().find(kAddressReadFileName), std::string::npos) << lines.back();
}

// A reply frame as a unit sends it: header, payload, checksum, between two delimiters.
Bytes ReplyFrame(const Bytes& payload, std::uint8_t command = 0x93) {
  // The packet is sized as header plus payload plus checksum and is zero-filled, so any byte not
  // set below stays 0.
  Bytes p(kPacketHeaderSize + payload.size() + kPacketCrcSize, 0);
  p[0] = command;
  p[3] = kDefaultDeviceCode;
  std::copy(payload.begin(), payload.end(), p.begin() + kOffsetPayload);
  // SealPacket must report the full packet length; a mismatch fails the calling test rather than
  // sending a bad frame.
  EXPECT_EQ(SealPacket(p, static_cast<std::uint16_t>(payload.size())), p.size());
  Bytes f(MaxRequestFrame(p.size()));
  // The buffer is sized for the largest frame and then cut to the encoded length less
  // kFrameTrailerLength.
  f.resize(EncodeFrame(p, f) - kFrameTrailerLength);
  return f;
}

// Each handler reads only bytes the reply holds: a reply too short for its success path is a
// packet error, and the statuses the handlers know keep their meaning.
TEST(Operations, RepliesTooShortForWhatTheHandlerReadsArePacketErrors) {
  struct Case {
    const char* what;
    void (UnitOperations::*start)(UnitIndex);
    Bytes payload;
    const char* line;
  };
  // Each case pairs a start method with one reply payload and the unit's last line; replies that
  // are long enough keep their usual outcome, while short ones must be packet errors.
  const Case cases[] = {
      {"blank check acknowledged without its flags", &UnitOperations::StartBlankCheck, {0x06}, "数据包错误！"},
      {"blank check answered not blank", &UnitOperations::StartBlankCheck, {0x15}, "Chip is not blank!"},
      {"blank check answered 0xE0", &UnitOperations::StartBlankCheck, {0xE0}, "Chip is not blank!"},
      {"verify without the data flash sum", &UnitOperations::StartVerify, Bytes(10, 0x00), "数据包错误！"},
      {"verify answered by a bare acknowledgement", &UnitOperations::StartVerify, {0x06}, "操作成功！"},
      {"data flash verify without the sum", &UnitOperations::StartDataFlashVerify, Bytes(5, 0x06), "数据包错误！"},
      {"checksum read without the data flash sum", &UnitOperations::StartReadChecksum, Bytes(13, 0), "数据包错误！"},
      {"main read block of 100 bytes", &UnitOperations::StartReadMain, Bytes(100, 0x5A), "数据包错误！"},
      {"address dump shorter than asked", &UnitOperations::StartReadAddressMemory, Bytes(16, 0x11), "数据包错误！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OperationsBench b(1);
    // Asking for 64 bytes makes the 16-byte dump reply short.
    b.ops.addressRead = {0, 0, 64};
    // A snapshot of the first 64 bytes of main flash shows that no handler copied data out of a
    // short reply.
    const Bytes before = Head(b.job->mainFlash, 64);
    (b.ops.*c.start)(UnitIndex(0));
    const Bytes frame = ReplyFrame(c.payload);
    // The frame goes straight into the link with no run loop, so the checks see the state right
    // after this one reply.
    b.link.ReceiveData(UnitIndex(0), frame.data(), frame.size());
    EXPECT_FALSE(b.link.channel(UnitIndex(0)).UnitBusy);
    EXPECT_EQ(b.console.gauges[0].colour, GaugeColour::Red);
    EXPECT_EQ(b.UnitLines(0).back(), c.line);
    EXPECT_EQ(Head(b.job->mainFlash, 64), before) << "nothing read from a short reply";
  }
}

TEST(Operations, FirmwareUpgradeSendsEveryBlockOrStopsAtARefusedOne) {
  FirmwarePackOptions options;
  options.version = "V2.00";
  // The pack is built once as V2.00, while the units below start at V1.00.
  const auto packed = PackFirmware(sim::MakeDemoFirmwareImage("V2.00"), options);
  struct Case {
    const char* what;
    std::vector<ForcedStatus> forced;
    bool passes;
  };
  const Case cases[] = {
      {"every block taken", {}, true},
      {"the unit refuses a block", {ForcedStatus{0xB7, std::nullopt, 0xC1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimUnitConfig config;
    config.version = "V1.00";
    config.faults.forcedStatus = c.forced;
    OperationsBench b(2, config);
    // The pack is decoded into the bench's firmware before any upgrade starts.
    ASSERT_TRUE(DecodeFirmware(packed.bytes, b.firmware).ok());
    const auto colours = b.RunOnAll([&](UnitIndex u) { b.ops.StartFirmwareUpgrade(u); });
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(colours[i], c.passes ? GaugeColour::Blue : GaugeColour::Red) << i;
      // UpgradePending stays set only on a unit whose upgrade failed.
      EXPECT_EQ(b.link.channel(UnitIndex(i)).UpgradePending, !c.passes) << i;
      EXPECT_EQ(b.Logged(i, "Firmware 1 Upgrade Completed!"), c.passes) << i;
      // A unit that took the finish request restarts silently with the new firmware.
      EXPECT_EQ(b.units[i]->Mode() == SimMode::Restarting, c.passes) << i;
    }
    EXPECT_EQ(b.host.upgradesStarted.size(), 2u);
    // Picks the host list that both units must appear in for this case.
    EXPECT_EQ((c.passes ? b.host.upgradesPassed : b.host.upgradesFailed).size(), 2u);
  }
}

}  // namespace
}  // namespace ravel::testing
