#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gang_bench.h"
#include "job/firmware_file.h"
#include "sim/demo_firmware.h"
#include "sim/sim_options.h"

namespace ravel::testing {
namespace {

int Count(const RecordingConsole& console, const std::string& part) {
  return static_cast<int>(std::count_if(console.memo.begin(), console.memo.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Stop in the middle of Auto: every unit ends failed at once, replies still on their way reach
// idle units and change nothing, and the next command works.
TEST(Gang, StopInTheMiddleOfAutoOnTenUnits) {
  Gang g(10, [](std::size_t, SimUnitConfig& c) { c.faults.replyDelay = SimTime(20000); });
  const CommandResult r = g.gang().Run([](Commands& c) { return c.AutoProgram(); });
  ASSERT_EQ(std::count(r.started.begin(), r.started.end(), true), 10);
  g.Run(30);
  ASSERT_TRUE(g.AnyBusy());
  g.engine().Stop();
  EXPECT_FALSE(g.AnyBusy());
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(g.console.gauges[i].colour, GaugeColour::Red) << i;
    EXPECT_EQ(g.LastLine(i), "Stopped by the operator") << i;
  }
  const std::size_t lines = g.console.memo.size();
  g.Run(500);
  EXPECT_EQ(g.console.memo.size(), lines) << "late replies are ignored";

  const auto ends = g.Command([](Commands& c) { return c.AutoProgram(); });
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(ends[i].colour, GaugeColour::Blue) << i;
    EXPECT_EQ(ends[i].lastLine, "Programming Success!") << i;
  }
}

// Loads wait until no unit works from the image.
TEST(Gang, TheImageIsNotChangedUnderARunningUnit) {
  Gang g(2, [](std::size_t, SimUnitConfig& c) { c.faults.replyDelay = SimTime(20000); });
  EXPECT_TRUE(g.gang().ImageFree());
  ASSERT_TRUE(g.gang().Run([](Commands& c) { return c.Program(); }).any());
  g.console.boxes.clear();
  EXPECT_FALSE(g.gang().ImageFree());
  ASSERT_EQ(g.console.boxes.size(), 1u);
  EXPECT_EQ(g.console.boxes[0].text, kImageInUseText);
  g.RunWhileBusy();
  EXPECT_TRUE(g.gang().ImageFree());
}

// Units with older firmware are upgraded when the search finds them, searched again, and
// accepted with the firmware file's version.
TEST(Gang, OldFirmwareIsUpgradedAtTheSearchAndTheUnitsComeBack) {
  Gang g(3, [](std::size_t, SimUnitConfig& c) { EXPECT_FALSE(ApplyUnitOption(c, "old-firmware")); },
         BuiltFirmwareFile());
  g.Run(5000);
  EXPECT_EQ(Count(g.console, "Firmware 1 Upgrade Completed!"), 3);
  EXPECT_EQ(g.engine().link().FoundCount, 3);
  EXPECT_EQ(Count(g.console, std::string("找到设备：Ravel300RX ") + RAVEL_UNIT_FIRMWARE_VERSION), 3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(g.engine().link().channel(UnitIndex(i)).UnitConnected) << i;
}

// A unit that still reports an older version after its upgrade is not upgraded again and again.
TEST(Gang, AUnitIsUpgradedOnItsOwnAtMostOnceARun) {
  // The image inside says V1.05, the file V9.00: an upgraded unit still reports less.
  FirmwarePackOptions options;
  options.version = "V9.00";
  const auto packed = PackFirmware(sim::MakeDemoFirmwareImage(RAVEL_UNIT_FIRMWARE_VERSION), options);
  Gang g(1, [](std::size_t, SimUnitConfig& c) { EXPECT_FALSE(ApplyUnitOption(c, "old-firmware")); }, packed.bytes);
  g.Run(5000);
  EXPECT_EQ(Count(g.console, "Firmware 1 Upgrade Completed!"), 1);
  EXPECT_EQ(g.LastLine(0), "Firmware still older than the firmware file after its upgrade: the unit is not used.");
  EXPECT_FALSE(g.engine().link().channel(UnitIndex(0)).UnitConnected);
}

// After a download the units work on their own: each inserted chip is reported stage by stage
// and counted.
TEST(Gang, OffLineUnitsReportTheirChips) {
  Gang g(2, [](std::size_t, SimUnitConfig& c) { c.autoInsertEvery = SimTime(300000); });
  std::vector<ChipCount> counts;
  g.engine().SubscribeChipCounts([&counts](const ChipCount& c) { counts.push_back(c); });
  const auto ends = g.Command([](Commands& c) { return c.Download(); });
  ASSERT_EQ(ends[0].lastLine, "Download Success!");
  g.engine().StartOffLineProgram1Click();
  g.Run(2000);
  for (std::size_t i = 0; i < 2; ++i) {
    const TUnitChannel& ch = g.engine().link().channel(UnitIndex(i));
    EXPECT_GE(ch.OkCount, 2u) << i;
    EXPECT_EQ(ch.NgCount, 0u) << i;
    EXPECT_FALSE(ch.UnitConnected) << "stand-alone units are off the host's list until a search";
  }
  // Each count is an event too, with the unit's running count and the chip's time.
  std::array<std::uint32_t, 2> okSeen{};
  for (const ChipCount& c : counts) {
    ASSERT_LT(c.unit.value(), 2u);
    EXPECT_EQ(c.okCount, ++okSeen[c.unit.value()]);
    EXPECT_TRUE(c.passed);
    EXPECT_EQ(c.message, "Progrmming Completed : Successed !");
    EXPECT_EQ(c.port, "/sim/" + std::to_string(c.unit.number()));
    EXPECT_GT(c.seconds, 0.0);
  }
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(okSeen[i], g.engine().link().channel(UnitIndex(i)).OkCount) << i;
  EXPECT_GE(g.engine().link().TotalOkCount, 4u);
}

}  // namespace
}  // namespace ravel::testing
