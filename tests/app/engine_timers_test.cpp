/*
 * Drives the engine's two timers and the work that hangs off them. Timer1 ticks each busy unit's
 * watchdog and gauge, and Timer2 runs the search schedule. On top of these the file checks batch
 * downloads, auto-exit and the result file, off-line start, Stop, disabled units and the re-search
 * after an upgrade. Most tests call an engine entry point directly and then use Run to let a
 * counted number of ticks pass.
 */
#include "base/format.h"
#include "engine_fixture.h"

namespace ravel::testing {
namespace {

// Ticks before a timeout: 1500 with nothing received, 500 for C1 once data arrived, 1000 for C2.
// After ticks minus one the unit is still busy and its gauge has moved one step per tick. The next
// tick times it out, turns the gauge red and reports one failed result.
TEST_F(EngineTest, TheWatchdogFailsABusyUnitAfterItsTicks) {
  struct Case {
    const char* name;
    std::size_t unit;
    bool dataReceived;
    int ticks;
  };
  const Case cases[] = {
      {"armed, nothing received (45 s)", 0, false, 1500},
      {"C1 after data (15 s)", 0, true, 500},
      {"C2 after data (30 s)", 1, true, 1000},
  };
  WriteConfig(2, 2);
  WriteFirmware();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.memo.clear();
    results.clear();
    StartAndSearch();
    {
      // The stage and the operation are set inside an EntryScope on the engine, which closes with
      // the block before any data is delivered.
      Engine::EntryScope scope(*engine);
      Channel(c.unit).UnitStage = kTestStage;
      engine->link().BeginOperation(UnitIndex(c.unit), 5000, false);
    }
    if (c.dataReceived) ports[c.unit]->Deliver({0x55});
    const int start = Gauge(c.unit).position;

    for (int t = 1; t < c.ticks; ++t) engine->Timer1Tick();
    EXPECT_TRUE(Channel(c.unit).UnitBusy);
    EXPECT_EQ(Gauge(c.unit).position, start + c.ticks - 1);
    EXPECT_EQ(MemoCount("命令执行操作超时！"), 0);

    engine->Timer1Tick();
    EXPECT_FALSE(Channel(c.unit).UnitBusy);
    EXPECT_TRUE(MemoHas(Format("> 10:00:00 C%d : 命令执行操作超时！", c.unit + 1))) << console.MemoText();
    EXPECT_EQ(Gauge(c.unit).colour, GaugeColour::Red);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].passed);
    EXPECT_EQ(results[0].message, "命令执行操作超时！");
  }
}

// On an idle unit a zero Watchdog never becomes a timeout over 2000 ticks, and the gauge stays
// blue.
TEST_F(EngineTest, AUnitThatIsNotBusyIsNeverTimedOut) {
  WriteConfig(1, 1);
  WriteFirmware();
  StartAndSearch();
  Channel(0).Watchdog = 0;
  for (int t = 0; t < 2000; ++t) engine->Timer1Tick();
  EXPECT_EQ(MemoCount("命令执行操作超时！"), 0);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(Gauge(0).colour, GaugeColour::Blue);
}

// The first search runs on tick 100 after start. It clears SearchPending but leaves Timer2 on
// until both units are found, and after that no search runs in the next 1000 ticks.
TEST_F(EngineTest, TheFirstTimer2TickSearchesAndTheLastFoundUnitStopsTimer2) {
  WriteConfig(2, 2);
  WriteFirmware();
  Start();
  Run(99);
  EXPECT_EQ(MemoCount("Checking Device"), 0);
  Run(1);
  EXPECT_EQ(MemoCount("Checking Device"), 2);
  EXPECT_FALSE(engine->window().SearchPending);
  EXPECT_TRUE(engine->window().Timer2Enabled);
  Run(200);
  EXPECT_EQ(engine->link().FoundCount, 2);
  EXPECT_FALSE(engine->window().Timer2Enabled);
  Run(1000);
  EXPECT_EQ(MemoCount("Checking Device"), 2);
}

