/*
 * Tests the simulated unit's job download and its stand-alone mode. HostRequests builds request
 * frames from a Job, and UnitWire hands them to one SimUnit and returns its replies. Download
 * sends the header, then the main, ext and data blocks in steps of four. The stand-alone tests
 * download, send the run request, insert chips, and read the stage reports parsed out of the
 * collected output. One test instead drives a LinkedUnits group, so its reports pass through the
 * host's link core into its console memo and channel counts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sim_dump.h"
#include "sim_test_util.h"

namespace ravel::testing {
namespace {

// A file that cannot be opened reads as empty Bytes, so the comparison fails instead of throwing.
Bytes FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Sends the job header and every image block as the download steps do; all must be acknowledged.
void Download(UnitWire& wire, HostRequests& host, const Job& job, std::size_t unit, std::uint8_t foundCount,
              std::array<std::uint8_t, kJobHeaderSize>* sent = nullptr) {
  // An ASSERT failing here returns from Download only; the calling test goes on and fails on its
  // later checks.
  ASSERT_EQ(StatusOf(wire.Ask(host.JobHeader(unit, foundCount, sent))), 0x06);
  for (std::uint16_t b = 0; b < job.chip.MainKBToProcess; b += 4) ASSERT_EQ(StatusOf(wire.Ask(host.LoadMain(b))), 0x06) << b;
  for (std::uint16_t b = 0; b < job.chip.ExtFlashUnits / 4; b += 4) ASSERT_EQ(StatusOf(wire.Ask(host.LoadExt(b))), 0x06) << b;
  for (std::uint16_t b = 0; b < job.chip.DataFlashKB; b += 4) ASSERT_EQ(StatusOf(wire.Ask(host.LoadData(b))), 0x06) << b;
}

// The stage reports among a stretch of unit output, read as the host reads them.
std::vector<ProgressReport> Reports(const std::vector<Bytes>& packets) {
  std::vector<ProgressReport> out;
  for (const Bytes& p : packets) {
    // Packets that are not stage reports, such as acknowledgements, are dropped.
    if (const auto r = ParseProgressReport(p)) out.push_back(*r);
  }
  return out;
}

TEST(SimDownload, StoresTheJobAtTheBlockPositionsAndDumpsItAsSent) {
  struct Shape {
    std::uint16_t mainKB;
    // With 10 of 16 KB to process, the main loop sends blocks 0, 4 and 8, and the stored main
    // image is compared over its first 10 KB only.
    std::uint16_t mainKBToProcess;  // not a multiple of 4: the data blocks start right after it
  };
  for (const Shape shape : {Shape{64, 64}, Shape{16, 10}}) {
    SCOPED_TRACE(shape.mainKBToProcess);
    auto job = MakeJob(shape.mainKB);
    job->chip.MainKBToProcess = shape.mainKBToProcess;
    job->settings.SNValue = 0x1000;
    job->settings.SNIncrement = 2;
    FakeClock clock;
    HostRequests host(*job, clock);
    UnitWire wire;
    std::array<std::uint8_t, kJobHeaderSize> sent;
    Download(wire, host, *job, 2, 4, &sent);

    const SimJob& stored = wire.unit.Job();
    ASSERT_TRUE(stored.valid);
    EXPECT_EQ(stored.header, sent);
    const Bytes main(job->mainFlash.data(), job->mainFlash.data() + shape.mainKBToProcess * 1024);
    const Bytes data(job->dataFlash.data(), job->dataFlash.data() + 16 * 1024);
    const Bytes ext(job->extFlash.data(), job->extFlash.data() + 4096);
    EXPECT_EQ(Bytes(stored.Image(SimArea::Main).begin(), stored.Image(SimArea::Main).end()), main);
    EXPECT_EQ(Bytes(stored.Image(SimArea::Data).begin(), stored.Image(SimArea::Data).end()), data);
    EXPECT_EQ(Bytes(stored.Image(SimArea::Ext).begin(), stored.Image(SimArea::Ext).end()), ext);

    // The folder name includes the process id, so test processes running at the same time write to
    // separate folders.
    const auto dir = std::filesystem::temp_directory_path() / ("ravel_sim_dump_" + std::to_string(::getpid()));
    WriteJobDump(wire.unit, dir);
    EXPECT_EQ(FileBytes(dir / "main.bin"), main);
    EXPECT_EQ(FileBytes(dir / "data.bin"), data);
    EXPECT_EQ(FileBytes(dir / "ext.bin"), ext);
    EXPECT_EQ(FileBytes(dir / "header.bin"), Bytes(sent.begin(), sent.end()));
    std::ifstream text(dir / "job.txt");
    std::stringstream s;
    s << text.rdbuf();
    EXPECT_NE(s.str().find("valid=1\nchip_name=R7F701SIM\nobject_file=sim_job.hex\n"), std::string::npos) << s.str();
    // 0x1000 plus unit index 2 times increment 2 gives 0x1004, and the stride is 2 times 4 units
    // found, or 8.
    EXPECT_NE(s.str().find("first_serial=0x00001004\n"), std::string::npos) << "unit index 2, increment 2";
    EXPECT_NE(s.str().find("sn_stride=8\n"), std::string::npos) << "increment x units found";
    std::filesystem::remove_all(dir);
  }
}

class SimStandalone : public ::testing::Test {
 protected:
  // Serial numbers are written as a 4-byte word at main-flash offset 0x3F0, starting from 0x1000
  // and stepping by 2.
  void SetUp() override {
    job->settings.SNCtrl = 0x01;  // add a serial number
    job->settings.SNValue = 0x1000;
    job->settings.SNIncrement = 2;
    job->settings.SNAddress = 0x3F0;
  }
  // Downloads as unit index 1. The run request gets no reply, and the unit must then be in
  // stand-alone mode.
  void DownloadAndRun(UnitWire& wire, std::uint8_t foundCount = 3) {
    Download(wire, host, *job, 1, foundCount);
    EXPECT_TRUE(wire.Send(HostRequests::Frame(host.RunStandalone())).empty()) << "the run request has no reply";
    EXPECT_EQ(wire.unit.Mode(), SimMode::Standalone);
  }
  // Inserts one chip and parses the reports from 2 s of output.
  std::vector<ProgressReport> InsertAndCollect(UnitWire& wire) {
    wire.unit.InsertChip();
    return Reports(SplitFrames(wire.Collect(2s)));
  }

  std::unique_ptr<Job> job = MakeJob();
  FakeClock clock;
  HostRequests host{*job, clock};
};

TEST_F(SimStandalone, EachInsertedChipIsProgrammedWithTheJobAndTheNextSerialNumber) {
  // The download goes straight to the unit; the reports go through the host's link core, to a
  // unit that is not connected, as after "Start Off-Line Program".
  LinkedUnits g({SimUnitConfig{}});
  SimUnit& unit = *g.units[0];
  // The frames go straight into the unit, with 16 main blocks, 4 data blocks and one ext block, so
  // only the reports produced later reach the link core.
  unit.Receive(HostRequests::Frame(host.JobHeader(1, 3)));
  for (std::uint16_t b = 0; b < 64; b += 4) unit.Receive(HostRequests::Frame(host.LoadMain(b)));
  for (std::uint16_t b = 0; b < 16; b += 4) unit.Receive(HostRequests::Frame(host.LoadData(b)));
  unit.Receive(HostRequests::Frame(host.LoadExt(0)));
  unit.Receive(HostRequests::Frame(host.RunStandalone()));
  // Advancing to the group's time and draining the output discards the download acknowledgements
  // before any chip is counted.
  unit.AdvanceTo(g.now);
  std::uint8_t drain[8192];
  while (unit.TakeOutput(drain) > 0) {
  }
  ASSERT_EQ(unit.Mode(), SimMode::Standalone);

  // Unit index 1 gives 0x1000 + 1×2 = 0x1002, and the stride 2 × 3 units found gives the next
  // serial, 0x1008.
  for (const std::uint32_t serial : {0x1002u, 0x1008u}) {
    unit.InsertChip();
    g.Run(2s);
    const auto chip = unit.Chip().Area(SimArea::Main);
    EXPECT_EQ(ReplyWord(Bytes(chip.begin() + 0x3F0, chip.begin() + 0x3F4), 0), serial);
    EXPECT_TRUE(std::equal(chip.begin(), chip.begin() + 0x3F0, job->mainFlash.data()));
    EXPECT_TRUE(std::equal(chip.begin() + 0x3F4, chip.end(), job->mainFlash.data() + 0x3F4));
    EXPECT_TRUE(std::equal(unit.Chip().Area(SimArea::Data).begin(), unit.Chip().Area(SimArea::Data).end(), job->dataFlash.data()));
  }
  const std::string memo = g.console.MemoText();
  // Each line must appear in the memo exactly as written here.
  for (const char* line : {"Initial Programming Interface ....", "Chip Blank Checking....", "Do Main Flash Programming....",
                           "Do EEP Data Programming....", "Do Ext. Flash Programming....", "Do Main Flash Verification....",
                           "Progrmming Completed : Successed !", "OK=2, NG=0."})
    EXPECT_NE(memo.find(line), std::string::npos) << line << "\n" << memo;
  EXPECT_EQ(g.link.channel(UnitIndex(0)).OkCount, 2u);
  EXPECT_EQ(g.link.channel(UnitIndex(0)).gauge.colour, GaugeColour::Blue);
}

TEST_F(SimStandalone, ReportsRunInStageOrderWithBlockCounts) {
  UnitWire wire;
  DownloadAndRun(wire);
  const auto reports = InsertAndCollect(wire);
  ASSERT_FALSE(reports.empty());
  std::vector<std::uint8_t> stages;
  for (const auto& r : reports) {
    // Runs of reports with the same stage are collapsed into one entry, so this vector holds the
    // distinct stages in order.
    if (stages.empty() || stages.back() != r.stage) stages.push_back(r.stage);
  }
  EXPECT_EQ(stages, (std::vector<std::uint8_t>{0x10, 0x20, 0x40, 0x56, 0x50, 0x70, 0x75, 0x80, 0xF0}));
  std::vector<std::uint16_t> mainCounts;
  for (const auto& r : reports) {
    if (r.stage == 0x40) {
      mainCounts.push_back(r.count);
      EXPECT_EQ(r.total, 16);
    }
  }
  // 64 KB of main flash in 4 KB blocks makes 16 reports, counting 0 to 15 against a total of 16.
  EXPECT_EQ(mainCounts.size(), 16u);
  EXPECT_EQ(mainCounts.front(), 0);
  EXPECT_EQ(mainCounts.back(), 15);
  // A result of 6 is what the other tests count as a chip that passed.
  EXPECT_EQ(reports.back().result, 6);
}

TEST_F(SimStandalone, UsedChipIsErasedFirst) {
  SimUnitConfig c;
  c.faults.chipNotBlank = true;
  UnitWire wire(c);
  DownloadAndRun(wire);
  const auto reports = InsertAndCollect(wire);
  ASSERT_GE(reports.size(), 3u);
  // With a non-blank chip, the third report comes from the erase stage 0x30, and the chip still
  // passes.
  EXPECT_EQ(reports[2].stage, 0x30);
  EXPECT_EQ(reports.back().result, 6);
}

TEST_F(SimStandalone, CountLimitRefusesChipsBeyondIt) {
  // With CountLimit 2, the third chip is refused: it is left blank and counted NG, and the OK
  // count stays at 2.
  job->settings.SNCtrl = 0x41;
  job->settings.CountLimit = 2;
  UnitWire wire;
  DownloadAndRun(wire);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(InsertAndCollect(wire).back().result, 6);
  const auto third = InsertAndCollect(wire);
  EXPECT_NE(third.back().result, 6);
  EXPECT_TRUE(wire.unit.Chip().IsBlank(SimArea::Main)) << "a refused chip is left alone";
  EXPECT_EQ(wire.unit.OkCount(), 2u);
  EXPECT_EQ(wire.unit.NgCount(), 1u);
}

TEST_F(SimStandalone, FailureRateAndWeakCellFailChips) {
  SimUnitConfig always;
  always.failureRate = 1.0;
  SimUnitConfig weak;
  weak.faults.verifyMismatch = true;
  // Both a forced failure rate and a verify mismatch make each of the 4 chips end at stage 0xF0
  // with a failing result.
  for (const SimUnitConfig& c : {always, weak}) {
    UnitWire wire(c);
    DownloadAndRun(wire);
    for (int i = 0; i < 4; ++i) {
      const auto r = InsertAndCollect(wire);
      ASSERT_FALSE(r.empty());
      EXPECT_EQ(r.back().stage, 0xF0);
      EXPECT_NE(r.back().result, 6);
    }
    EXPECT_EQ(wire.unit.NgCount(), 4u);
  }
}

// Chips come every so often without commands, until a unit has run as many as it was given.
TEST_F(SimStandalone, AutomaticInsertionRunsWithoutCommands) {
  struct Case {
    SimTime every;
    std::uint32_t chips;
    std::uint32_t done;
  };
  // In the first case, chips come every 500 ms with a count of 0, and 1200 ms holds two of them.
  // In the second, chips come every 100 ms but stop at the 3 given.
  for (const Case& c : {Case{500ms, 0, 2}, Case{100ms, 3, 3}}) {
    SimUnitConfig config;
    config.autoInsertEvery = c.every;
    config.autoInsertChips = c.chips;
    UnitWire wire(config);
    DownloadAndRun(wire);
    const auto reports = Reports(SplitFrames(wire.Collect(1200ms)));
    std::uint32_t done = 0;
    // The bool adds 1 for each passing final report.
    for (const auto& r : reports) done += r.stage == 0xF0 && r.result == 6;
    EXPECT_EQ(done, c.done) << c.chips;
    EXPECT_EQ(wire.unit.OkCount(), c.done) << c.chips;
    // With a count of 0 nothing is checked here; with a count given, no further event may be due.
    EXPECT_FALSE(wire.unit.NextEventTime().has_value() && c.chips != 0) << "no chip is due any more";
  }
}

TEST_F(SimStandalone, HostRequestEndsStandaloneModeButIdentificationDoesNot) {
  UnitWire wire;
  DownloadAndRun(wire);
  // Identification gets exactly one reply packet and leaves the mode alone, while a chip operation
  // switches the unit to host mode, after which an inserted chip produces no reports.
  ASSERT_EQ(wire.Send(Bytes(kIdentifyQuery.begin(), kIdentifyQuery.end())).size(), 1u);
  EXPECT_EQ(wire.unit.Mode(), SimMode::Standalone);
  EXPECT_EQ(StatusOf(wire.Ask(host.ChipOperation(ChipOperation::BlankCheck))), 0x06);
  EXPECT_EQ(wire.unit.Mode(), SimMode::Host);
  EXPECT_TRUE(InsertAndCollect(wire).empty());
}

TEST_F(SimStandalone, RunRequestWithoutAStoredJobIsIgnored) {
  UnitWire wire;
  // Without a stored job, the run request is ignored: the mode stays Host and an inserted chip
  // produces no reports.
  EXPECT_TRUE(wire.Send(HostRequests::Frame(host.RunStandalone())).empty());
  EXPECT_EQ(wire.unit.Mode(), SimMode::Host);
  EXPECT_TRUE(InsertAndCollect(wire).empty());
}

}  // namespace
}  // namespace ravel::testing
