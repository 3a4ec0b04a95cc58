#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/gang_programmer.h"
#include "app/main_data.h"
#include "base/format.h"
#include "fake_clock.h"
#include "job/chip_selection.h"
#include "link/unit_log.h"
#include "recording_console.h"
#include "sim/sim_options.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kUnits = 4;
constexpr std::size_t kFaulty = 1;  // C2

// What one unit showed at the end of a command.
struct UnitEnd {
  bool started = false;
  GaugeColour colour = GaugeColour::Blue;
  std::string lastLine;
  bool operator==(const UnitEnd&) const = default;
};

// The whole program without widgets on four simulated units, one of them given a fault; the
// window's timers run with the units' time.
class Gang {
 public:
  explicit Gang(const std::string& fault) {
    // The engine makes a port for each of the ten positions; four are configured.
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      SimUnitConfig config;
      config.unitNumber = static_cast<std::uint8_t>(i + 1);
      config.seed = static_cast<std::uint32_t>(i + 1);
      if (i == kFaulty && !fault.empty()) EXPECT_FALSE(ApplyUnitOption(config, fault)) << fault;
      units_[i] = std::make_unique<SimUnit>(config);
    }
    std::ofstream(dir_ / "ConfigSkg.ini") << ";gang of four\r\n[Connection]\r\nTOTDEV=4\r\nDEV1=/sim/1\r\nDEV2=/sim/2\r\nDEV3=/sim/3\r\n"
                                             "DEV4=/sim/4\r\n";
    gang_ = std::make_unique<GangProgrammer>(
        console_, clock_,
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

  // Runs a command to its end (or 60 s) and gives what each unit showed.
  std::vector<UnitEnd> Command(const std::function<CommandResult(Commands&)>& command) {
    const CommandResult r = gang_->Run(command);
    EXPECT_NE(r.outcome, CommandOutcome::Refused) << r.refusal << "\n" << console_.MemoText();
    for (int ms = 0; ms < 60000 && AnyBusy(); ms += 10) Run(10);
    std::vector<UnitEnd> ends(kUnits);
    for (std::size_t i = 0; i < kUnits; ++i) {
      ends[i].started = r.started[i];
      ends[i].colour = console_.gauges[i].colour;
      ends[i].lastLine = LastLine(i);
    }
    return ends;
  }

 private:
  void Run(int ms) {
    for (int k = 0; k < ms; ++k) {
      clock_.Advance(1);
      now_ += 1ms;
      ++elapsed_;
      for (SimSerialPort* p : ports_)
        if (p != nullptr) p->Pump(now_);
      if (elapsed_ % 30 == 0) gang_->engine().Timer1Tick();
      if (elapsed_ % 100 == 0 && gang_->engine().window().Timer2Enabled) gang_->engine().Timer2Tick();
    }
  }
  bool AnyBusy() {
    for (std::size_t i = 0; i < kUnits; ++i)
      if (gang_->engine().link().channel(UnitIndex(i)).UnitBusy) return true;
    return false;
  }
  std::string LastLine(std::size_t unit) const {
    const std::string tag = " C" + std::to_string(unit + 1) + " : ";
    for (auto it = console_.memo.rbegin(); it != console_.memo.rend(); ++it) {
      const auto at = it->find(tag);
      if (at != std::string::npos && at <= 12) return it->substr(at + tag.size());
    }
    return {};
  }
  // A small RA job: 256 bytes of main flash, so each unit programs one 4 KB block.
  void SelectAndLoad() {
    AppCore& app = gang_->engine().app();
    const auto choice = FindChipChoice("R7FA2E1A93CFM");
    ASSERT_TRUE(choice);
    BitBtnOKClick(app.job, *choice);
    ApplyChipSelection(app.job, app.Controls());
    std::string hex;
    for (int row = 0; row < 16; ++row) {
      std::string line = ":10" + Format("%0.4x", row * 16) + "00";
      unsigned sum = 0x10 + static_cast<unsigned>(row * 16);
      for (int b = 0; b < 16; ++b) {
        const int v = (row * 16 + b) * 7 % 251;
        line += Format("%0.2x", v);
        sum += static_cast<unsigned>(v);
      }
      hex += line + Format("%0.2x", (0x100 - (sum & 0xFF)) & 0xFF) + "\r\n";
    }
    std::ofstream(dir_ / "app.hex") << hex << ":00000001FF\r\n";
    ASSERT_EQ(FirstLoad(app, dir_ / "app.hex"), LoadOutcome::Loaded);
  }

  RecordingConsole console_;
  FakeClock clock_;
  TempFolder dir_;
  std::array<std::unique_ptr<SimUnit>, kMaxUnits> units_{};
  std::array<SimSerialPort*, kMaxUnits> ports_{};
  std::unique_ptr<GangProgrammer> gang_;
  SimTime now_{0};
  int elapsed_ = 0;
};

struct Operation {
  const char* name;
  std::function<CommandResult(Commands&)> run;
};

const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> ops = {
      {"download", {"download", [](Commands& c) { return c.Download(); }}},
      {"blank", {"blank", [](Commands& c) { return c.BlankCheck(); }}},
      {"program", {"program", [](Commands& c) { return c.Program(); }}},
      {"auto", {"auto", [](Commands& c) { return c.AutoProgram(); }}},
  };
  return ops;
}

