/*
 * These tests cover how the link reads a unit's identification reply and decides to accept it,
 * start a firmware upgrade, or reject it. IdentReply builds replies in the layout its comment
 * gives. Each LinkBench sets StartFirmwareUpgrade to a hook that records the unit index, so an
 * upgrade verdict shows up as a recorded index rather than a connected unit. Deliver feeds a
 * framed reply to one unit index, and the console keeps memo lines, the info panel and gauges for
 * checking. Console names count from C1, so unit index 1 appears as C2.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "link/identification.h"
#include "link_test_util.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::UnitFrame;

// An identification reply: A3 A5 35, the unit number at 4, L at 6..7, the text and its
// terminator from 28. `declared` overrides L.
Bytes IdentReply(std::string_view text, std::uint8_t unitNumber = 7, int declared = -1) {
  // Bytes before the text start at zero. L is written low byte first at 6 and 7.
  Bytes p(kOffsetIdentifyText, 0);
  p[0] = 0xA3;
  p[1] = 0xA5;
  p[2] = 0x35;
  p[kOffsetUnitNumber] = unitNumber;
  // With declared at -1 the text length is used. A declared value is cast to 16 bits, and 0xFFFF
  // is the largest the rows use.
  const auto l = static_cast<std::uint16_t>(declared < 0 ? text.size() : static_cast<std::size_t>(declared));
  p[6] = static_cast<std::uint8_t>(l);
  p[7] = static_cast<std::uint8_t>(l >> 8);
  p.insert(p.end(), text.begin(), text.end());
  // The terminator follows the text and is not counted in L.
  p.push_back(0);
  return p;
}

Bytes Truncated(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

FirmwareVersion Version(std::string_view v) {
  FirmwareVersion r{};
  // A shorter string leaves the rest zero, and a longer one is cut to the array's size.
  std::memcpy(r.data(), v.data(), std::min(v.size(), r.size()));
  return r;
}

class IdentifyTest : public ::testing::Test {
 protected:
  IdentifyTest() {
    bench.link.StartFirmwareUpgrade = [this](UnitIndex u) { upgrades.push_back(u.value()); };
  }
  testing::LinkBench bench;
  std::vector<std::size_t> upgrades;
};

// The name prefix must match exactly, case included. With an empty required version, any accepted
// name is accepted. Versions compare character by character, and one that stops where the required
// one goes on counts as lower. Text without a version is accepted. "Selkor200XXX" always goes to
// upgrade, while "Selkor200XX" is rejected.
TEST_F(IdentifyTest, AcceptUpgradeRejectMatrix) {
  enum V { Accept, Upgrade, Reject };
  struct Case {
    const char* text;
    const char* required;
    V verdict;
  } cases[] = {
      {"Ravel300R V1.05,", "", Accept},
      {"Ravel300R V1.05", "V1.10", Upgrade},
      {"Ravel300R V1.10", "V1.10", Accept},
      {"Ravel300R V1.10,2026-01-01", "V1.10", Accept},
      {"Ravel300R V1.20 build 7", "V1.10", Accept},
      {"Ravel300R V0.99", "V1.10", Upgrade},
      {"Ravel300R V1.0", "V1.05", Upgrade},  // a version that stops where the required one goes on is lower
      {"Ravel300R V1.0,", "V1.05", Upgrade},
      {"Ravel300R V1.0 x", "V1.05", Upgrade},
      {"Ravel300R V1,", "V1.05", Upgrade},
      {"Ravel300R V1.05,", "V1.05", Accept},
      {"Ravel300R V1.10,", "V1.05", Accept},
      {"Ravel300R", "V1.10", Accept},       // no version to compare
      {"Ravel300R-8 V2.00", "V1.10", Accept},
      {"Ravel300U V1.05", "", Reject},
      {"Ravel300U V1.05", "V1.10", Reject},
      {"ravel300R V1.05", "", Reject},
      {"XRavel300R V1.05", "", Reject},
      {"Selkor200XXX V1.00", "", Upgrade},
      {"Selkor200XXX V1.00", "V1.10", Upgrade},
      {"Selkor200XX", "", Reject},
      {"Ravel300R\x01 V1.05", "V1.10", Upgrade},  // the version search looks past the terminator
  };
  for (const auto& c : cases) {
    // A fresh bench per row keeps FoundCount, the console and the upgrade list from carrying over
    // between rows.
    testing::LinkBench b;
    std::vector<std::size_t> up;
    b.link.StartFirmwareUpgrade = [&](UnitIndex u) { up.push_back(u.value()); };
    b.link.RequiredVersion = Version(c.required);
    b.Deliver(1, UnitFrame(IdentReply(c.text)));
    const TUnitChannel& ch = b.Unit(1);
    const std::string where = std::string(c.text) + " / " + c.required;
    // Accept connects and counts the unit, Upgrade only calls the hook, and Reject does neither.
    EXPECT_EQ(ch.UnitConnected, c.verdict == Accept) << where;
    EXPECT_EQ(up, c.verdict == Upgrade ? std::vector<std::size_t>{1} : std::vector<std::size_t>{}) << where;
    EXPECT_EQ(b.link.FoundCount, c.verdict == Accept ? 1 : 0) << where;
    switch (c.verdict) {
      case Accept:
        // The accepted memo line repeats the kept text. An upgrade writes no memo line. A
        // rejection writes a memo line and sets the info panel.
        EXPECT_EQ(b.console.MemoText(), "> 10:00:00 C2 : 找到设备：" + std::string(IdentificationText(ch)) + "!\n");
        break;
      case Upgrade:
        EXPECT_TRUE(b.console.memo.empty()) << where;
        break;
      case Reject:
        EXPECT_EQ(b.console.MemoText(), "> 10:00:00 C2 : 未找到设备!\n") << where;
        EXPECT_EQ(b.console.infoPanel, "未找到设备！") << where;
        break;
    }
  }
}

// The version is the word starting with V after a space, cut to 8 characters: "V12345678901"
// becomes "V1234567". Text stops at the 0x81 byte, but the version search goes past it to "V2". A
// declared length of 3 keeps "Rave", where no version is found. 0xFFFF stops at the terminator. A
// declared 0, or a packet of 27 bytes that ends before the text offset, is not read.
TEST(ReadIdentifyReply, TextAndVersionAsTheChecksSeeThem) {
  struct Case {
    Bytes packet;
    bool read;
    const char* text;
    const char* version;
  } cases[] = {
      {IdentReply("Ravel300R V1.05,"), true, "Ravel300R V1.05,", "V1.05"},
      {IdentReply("Ravel300R V1.05 rest"), true, "Ravel300R V1.05 rest", "V1.05"},
      {IdentReply("Ravel300R V12345678901"), true, "Ravel300R V12345678901", "V1234567"},
      {IdentReply("Ravel300R Version"), true, "Ravel300R Version", "Version"},
      {IdentReply("Ravel300RV1.05"), true, "Ravel300RV1.05", ""},
      {IdentReply("Ravel300R \x81V1.05 V2"), true, "Ravel300R ", "V2"},
      {IdentReply("Ravel300R V1.05", 7, 3), true, "Rave", ""},
      {IdentReply("Ravel300R V1.05", 7, 0xFFFF), true, "Ravel300R V1.05", "V1.05"},
      {IdentReply("Ravel300R V1.05", 7, 0), false, "", ""},
      {Truncated(IdentReply(""), 27), false, "", ""},
  };
  for (const auto& c : cases) {
    const auto r = ReadIdentifyReply(c.packet);
    ASSERT_EQ(r.has_value(), c.read) << c.text;
    if (!r) continue;
    EXPECT_EQ(r->text, c.text);
    // The version may carry the terminator that follows it; compare what is printable.
    EXPECT_EQ(std::string(r->version.c_str()), c.version) << c.text;
    EXPECT_EQ(r->unitNumber, 7);
  }
  Bytes badTag = IdentReply("Ravel300R V1.05");
  // A wrong third tag byte makes the reply unreadable.
  badTag[2] = 0x36;
  EXPECT_FALSE(ReadIdentifyReply(badTag).has_value());
}

TEST(VersionIsLower, ComparesOverTheUnitVersionsLength) {
  EXPECT_TRUE(VersionIsLower("V1.05", Version("V1.10")));
  EXPECT_FALSE(VersionIsLower("V1.10", Version("V1.10")));
  // "V1.2" is not lower than "V1.10" because '2' exceeds '1' at the fourth character. An empty
  // version on either side is never lower.
  EXPECT_FALSE(VersionIsLower("V1.2", Version("V1.10")));
  EXPECT_FALSE(VersionIsLower("V1.05", Version("")));
  EXPECT_FALSE(VersionIsLower("", Version("V9.99")));
  EXPECT_TRUE(VersionIsLower(std::string_view("V1.0\0", 5), Version("V1.05")));
  EXPECT_TRUE(VersionIsLower("V1.0", Version("V1.05")));
  EXPECT_FALSE(VersionIsLower("V1.05", Version("V1.05")));
}

TEST_F(IdentifyTest, AcceptingSetsTheUnitUpAndRoutesLaterFramesToDispatch) {
  // The stage and watchdog are set beforehand so the test can see acceptance reset them to Idle
  // and 1000.
  bench.Unit(0).UnitStage = Stage::ReadMain;
  bench.Unit(0).Watchdog = 300;
  bench.Deliver(0, UnitFrame(IdentReply("Ravel300R V1.05, SN 0042", 0x0C)));
  const TUnitChannel& ch = bench.Unit(0);
  EXPECT_TRUE(ch.UnitConnected);
  EXPECT_EQ(ch.UnitNumber, 0x0C);
  // The unit number goes into the link's table at the unit's index; entry 1 is not changed by this
  // reply.
  EXPECT_EQ(bench.link.UnitNumbers.entries[0], 0x0C);
  EXPECT_EQ(bench.link.UnitNumbers.entries[1], 1);
  EXPECT_EQ(ch.UnitStage, Stage::Idle);
  EXPECT_EQ(ch.Watchdog, 1000);
  EXPECT_EQ(IdentificationText(ch), "Ravel300R V1.05, SN 0042");
  EXPECT_EQ(bench.console.infoPanel, "Ravel300R V1.05, SN 0042");

  // Only C1 shows its text in the panel.
  bench.console.infoPanel = "Searching Devices............";
  // Unit index 4 is C5, not C1, so the panel is unchanged while FoundCount still counts it.
  bench.Deliver(4, UnitFrame(IdentReply("Ravel300R V1.05", 3)));
  EXPECT_EQ(bench.console.infoPanel, "Searching Devices............");
  EXPECT_EQ(bench.link.FoundCount, 2);

  // Later frames are replies, not identifications: one that reaches an idle unit (a reply
  // after a time-out) is ignored and leaves its red gauge red.
  bench.console.memo.clear();
  bench.link.SetGaugeColour(UnitIndex(0), GaugeColour::Red);
  bench.Deliver(0, UnitFrame(testing::StatusReply(0x31)));
  EXPECT_TRUE(bench.console.memo.empty());
  EXPECT_EQ(bench.console.gauges[0].colour, GaugeColour::Red);
  EXPECT_EQ(bench.link.FoundCount, 2);

  // ResetSearch clears the found count and the unit-number table, so a new search starts empty.
  bench.link.ResetSearch();
  EXPECT_EQ(bench.link.FoundCount, 0);
  EXPECT_EQ(bench.link.UnitNumbers.entries[0], 0);
}

TEST_F(IdentifyTest, KeptTextIsBoundedTo127Characters) {
  // Of the 316-character text only the first 127 characters are kept.
  const std::string longText = "Ravel300R V1.05 " + std::string(300, 'x');
  bench.Deliver(2, UnitFrame(IdentReply(longText)));
  ASSERT_TRUE(bench.Unit(2).UnitConnected);
  EXPECT_EQ(IdentificationText(bench.Unit(2)), longText.substr(0, 127));
}

TEST_F(IdentifyTest, FramesThatAreNotRepliesAreHandledOrIgnored) {
  // A stage report is handled even on an unidentified unit: its gauge moves to 5 and a memo line
  // is written.
  bench.Deliver(3, UnitFrame(testing::StageReport(0x10, 0, 0, 0)));
  EXPECT_EQ(bench.console.gauges[3].position, 5);
  EXPECT_EQ(bench.console.MemoText(), "> 10:00:00 C4 : Initial Programming Interface ....\n");

  bench.console.memo.clear();
  Bytes noise = IdentReply("Ravel300R V1.05");
  // A reply with the noise code first, a frame with a bad escape, and a frame too short to decode
  // are all dropped silently. None of them writes the not-found memo line.
  noise[0] = kSearchNoiseCode;
  bench.Deliver(3, UnitFrame(noise));
  bench.Deliver(3, testing::Hex("C0 A3 A5 35 DB 00 C0"));
  bench.Deliver(3, testing::Hex("C0 A3 A5 35 C0"));
  EXPECT_TRUE(bench.console.memo.empty());
  EXPECT_FALSE(bench.Unit(3).UnitConnected);
  EXPECT_TRUE(upgrades.empty());
}

TEST_F(IdentifyTest, MalformedRepliesAreRejected) {
  Bytes badTag = IdentReply("Ravel300R V1.05");
  badTag[1] = 0x00;
  // A wrong second tag byte, a declared length of 0, and a reply cut to 20 bytes are each reported
  // as not found on C7.
  for (const Bytes& reply : {badTag, IdentReply("Ravel300R V1.05", 7, 0),
                             Truncated(IdentReply("Ravel300R V1.05"), 20)}) {
    bench.console.memo.clear();
    bench.Deliver(6, UnitFrame(reply));
    EXPECT_FALSE(bench.Unit(6).UnitConnected);
    EXPECT_EQ(bench.console.MemoText(), "> 10:00:00 C7 : 未找到设备!\n");
  }
}

TEST_F(IdentifyTest, QueryBytesGoToTheUnitsOpenPort) {
  EXPECT_TRUE(SendIdentifyQuery(bench.link, UnitIndex(5)));
  ASSERT_EQ(bench.ports[5].written.size(), 1u);
  // The query is the packet A3 A5 35 framed with C0 delimiters and the five-FF trailer. With the
  // unit's port closed, SendIdentifyQuery returns false.
  EXPECT_EQ(testing::ToHex(bench.ports[5].written[0]), "C0 A3 A5 35 C0 FF FF FF FF FF");
  bench.ports[6].open = false;
  EXPECT_FALSE(SendIdentifyQuery(bench.link, UnitIndex(6)));
}

}  // namespace
}  // namespace ravel
