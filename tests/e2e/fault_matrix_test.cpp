#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace ravel::testing
