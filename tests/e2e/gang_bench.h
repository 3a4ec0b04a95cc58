#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/gang_programmer.h"
#include "app/main_data.h"
#include "base/format.h"
#include "fake_clock.h"
#include "job/chip_selection.h"
#include "object_file_fixture.h"
#include "recording_console.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"
#include "temp_folder.h"

namespace ravel::testing {

using namespace std::chrono_literals;

// What one unit showed at the end of a command.
struct UnitEnd {
  bool started = false;
  GaugeColour colour = GaugeColour::Blue;
  std::string lastLine;
  bool operator==(const UnitEnd&) const = default;
};

// The whole program without widgets (GangProgrammer) on simulated units in-process, in a
// program folder of its own; the window's timers run with the units' time.
inline std::vector<std::uint8_t> BuiltFirmwareFile() {
  std::ifstream in(std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Gang {
 public:
  using Configure = std::function<void(std::size_t unit, SimUnitConfig& config)>;

  // `firmware`: the bytes of the program folder's firmware file, none when empty.
  explicit Gang(std::size_t units, const Configure& configure = {}, const std::vector<std::uint8_t>& firmware = {})
      : count_(units) {
    // The engine makes a port for each of the ten positions; `units` are configured.
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      SimUnitConfig config;
      config.unitNumber = static_cast<std::uint8_t>(i + 1);
      config.seed = static_cast<std::uint32_t>(i + 1);
      if (configure && i < units) configure(i, config);
      units_[i] = std::make_unique<SimUnit>(config);
    }
    std::string ini = ";gang\r\n[Connection]\r\nTOTDEV=" + std::to_string(units) + "\r\n";
    for (std::size_t i = 0; i < units; ++i) ini += Format("DEV%d=/sim/%d\r\n", i + 1, i + 1);
    std::ofstream(dir_ / "ConfigSkg.ini") << ini;
    if (!firmware.empty())
      std::ofstream(dir_ / "Ravel300RHX.FWR", std::ios::binary)
          .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    gang_ = std::make_unique<GangProgrammer>(
        console, clock,
        [this](UnitIndex u) {
          auto port = std::make_unique<SimSerialPort>(*units_[u.value()], "unnamed");
          ports_[u.value()] = port.get();
          return port;
        },
        dir_.path());
    gang_->engine().FormShow({});
    Run(500);
    SelectAndLoad();
  }

  // Runs a command to its end (or 60 s of unit time) and gives what each unit showed.
  std::vector<UnitEnd> Command(const std::function<CommandResult(Commands&)>& command) {
    const CommandResult r = gang_->Run(command);
    EXPECT_NE(r.outcome, CommandOutcome::Refused) << r.refusal << "\n" << console.MemoText();
    RunWhileBusy();
    return Ends(r);
  }
  [[nodiscard]] std::vector<UnitEnd> Ends(const CommandResult& r) const {
    std::vector<UnitEnd> ends(count_);
    for (std::size_t i = 0; i < count_; ++i) ends[i] = {r.started[i], console.gauges[i].colour, LastLine(i)};
    return ends;
  }
  void RunWhileBusy(int limitMs = 60000) {
    for (int ms = 0; ms < limitMs && AnyBusy(); ms += 10) Run(10);
  }

  // Moves time on in 1 ms steps: deferred calls, the units, Timer1 every 30 ms and Timer2
  // every 100 ms while it runs.
  void Run(int ms) {
    for (int k = 0; k < ms; ++k) {
      clock.Advance(1);
      now_ += 1ms;
      ++elapsed_;
      for (SimSerialPort* p : ports_)
        if (p != nullptr) p->Pump(now_);
      if (elapsed_ % 30 == 0) gang_->engine().Timer1Tick();
      if (elapsed_ % 100 == 0 && gang_->engine().window().Timer2Enabled) gang_->engine().Timer2Tick();
    }
  }
  [[nodiscard]] bool AnyBusy() {
    for (std::size_t i = 0; i < count_; ++i)
      if (gang_->engine().link().channel(UnitIndex(i)).UnitBusy) return true;
    return false;
  }
  [[nodiscard]] std::string LastLine(std::size_t unit) const {
    const std::string tag = " C" + std::to_string(unit + 1) + " : ";
    for (auto it = console.memo.rbegin(); it != console.memo.rend(); ++it) {
      const auto at = it->find(tag);
      if (at != std::string::npos && at <= 12) return it->substr(at + tag.size());
    }
    return {};
  }

  // Another part and object file in place of the small RA job, as the operator would choose them.
  void SelectAndLoad(std::string_view part, const std::string& hex) {
    AppCore& app = gang_->engine().app();
    const auto choice = FindChipChoice(part);
    ASSERT_TRUE(choice) << part;
    BitBtnOKClick(app.job, *choice);
    ApplyChipSelection(app.job, app.Controls());
    std::ofstream(dir_ / "app.hex") << hex;
    ASSERT_EQ(FirstLoad(app, dir_ / "app.hex"), LoadOutcome::Loaded);
  }

  [[nodiscard]] GangProgrammer& gang() { return *gang_; }
  [[nodiscard]] Engine& engine() { return gang_->engine(); }
  [[nodiscard]] SimUnit& unit(std::size_t i) { return *units_[i]; }
  [[nodiscard]] const std::filesystem::path& folder() const { return dir_.path(); }

  RecordingConsole console;
  FakeClock clock;

 private:
  // A small RA job: 256 bytes of main flash, so each unit programs one 4 KB block.
  void SelectAndLoad() { SelectAndLoad("R7FA2E1A93CFM", PatternHexFile(16)); }

  std::size_t count_;
  TempFolder dir_;
  std::array<std::unique_ptr<SimUnit>, kMaxUnits> units_{};
  std::array<SimSerialPort*, kMaxUnits> ports_{};
  std::unique_ptr<GangProgrammer> gang_;
  SimTime now_{0};
  int elapsed_ = 0;
};

}  // namespace ravel::testing