// The project path comes from the command line. A valid project starts downloads on units 0 to 3
// once the search is done. A file that is not a project only logs a memo line, and a missing file
// logs and raises one box. No download starts later in any case.
TEST_F(EngineTest, TheBatchDownloadStartsOnlyAfterTheProjectLoadedAgain) {
  struct Case {
    const char* name;
    std::string project;  // "" = the good one
    std::vector<std::size_t> downloads;
    std::string memo;
    std::size_t boxes;
  };
  WriteConfig(4, 4);
  WriteFirmware();
  const std::string good = WriteProject().string();
  const std::string refused = (dir / "refused.opj").string();
  const std::string missing = (dir / "missing.opj").string();
  WriteFile(refused, std::string(4096, 'x'));
  const Case cases[] = {
      {"loaded", good, {0, 1, 2, 3}, "", 0},
      {"refused", refused, {}, "Project of \"" + refused + "\" was not loaded: nothing is downloaded!", 0},
      {"missing", missing, {}, "File of " + missing + " is not found!", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    downloads.clear();
    console.memo.clear();
    console.boxes.clear();
    StartAndSearch({c.project});
    EXPECT_EQ(engine->link().FoundCount, 4);
    EXPECT_FALSE(engine->window().Timer2Enabled);
    EXPECT_EQ(downloads, c.downloads);
    if (!c.memo.empty()) {
      EXPECT_EQ(MemoCount(c.memo), 1) << console.MemoText();
    }
    EXPECT_EQ(console.boxes.size(), c.boxes);
    Run(1000);
    EXPECT_EQ(downloads, c.downloads);
  }
}

// With unit 3 silent the batch never sees all four units, so nothing is downloaded and Timer2 is
// still searching after 2000 ticks.
TEST_F(EngineTest, ABatchRunWithAUnitThatNeverAnswersDownloadsNothingAndKeepsSearching) {
  WriteConfig(4, 4);
  WriteFirmware();
  configs[3].faults.silentRequest = 1;
  StartAndSearch({WriteProject().string()});
  Run(2000);
  EXPECT_EQ(engine->link().FoundCount, 3);
  EXPECT_TRUE(downloads.empty());
  EXPECT_TRUE(engine->window().Timer2Enabled);
}

// Auto-exit needs a success from each unit the batch started, and reporting unit 0 twice does not
// stand in for unit 3. A close writes the result file, closes the ports and marks the window
// closed.
TEST_F(EngineTest, AutoExitClosesOnlyWhenEveryUnitTheBatchStartedReportedSuccess) {
  struct Case {
    const char* name;
    std::vector<std::size_t> succeeded;  // DownloadSucceeded calls, in order
    bool closes;
  };
  const Case cases[] = {
      {"all four", {2, 0, 3, 1}, true},
      {"one failed, one reported twice", {0, 0, 1, 2}, false},
      {"none yet", {}, false},
  };
  WriteConfig(4, 4);
  WriteFirmware();
  const std::string project = WriteProject().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    downloads.clear();
    closeRequests = 0;
    // Each case checks whether the result file exists, so the previous case's file is removed
    // first.
    std::filesystem::remove(dir / "ResDW.Txt");
    StartAndSearch({project, "off"});
    ASSERT_EQ(downloads.size(), 4u);
    for (const std::size_t u : c.succeeded) engine->DownloadSucceeded(UnitIndex(u));
    Run(60);

    EXPECT_EQ(closeRequests, c.closes ? 1 : 0);
    EXPECT_EQ(engine->window().Closed, c.closes);
    EXPECT_EQ(std::filesystem::exists(dir / "ResDW.Txt"), c.closes);
    EXPECT_EQ(ports[0]->IsOpen(), !c.closes);
  }
}

