#pragma once
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "ops/unit_operations.h"
#include "sim_test_util.h"

namespace ravel::testing {

// Records what the operations ask of the main window.
class RecordingHost final : public OperationHost {
 public:
  void MainFlashReadBack() override { ++mainReadBacks; }
  void ExtFlashReadBack() override { ++extReadBacks; }
  void DataFlashReadBack() override { ++dataReadBacks; }
  void DownloadSucceeded(UnitIndex unit) override { downloaded.insert(unit.value()); }
  void FirmwareUpgradeStarted(UnitIndex unit) override { upgradesStarted.insert(unit.value()); }
  void FirmwareUpgradeEnded(UnitIndex unit, bool passed) override {
    (passed ? upgradesPassed : upgradesFailed).insert(unit.value());
  }
  std::filesystem::path ProgramFolder() const override { return folder; }

  int mainReadBacks = 0;
  int extReadBacks = 0;
  int dataReadBacks = 0;
  std::set<std::size_t> downloaded;
  std::set<std::size_t> upgradesStarted;
  std::set<std::size_t> upgradesPassed;
  std::set<std::size_t> upgradesFailed;
  std::filesystem::path folder = std::filesystem::temp_directory_path();
};

// The operations against N simulated units in-process: every unit connected and idle, time
// moved in 1 ms steps (the units' clocks and the host's deferrals together).
struct OperationsBench {
  explicit OperationsBench(std::size_t n, SimUnitConfig config = {}, std::unique_ptr<Job> j = MakeJob()) {
    app->job = std::move(*j);
    app->job.ChipSelected = true;
    app->job.FileLoaded = true;
    // The page's area choices as the loaded job has them, for the commands' collect.
    app->page.ChkBoxEePg = app->page.ChkBoxEpEr = job->settings.DataFlashUsed;
    app->page.ChkBoxPrgExF = app->page.ChkBoxErsExF = job->settings.ExtAreaUsed;
    for (std::size_t i = 0; i < n; ++i) {
      config.unitNumber = static_cast<std::uint8_t>(i + 1);
      config.seed = static_cast<std::uint32_t>(i + 1);
      units.push_back(std::make_unique<SimUnit>(config));
      ports.push_back(std::make_unique<SimSerialPort>(*units[i], "SIM" + std::to_string(i + 1)));
      ports[i]->OpenPort();
      link.AttachPort(UnitIndex(i), *ports[i]);
      link.channel(UnitIndex(i)).UnitConnected = true;
    }
  }

  void Step() {
    now += 1ms;
    clock.Advance(1);
    for (auto& p : ports) p->Pump(now);
  }
  // Runs until no unit is busy (true) or the step limit passes (false).
  bool RunUntilIdle(int limitMs = 600000) {
    for (int i = 0; i < limitMs; ++i) {
      if (!AnyBusy() && clock.PendingCount() == 0) return true;
      Step();
    }
    return !AnyBusy();
  }
  [[nodiscard]] bool AnyBusy() {
    return std::any_of(units.begin(), units.end(),
                       [&, i = std::size_t{0}](const auto&) mutable { return link.channel(UnitIndex(i++)).UnitBusy; });
  }
  // Starts `start` on every unit, runs to the end and gives each unit's gauge colour.
  template <class Start>
  std::vector<GaugeColour> RunOnAll(Start start) {
    for (std::size_t i = 0; i < units.size(); ++i) start(UnitIndex(i));
    EXPECT_TRUE(RunUntilIdle());
    std::vector<GaugeColour> colours;
    for (std::size_t i = 0; i < units.size(); ++i) colours.push_back(console.gauges[i].colour);
    return colours;
  }
  // The unit lines of one unit, without their "> time Cn : " prefix.
  [[nodiscard]] std::vector<std::string> UnitLines(std::size_t unit) const {
    const std::string tag = " C" + std::to_string(unit + 1) + " : ";
    std::vector<std::string> lines;
    for (const std::string& m : console.memo) {
      const auto at = m.find(tag);
      if (m.rfind("> ", 0) == 0 && at != std::string::npos && at <= 12) lines.push_back(m.substr(at + tag.size()));
    }
    return lines;
  }
  [[nodiscard]] bool Logged(std::size_t unit, const std::string& line) const {
    const auto lines = UnitLines(unit);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  RecordingConsole console;
  FakeClock clock;
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  Job* job = &app->job;
  RecordingHost host;
  FirmwareState firmware;
  UnitLink link{console, clock, job->chip};
  UnitOperations ops{link, *job, clock, host, firmware};
  std::vector<std::unique_ptr<SimUnit>> units;
  std::vector<std::unique_ptr<SimSerialPort>> ports;
  SimTime now{0};
};

}  // namespace ravel::testing
