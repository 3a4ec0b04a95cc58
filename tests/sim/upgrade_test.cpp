/*
 * Tests the firmware upgrade path against simulated units linked in-process. For a unit that
 * starts with old firmware or in its loader, a search marks it for upgrade and the packed demo
 * V2.00 image is sent. The unit then restarts and stays silent until it is identified again, after
 * which it reports V2.00 and answers requests. Two further tests cover an image that is no
 * firmware, which leaves the loader asking again, and check that the built firmware file loads
 * with the expected version and identification.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>

#include "host_driver.h"
#include "job/firmware_file.h"
#include "sim/demo_firmware.h"
#include "sim/sim_options.h"
#include "sim_test_util.h"

namespace ravel::testing {
namespace {

// A firmware file as the build packs it, decoded by the host's reader.
void LoadPackedFirmware(std::string_view version, FirmwareState& firmware) {
  FirmwarePackOptions options;
  options.version = std::string(version);
  const auto packed = PackFirmware(sim::MakeDemoFirmwareImage(version), options);
  // These ASSERTs return only from this helper, not from the test, so the caller goes on even
  // after a failure.
  ASSERT_TRUE(packed.error.empty()) << packed.error;
  ASSERT_TRUE(DecodeFirmware(packed.bytes, firmware).ok());
}

class SimUpgrade : public ::testing::TestWithParam<const char*> {};

TEST_P(SimUpgrade, UnitComesBackWithTheVersionOfTheReceivedImage) {
  SimUnitConfig config;
  // A nullopt result means the option name was accepted.
  ASSERT_EQ(ApplyUnitOption(config, GetParam()), std::nullopt);
  LinkedUnits g({config});
  // Each wait of the driver advances the simulation by one millisecond.
  HostDriver host(g.link, [&] { g.Run(1ms); }, 5000);
  auto firmware = std::make_unique<FirmwareState>();
  LoadPackedFirmware("V2.00", *firmware);
  // The search compares each unit's version against this, so it must be set before Search.
  g.link.RequiredVersion = firmware->RequiredVersion;

  host.Search({0});
  ASSERT_EQ(host.upgradeWanted, std::set<std::size_t>{0}) << g.console.MemoText();
  ASSERT_TRUE(host.Upgrade(UnitIndex(0), *firmware, g.clock));
  g.Run(10ms);
  EXPECT_EQ(g.units[0]->Mode(), SimMode::Restarting);
  const auto job = MakeJob();
  auto blankCheck = [&] { return SendChipOperation(g.link, UnitIndex(0), *job, g.clock, ChipOperation::BlankCheck); };
  // A request sent while the unit restarts gets no reply at all.
  EXPECT_EQ(host.Request(UnitIndex(0), blankCheck), std::nullopt) << "silent until the next identification query";

  ASSERT_TRUE(host.Identify({0})) << g.console.MemoText();
  EXPECT_EQ(IdentificationText(g.link.channel(UnitIndex(0))), "Ravel300RX V2.00");
  EXPECT_EQ(g.units[0]->Mode(), SimMode::Host);
  EXPECT_EQ(host.Request(UnitIndex(0), blankCheck), 0x06);
}

// The generator maps each option to a plain test name, because gtest names may not contain the
// dash in "old-firmware".
INSTANTIATE_TEST_SUITE_P(Units, SimUpgrade, ::testing::Values("old-firmware", "loader"),
                         [](const auto& info) { return std::string(info.param) == "loader" ? "Loader" : "OldFirmware"; });

TEST(SimUpgradeRefusal, ImageThatIsNoFirmwareLeavesTheUnitInItsLoader) {
  LinkedUnits g({SimUnitConfig{}});
  HostDriver host(g.link, [&] { g.Run(1ms); }, 5000);
  auto firmware = std::make_unique<FirmwareState>();
  FirmwarePackOptions options;
  options.version = "V3.00";
  // An image of one repeated byte still packs and decodes as a firmware file, so only the unit can
  // turn it down.
  const auto packed = PackFirmware(Bytes(0x1800, 0x5A), options);
  ASSERT_TRUE(DecodeFirmware(packed.bytes, *firmware).ok());
  ASSERT_TRUE(host.Upgrade(UnitIndex(0), *firmware, g.clock));
  g.Run(10ms);
  host.Search({0});
  EXPECT_EQ(host.upgradeWanted, std::set<std::size_t>{0}) << "the loader asks for firmware again";
  EXPECT_EQ(g.units[0]->IdentificationText(), "Selkor200XXX");
}

TEST(FirmwareFile, TheBuiltFirmwareFileLoads) {
  FirmwareState fw;
  const FirmwareLoadResult r = LoadFirmwareFile(std::filesystem::path(RAVEL_BIN_DIR) / std::string(kFirmwareFileName), fw);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(fw.VersionText(), RAVEL_UNIT_FIRMWARE_VERSION);
  // The units read the image's identification from the three bytes of each group they receive.
  const std::span<const std::uint8_t> image(fw.image.data(), fw.DataLength);
  EXPECT_EQ(sim::SentLaneText(image, 64), std::string("Ravel300RX Unit Firmware ") + RAVEL_UNIT_FIRMWARE_VERSION);
}

}  // namespace
}  // namespace ravel::testing