// The last case shows that a download which failed and then passed when sent again counts as
// passed.
TEST_F(EngineTest, ExitWritesTheResultFileOnlyAfterEverySentDownloadSucceeded) {
  struct Download {
    std::size_t unit;
    bool passed;
  };
  struct Case {
    const char* name;
    std::vector<Download> downloads;
    bool written;
  };
  const Case cases[] = {
      {"no download", {}, false},
      {"two downloads, both passed", {{0, true}, {1, true}}, true},
      {"two downloads, one failed", {{0, false}, {1, true}}, false},
      {"a failed download passed when sent again", {{0, false}, {1, true}, {0, true}}, true},
  };
  WriteConfig(2, 2);
  WriteFirmware();
  const std::filesystem::path resultFile = dir / "ResDW.Txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    closeRequests = 0;
    StartAndSearch();
    for (const Download& d : c.downloads) {
      BeginDownload(d.unit);
      if (d.passed) engine->DownloadSucceeded(UnitIndex(d.unit));
      EndOperation(d.unit, !d.passed);
    }
    bool writtenBeforeClose = false;
    // Port 0 closes first, so this records whether the result file existed before any port was
    // closed.
    ports[0]->onClose = [&] { writtenBeforeClose = std::filesystem::exists(resultFile); };
    calls.clear();
    engine->SpdBtnExitClick();

    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(writtenBeforeClose, c.written);
    if (c.written) {
      const std::string text = "Download Success\r\n";
      EXPECT_EQ(ReadBytes(resultFile), std::vector<std::uint8_t>(text.begin(), text.end()));
    } else {
      EXPECT_FALSE(std::filesystem::exists(resultFile));
    }
    // Exit drains and closes each unit's port in unit order, and only then writes the log.
    EXPECT_EQ(calls, (std::vector<std::string>{"C1 drain 1000", "C1 close", "C2 drain 1000", "C2 close", "log written"}));
    std::filesystem::remove(resultFile);
  }
}

// A directory at the result file's path makes the write fail. The batch raises one error box
// within 300 ticks and does not close, and a later Exit click raises a second box and still keeps
// the window.
TEST_F(EngineTest, AResultFileThatCannotBeWrittenIsReportedOnceAndTheWindowStays) {
  WriteConfig(2, 2);
  WriteFirmware();
  StartAndSearch({WriteProject().string(), "OFF"});
  std::filesystem::create_directories(dir / "ResDW.Txt" / "held");
  for (std::size_t u = 0; u < 2; ++u) engine->DownloadSucceeded(UnitIndex(u));
  Run(300);
  EXPECT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].kind, MessageKind::Error);
  EXPECT_EQ(closeRequests, 0);
  EXPECT_TRUE(ports[0]->IsOpen());
  EXPECT_FALSE(engine->window().Closed);

  engine->SpdBtnExitClick();
  EXPECT_EQ(console.boxes.size(), 2u);
  EXPECT_EQ(closeRequests, 0);
}

// The standalone command goes out on tick 50 after off-line start, and only to the first unitCount
// ports. Ports past the unit count are never opened, and a port that cannot be opened is logged
// and skipped.
TEST_F(EngineTest, TheOffLineStartOpensAndStartsOnlyUnitCountOfTheListedPorts) {
  struct Case {
    const char* name;
    int unitCount;
    std::size_t unplugged;  // kMaxUnits = none
    std::vector<int> started;
  };
  const Case cases[] = {
      {"two of eight", 2, kMaxUnits, {1, 1, 0, 0, 0, 0, 0, 0}},
      {"a port that cannot be opened", 3, 1, {1, 0, 1, 0, 0, 0, 0, 0}},
  };
  WriteFirmware();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.memo.clear();
    // The configuration is rewritten for each case because the unit count changes.
    WriteConfig(c.unitCount, 8);
    Start();
    if (c.unplugged < kMaxUnits) units[c.unplugged]->Unplug();
    engine->StartOffLineProgram1Click();
    EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 Start Off-Line Programming......"));
    Run(49, false);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(ports[i]->Count(kRunStandalone), 0) << i;
    Run(1, false);
    std::vector<int> started;
    for (std::size_t i = 0; i < 8; ++i) started.push_back(ports[i]->Count(kRunStandalone));
    EXPECT_EQ(started, c.started);
    for (std::size_t i = static_cast<std::size_t>(c.unitCount); i < 8; ++i) EXPECT_EQ(ports[i]->opens, 0) << i;
    if (c.unplugged < kMaxUnits) {
      EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 Error opening serial port:" + PortName(c.unplugged)));
    }
  }
}

