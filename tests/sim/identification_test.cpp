/*
 * Checks how the link core identifies simulated units. One test runs four default units through a
 * 20 ms identification and expects each to be connected with its own number and model text. A
 * parameterised table maps unit options to the connection, the upgrade request and the log line
 * the host must produce. A raw wire test checks that the identify query is still found among
 * noise. Options go through ApplyUnitOption, and LinkedUnits runs the host link against the units
 * for a span of simulated time.
 */
#include <gtest/gtest.h>

#include "link/identification.h"
#include "sim/sim_options.h"
#include "sim_test_util.h"

namespace ravel::testing {
namespace {

// Applies the options in order. Any option that ApplyUnitOption rejects fails the test and names
// that option, but the configuration is still returned, so the case runs on.
SimUnitConfig With(const std::vector<std::string_view>& options) {
  SimUnitConfig c;
  for (const auto o : options) EXPECT_EQ(ApplyUnitOption(c, o), std::nullopt) << o;
  return c;
}

TEST(SimIdentification, HostAcceptsEveryDefaultUnitWithTheShippedVersionRequired) {
  std::vector<SimUnitConfig> configs(4);
  // Unit numbers start at 1, so channel i must report unit number i + 1 below.
  for (std::size_t i = 0; i < configs.size(); ++i) configs[i].unitNumber = static_cast<std::uint8_t>(i + 1);
  LinkedUnits g(configs);
  // Requiring the shipped version means each default unit's version matches, so none is turned
  // away or sent to the upgrade.
  g.link.RequiredVersion = VersionOf(kShippedFirmwareVersion);
  for (std::size_t i = 0; i < configs.size(); ++i) ASSERT_TRUE(SendIdentifyQuery(g.link, UnitIndex(i)));
  g.Run(20ms);

  for (std::size_t i = 0; i < configs.size(); ++i) {
    const TUnitChannel& ch = g.link.channel(UnitIndex(i));
    EXPECT_TRUE(ch.UnitConnected) << i;
    EXPECT_EQ(ch.UnitNumber, i + 1);
    EXPECT_EQ(IdentificationText(ch), "Ravel300RX " + std::string(kShippedFirmwareVersion));
  }
  EXPECT_EQ(g.link.FoundCount, 4);
  EXPECT_EQ(g.console.infoPanel, "Ravel300RX " + std::string(kShippedFirmwareVersion));
}

// What the host makes of units that report another model, an old version or the loader.
struct VerdictCase {
  const char* name;
  std::vector<std::string_view> options;
  bool connected;
  bool upgrade;
  const char* memo;  // the unit's log line, empty for none
};

class SimIdentificationVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(SimIdentificationVerdict, HostJudgesTheReplyAsThePartsSay) {
  const VerdictCase& c = GetParam();
  LinkedUnits g({With(c.options)});
  g.link.RequiredVersion = VersionOf(kShippedFirmwareVersion);
  bool upgrade = false;
  // The link's upgrade hook only records that it was called. The flag stays false unless the host
  // asks for an upgrade during the run.
  g.link.StartFirmwareUpgrade = [&](UnitIndex) { upgrade = true; };
  ASSERT_TRUE(SendIdentifyQuery(g.link, UnitIndex(0)));
  g.Run(20ms);

  EXPECT_EQ(g.link.channel(UnitIndex(0)).UnitConnected, c.connected);
  EXPECT_EQ(upgrade, c.upgrade);
  const std::string memo = g.console.MemoText();
  // An empty memo means the log must be wholly empty. Otherwise the expected text only has to
  // appear somewhere in the log.
  if (*c.memo) {
    EXPECT_NE(memo.find(c.memo), std::string::npos) << memo;
  } else {
    EXPECT_EQ(memo, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Units, SimIdentificationVerdict,
    ::testing::Values(VerdictCase{"Default", {}, true, false, "找到设备：Ravel300RX "},
                      VerdictCase{"OldFirmware", {"old-firmware"}, false, true, ""},
                      VerdictCase{"NewerFirmware", {"version=V9.99"}, true, false, "V9.99!"},
                      VerdictCase{"Loader", {"loader"}, false, true, ""},
                      VerdictCase{"WrongModel", {"model=Ravel300UX"}, false, false, "未找到设备!"},
                      VerdictCase{"GarbageAndFragments", {"garbage", "fragments"}, true, false, "找到设备："}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimIdentification, QueryIsRecognisedWithTrailerAndNoiseAroundIt) {
  UnitWire w;
  Bytes stream = {0xFF, 0x12, 0xC0, 0xC0};  // noise, then a doubled delimiter before the query
  // The query goes in from its second byte on, so the delimiters above open its frame in place of
  // its own first byte.
  stream.insert(stream.end(), kIdentifyQuery.begin() + 1, kIdentifyQuery.end());
  const auto packets = w.Send(stream);
  ASSERT_EQ(packets.size(), 1u);
  // Exactly one frame comes back, and it must parse as an identify reply from unit 1, the default
  // unit number.
  const auto reply = ReadIdentifyReply(packets[0]);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->unitNumber, 1);
  EXPECT_EQ(std::string(reply->version.c_str()), kShippedFirmwareVersion);  // the search runs into the terminator
}

}  // namespace
}  // namespace ravel::testing