// Every simulator fault against the operations it can reach: the faulty unit ends as it must,
// and the other units end exactly as they do without any fault.
TEST(FaultMatrix, AFaultyUnitFailsAloneWithTheRightMessage) {
  struct Case {
    const char* fault;
    const char* operation;
    bool started;
    GaugeColour colour;
    std::string lastLine;
  };
  const std::string timeout = "命令执行操作超时！";
  const Case cases[] = {
      {"silent=2", "blank", true, GaugeColour::Red, timeout},
      {"silent=3", "auto", true, GaugeColour::Red, timeout},
      {"silent=2", "download", true, GaugeColour::Red, timeout},
      {"bad-checksum=2", "blank", true, GaugeColour::Red, ResultMessage(kStatusChecksumError)},
      {"status=0x93/0x0005:0x60", "blank", true, GaugeColour::Red, ResultMessage(0x60)},
      {"status=0x95:0x2C", "program", true, GaugeColour::Red, ResultMessage(0x2C)},
      {"status=0x95:0x2C", "auto", true, GaugeColour::Red, ResultMessage(0x2C)},
      {"status=0x53:0x36", "download", true, GaugeColour::Red, ResultMessage(0x36)},
      {"garbage", "auto", true, GaugeColour::Blue, "Programming Success!"},
      {"garbage", "download", true, GaugeColour::Blue, "Download Success!"},
      {"fragments", "auto", true, GaugeColour::Blue, "Programming Success!"},
      {"delay=5", "auto", true, GaugeColour::Blue, "Programming Success!"},
      {"delay=5", "download", true, GaugeColour::Blue, "Download Success!"},
      {"hangup=3", "auto", true, GaugeColour::Red, "Device has been Plug Out!"},
      {"not-blank", "blank", true, GaugeColour::Red, "Chip is not blank!"},
      {"not-blank", "auto", true, GaugeColour::Blue, "Programming Success!"},
      {"verify-mismatch", "auto", true, GaugeColour::Red, "Chip Verify Failed!"},
      {"model=Ravel300U", "auto", false, GaugeColour::Blue, "未找到设备!"},
  };
  std::map<std::string, std::vector<UnitEnd>> baseline;
  for (const auto& [name, op] : Operations()) baseline[name] = Gang("").Command(op.run);
  for (const auto& [name, ends] : baseline)
    for (std::size_t i = 0; i < kUnits; ++i) ASSERT_TRUE(ends[i].started) << name << " " << i;

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " x " + c.operation);
    Gang gang(c.fault);
    const std::vector<UnitEnd> ends = gang.Command(Operations().at(c.operation).run);
    const UnitEnd& faulty = ends[kFaulty];
    EXPECT_EQ(faulty.started, c.started);
    EXPECT_EQ(faulty.colour, c.colour);
    EXPECT_EQ(faulty.lastLine, c.lastLine);
    for (std::size_t i = 0; i < kUnits; ++i)
      if (i != kFaulty) EXPECT_EQ(ends[i], baseline[c.operation][i]) << "unit " << i + 1;
  }
}

}  // namespace
}  // namespace ravel::testing