// Units 0 and 2 reply 2 s late, so 2500 ticks let the search finish. Stop fails both running
// operations at once. The write counts are then taken so 3000 more ticks can show the late replies
// are ignored and nothing more is sent. A new operation on unit 0 afterwards passes.
TEST_F(EngineTest, StopEndsEveryRunningOperationAndALateReplyChangesNothing) {
  WriteConfig(3, 3);
  WriteFirmware();
  for (const std::size_t u : {0u, 2u}) configs[u].faults.replyDelay = 2s;
  Start();
  Run(2500);
  ASSERT_EQ(engine->link().FoundCount, 3);
  StartTestOperation(0);
  StartTestOperation(2);
  Run(100);
  engine->Stop();

  ASSERT_EQ(results.size(), 2u);
  for (const UnitResult& r : results) {
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.message, "Stopped by the operator");
    EXPECT_EQ(Gauge(r.unit.value()).colour, GaugeColour::Red);
  }
  EXPECT_TRUE(MemoHas("> 10:00:00 C1 : Stopped by the operator"));
  EXPECT_TRUE(MemoHas("> 10:00:00 C3 : Stopped by the operator"));
  const std::size_t writes = ports[0]->written.size() + ports[2]->written.size();

  Run(3000);
  EXPECT_EQ(repliesHandled, 0);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(ports[0]->written.size() + ports[2]->written.size(), writes);

  StartTestOperation(0);
  Run(3000);
  EXPECT_EQ(repliesHandled, 1);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[2].passed);
  EXPECT_EQ(results[2].message, "Checksum done");
}

// Unit 2 is disabled before FormShow. It is still searched and connected, but it gets no download
// and no standalone command, though off-line start still opens its port.
TEST_F(EngineTest, ADisabledUnitIsSearchedButNeverStarted) {
  WriteConfig(4, 4);
  WriteFirmware();
  const std::string project = WriteProject().string();
  Create();
  engine->SetUnitEnabled(UnitIndex(2), false);
  engine->FormShow(std::vector<std::string>{project});
  Run(300);

  EXPECT_EQ(engine->link().FoundCount, 4);
  EXPECT_TRUE(Channel(2).UnitConnected);
  EXPECT_EQ(downloads, (std::vector<std::size_t>{0, 1, 3}));
  // UnitSet strings read with unit 0 rightmost, so 1011 is units 0, 1 and 3; with unit 1 busy,
  // 1001 leaves units 0 and 3.
  EXPECT_EQ(engine->CommandUnits(UnitFilter::Connected), UnitSet("1011"));
  EXPECT_FALSE(engine->UnitEnabled(UnitIndex(2)));

  Channel(1).UnitBusy = true;
  EXPECT_EQ(engine->CommandUnits(UnitFilter::ConnectedIdle), UnitSet("1001"));
  Channel(1).UnitBusy = false;

  engine->StartOffLineProgram1Click();
  Run(100, false);
  EXPECT_EQ(ports[2]->Count(kRunStandalone), 0);
  EXPECT_EQ(ports[2]->opens, 1);
  for (const std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(ports[i]->Count(kRunStandalone), 1) << i;
}

// Only unit 2 reports an older version, so only it is upgraded, and three units count as found. No
// re-search runs while its upgrade is pending. Once that flag is cleared, UpgradeRunning drops
// within 100 ticks and the next search comes 500 ticks later.
TEST_F(EngineTest, TheReSearchAfterAnUpgradeWaitsOnlyForTheUnitsWhoseUpgradeWasStarted) {
  WriteConfig(4, 4);
  WriteFirmware("V1.05");
  configs[2].version = "V1.00";
  std::vector<std::size_t> upgrades;
  Create();
  engine->operations.StartFirmwareUpgrade = [&](UnitIndex u) {
    upgrades.push_back(u.value());
    // Marks the upgrade started, so the re-search waits on this unit.
    engine->UpgradeStarted(u);
  };
  engine->FormShow({});
  Run(300);
  ASSERT_EQ(upgrades, std::vector<std::size_t>{2});
  EXPECT_EQ(engine->link().FoundCount, 3);
  EXPECT_TRUE(engine->window().UpgradeRunning);

  Run(1000);
  EXPECT_EQ(MemoCount("Checking Device 1 In"), 1);

  Channel(2).UpgradePending = false;
  Run(100);
  EXPECT_FALSE(engine->window().UpgradeRunning);
  Run(499);
  EXPECT_EQ(MemoCount("Checking Device 1 In"), 1);
  Run(1);
  EXPECT_EQ(MemoCount("Checking Device 1 In"), 2);
}

}  // namespace
}  // namespace ravel::testing
