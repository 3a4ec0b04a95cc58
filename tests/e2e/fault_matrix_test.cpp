#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "gang_bench.h"
#include "link/unit_log.h"
#include "sim/sim_options.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kUnits = 4;
constexpr std::size_t kFaulty = 1;  // C2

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
  for (const auto& [name, op] : Operations()) baseline[name] = Gang(kUnits).Command(op.run);
  for (const auto& [name, ends] : baseline)
    for (std::size_t i = 0; i < kUnits; ++i) ASSERT_TRUE(ends[i].started) << name << " " << i;

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " x " + c.operation);
    Gang gang(kUnits, [&](std::size_t i, SimUnitConfig& config) {
      if (i == kFaulty) EXPECT_FALSE(ApplyUnitOption(config, c.fault)) << c.fault;
    });
    const std::vector<UnitEnd> ends = gang.Command(Operations().at(c.operation).run);
    const UnitEnd& faulty = ends[kFaulty];
    EXPECT_EQ(faulty.started, c.started);
    EXPECT_EQ(faulty.colour, c.colour);
    EXPECT_EQ(faulty.lastLine, c.lastLine);
    for (std::size_t i = 0; i < kUnits; ++i)
      if (i != kFaulty) EXPECT_EQ(ends[i], baseline[c.operation][i]) << "unit " << i + 1;
  }
}

// 256 bytes at the start of each of the part's three areas, so that the download and Auto go
// through every stage they have.
std::string AllAreasHex(const TChipRecord& chip) {
  std::string hex;
  for (const std::uint32_t at : {chip.MainRange.start, chip.ExtRange.start, chip.DataRange.start}) {
    hex += HexLine(4, 0, {static_cast<std::uint8_t>(at >> 24), static_cast<std::uint8_t>(at >> 16)}) + "\r\n";
    for (std::uint32_t row = 0; row < 16; ++row)
      hex += HexLine(0, static_cast<std::uint16_t>((at & 0xFFFF) + row * 16), Bytes(16, static_cast<std::uint8_t>(row))) +
             "\r\n";
  }
  return hex + HexLine(1, 0, {}) + "\r\n";
}

constexpr const char* kRh850Part = "R7F7016233xxx";

// A gang on an RH850 job with main, ext. and data flash and option bytes; the faulty unit's
// chips arrive used, so that Auto erases too.
std::unique_ptr<Gang> AllAreasGang(const std::string& fault) {
  auto gang = std::make_unique<Gang>(kUnits, [&](std::size_t i, SimUnitConfig& config) {
    if (i != kFaulty) return;
    config.faults.chipNotBlank = true;
    if (!fault.empty()) EXPECT_FALSE(ApplyUnitOption(config, fault)) << fault;
  });
  gang->SelectAndLoad(kRh850Part, PatternHexFile(1));
  gang->SelectAndLoad(kRh850Part, AllAreasHex(gang->engine().app().job.chip));
  // Option bytes to write: Auto ends with writing them after the verify.
  gang->engine().app().job.settings.OptionCtrl = 0x00;
  return gang;
}

// A hang-up, a silent unit and a garbage burst at every stage of the download and of Auto: the
// faulty unit ends with the plug-out or the timeout message, or passes when the garbage came
// between frames; the other units end exactly as they do without a fault.
TEST(FaultMatrix, EveryStageOfTheDownloadAndOfAutoTakesAHangUpASilenceAndGarbage) {
  struct Stage {
    const char* name;
    const char* operation;
    std::string request;  // CMD[/PARAM] of the stage's first request
  };
  std::uint16_t mainKB = 0;
  {
    const auto probe = AllAreasGang("");
    const AppCore& app = probe->engine().app();
    mainKB = app.job.chip.MainKBToProcess;
    ASSERT_TRUE(app.page.ChkBoxPrgExF && app.page.ChkBoxEePg) << probe->console.MemoText();
  }
  std::map<std::string, std::vector<UnitEnd>> baseline;
  for (const char* op : {"download", "auto"}) {
    baseline[op] = AllAreasGang("")->Command(Operations().at(op).run);
    for (std::size_t i = 0; i < kUnits; ++i) ASSERT_EQ(baseline[op][i].colour, GaugeColour::Blue) << op << " " << i;
  }
  ASSERT_EQ(baseline["download"][kFaulty].lastLine, "Download Success!");
  ASSERT_EQ(baseline["auto"][kFaulty].lastLine, "Write Chip Option and Config Success!");
  const Stage stages[] = {
      {"job header", "download", "0x53"},
      {"main image", "download", "0x55/0"},
      {"ext. image", "download", "0x5A"},
      {"data flash image", "download", Format("0x55/%d", mainKB)},
      {"blank check", "auto", "0x93/0x0005"},
      {"erase", "auto", "0x93/0x0003"},
      {"program main", "auto", "0x95"},
      {"program ext.", "auto", "0x96"},
      {"program data flash", "auto", "0x99"},
      {"verify", "auto", "0x93/0x0033"},
      {"option write", "auto", "0x93/0x0035"},
  };
  struct Fault {
    const char* option;
    GaugeColour colour;
    const char* lastLine;  // nullptr: as without the fault
    bool connected;        // the unit is still there afterwards
  };
  const Fault faults[] = {
      {"hangup-at=", GaugeColour::Red, "Device has been Plug Out!", false},
      {"silent-at=", GaugeColour::Red, "命令执行操作超时！", true},
      {"garbage-at=", GaugeColour::Blue, nullptr, true},
  };
  for (const Stage& stage : stages) {
    for (const Fault& fault : faults) {
      const std::string option = fault.option + stage.request;
      SCOPED_TRACE(option + " (" + stage.name + ") x " + stage.operation);
      const auto gang = AllAreasGang(option);
      const std::vector<UnitEnd> ends = gang->Command(Operations().at(stage.operation).run);
      const UnitEnd& faulty = ends[kFaulty];
      EXPECT_TRUE(faulty.started);
      EXPECT_EQ(faulty.colour, fault.colour);
      EXPECT_EQ(faulty.lastLine, fault.lastLine ? fault.lastLine : baseline[stage.operation][kFaulty].lastLine);
      for (std::size_t i = 0; i < kUnits; ++i) {
        EXPECT_EQ(gang->engine().link().channel(UnitIndex(i)).UnitConnected, i != kFaulty || fault.connected)
            << "unit " << i + 1;
        if (i != kFaulty) EXPECT_EQ(ends[i], baseline[stage.operation][i]) << "unit " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace ravel::testing
