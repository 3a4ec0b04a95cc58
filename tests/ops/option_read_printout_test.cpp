/*
 * Checks PrintOptionReadResult, which formats an option-read reply in the way chosen by
 * ChipFamily, and for RA families also by InterfaceCtrl and ChipCtrl. MakeReply builds a decoded
 * reply with 8 header bytes, the payload and 2 trailing bytes, so payload byte P sits at reply[8 +
 * P]. Print clears the memo and passes the unit index. The fake clock supplies the 10:00:00
 * timestamp in each header line.
 */
#include "ops/option_read_printout.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_clock.h"
#include "recording_console.h"

namespace ravel {
namespace {

class OptionReadPrintoutTest : public ::testing::Test {
 protected:
  // A decoded reply whose payload byte P holds `payload(P)`.
  template <class F>
  void MakeReply(std::size_t payloadSize, F payload) {
    // Header and trailing bytes stay zero; only the payload is set.
    reply.assign(8 + payloadSize + 2, 0);
    for (std::size_t p = 0; p < payloadSize; ++p) reply[8 + p] = payload(p);
  }
  std::string Print(std::size_t unit = 1) {
    console.memo.clear();
    PrintOptionReadResult(job, reply, UnitIndex(unit), console, clock);
    return console.MemoText();
  }

  Job job;
  std::vector<std::uint8_t> reply;
  testing::RecordingConsole console;
  testing::FakeClock clock;
};

TEST_F(OptionReadPrintoutTest, Rh850) {
  job.settings.ChipFamily = 0x10;
  job.settings.OptionRows = 6;
  job.chip.IdCodeLength = 16;
  // Byte 0 is the security byte, option words lie little-endian at 32..63 and ID bytes 0..31 at
  // 128..159. Everything else is 0xEE, so a read from a wrong offset shows.
  MakeReply(512, [](std::size_t p) -> std::uint8_t {
    if (p == 0) return 0x7F;
    if (p >= 32 && p < 64) {  // option word k = 0xA0B0C000 + k
      const std::size_t k = (p - 32) / 4;
      const std::uint32_t w = 0xA0B0C000 + static_cast<std::uint32_t>(k);
      return static_cast<std::uint8_t>(w >> (8 * ((p - 32) % 4)));
    }
    if (p >= 128 && p < 160) return static_cast<std::uint8_t>(p - 128);
    return 0xEE;
  });
  // Unit 1 prints as C2. OptionRows = 6 gives two option rows, and IdCodeLength = 16 gives sixteen
  // ID bytes.
  EXPECT_EQ(Print(),
            "> 10:00:00 C2 : Read Chip Config Option Data as Below: \n"
            "    Chip Security Setting is : 0x7F.\n"
            "\n"
            "    Option Byte 00-03 : 0xA0B0C000 0xA0B0C001 0xA0B0C002 0xA0B0C003 \n"
            "    Option Byte 04-07 : 0xA0B0C004 0xA0B0C005 \n"
            "    Chip ID Code is : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n");
}

TEST_F(OptionReadPrintoutTest, RaGroup1ByInterfaceAndControlWord) {
  job.settings.ChipFamily = 0x81;
  // Every payload byte equals its offset, so printed values reveal where they were read.
  MakeReply(64, [](std::size_t p) { return static_cast<std::uint8_t>(p); });
  const std::string awsc = "     AWSC Setting is : 0x0B0A0908,AWS Setting is : 0x13121110 \n";
  const std::string groups = "    Chip ID Code is : 18 19 1A 1B 20 21 22 23 28 29 2A 2B 30 31 32 33\n";
  struct Case {
    std::uint8_t interfaceCtrl;
    std::uint8_t chipCtrl;
    std::string lines;
  };
  // InterfaceCtrl 0x05 reads AWSC at 8..11, AWS at 16..19 and the ID from four-byte groups at 24,
  // 32, 40 and 48. With 0x04, the control word gives AWSC plus 14 ID bytes from 0. Without it,
  // 0x04 gives AWS at 0..3 and the ID from 8..23.
  const Case cases[] = {
      {0x05, 0x01, awsc + groups},
      {0x05, 0x00, "     AWS Setting is : 0x13121110 \n" + groups},
      {0x04, 0x01, awsc + "    Chip ID Code is : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D\n"},
      {0x04, 0x00,
       "     AWS Setting is : 0x03020100 \n"
       "    Chip ID Code is : 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17\n"},
  };
  for (const Case& c : cases) {
    job.settings.InterfaceCtrl = c.interfaceCtrl;
    job.settings.ChipCtrl = c.chipCtrl;
    EXPECT_EQ(Print(), "> 10:00:00 C2 : Read Chip Config/Option Data as Below: \n\n" + c.lines)
        << int{c.interfaceCtrl} << "/" << int{c.chipCtrl};
  }
}

TEST_F(OptionReadPrintoutTest, RaGroup2) {
  job.settings.ChipFamily = 0x90;
  MakeReply(64, [](std::size_t p) { return static_cast<std::uint8_t>(p); });
  // Group 2 prints the ID from 0..15 first, then AWS from 20..23.
  EXPECT_EQ(Print(),
            "> 10:00:00 C2 : Read Chip Config/Option Data as Below: \n"
            "\n"
            "    Chip ID Code is : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
            "     AWS Setting is : 0x17161514 \n");
}

TEST_F(OptionReadPrintoutTest, Ra6m4ClassImageAddressesInLowerCase) {
  job.settings.ChipFamily = 0xA4;
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  // Bytes 0..63 equal their offset. From 64 on, each 16-byte row holds 0xA0 plus its row number,
  // so each dump line names its row.
  MakeReply(576, [](std::size_t p) { return static_cast<std::uint8_t>(p < 64 ? p : 0xA0 + (p - 64) / 16); });
  const std::string text = Print(2);
  // Lines: a blank, a header, two config rows, a header, then 32 option rows covering the 512
  // bytes from 0x0100A100 to 0x0100A2FF.
  ASSERT_EQ(console.memo.size(), 37u);
  EXPECT_EQ(console.memo[0], "");
  // Unit 2 prints as C3 and Chip 2.
  EXPECT_EQ(console.memo[1], "> 10:00:00 C3 : Read Chip 2 Config Data Buffer as Below: ");
  EXPECT_EQ(console.memo[2], "  >  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(console.memo[3], "  >  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F");
  EXPECT_EQ(console.memo[4], "> 10:00:00 C3 : Read Chip 2 Option Data Buffer as Below: ");
  // Each option row starts with its address in lower-case hex counted from OptionRange.start, and
  // holds 16 bytes taken from payload offset 64 on.
  EXPECT_EQ(console.memo[5], "  0x0100a100:  A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0 A0");
  EXPECT_EQ(console.memo[6].substr(0, 17), "  0x0100a110:  A1");
  EXPECT_EQ(console.memo[36], "  0x0100a2f0:  BF BF BF BF BF BF BF BF BF BF BF BF BF BF BF BF");
}

TEST_F(OptionReadPrintoutTest, FamilyBoundariesChooseThePrintout) {
  MakeReply(576, [](std::size_t p) { return static_cast<std::uint8_t>(p); });
  job.settings.OptionRows = 4;
  job.settings.InterfaceCtrl = 0x04;
  job.settings.ChipCtrl = 0;
  const std::string rh850 = "> 10:00:00 C2 : Read Chip Config Option Data as Below: ";
  const std::string ra = "> 10:00:00 C2 : Read Chip Config/Option Data as Below: ";
  const std::string group1 = "     AWS Setting is : 0x03020100 ";
  const std::string first16 = " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
  const std::string group2 = "    Chip ID Code is :" + first16;
  struct Case {
    std::uint8_t family;
    std::string first, second, third;
  };
  // The boundaries: 0x7F is the last Rh850 family, 0x80..0x87 is group 1, 0x88..0x9F is group 2,
  // and 0xA0 gives the buffer dump, which opens with a blank line. Under these settings group 1's
  // third line is AWS from bytes 0..3.
  const Case cases[] = {
      {0x7F, rh850, "    Chip Security Setting is : 0x00.", ""},
      {0x80, ra, "", group1},
      {0x87, ra, "", group1},
      {0x88, ra, "", group2},
      {0x9F, ra, "", group2},
      {0xA0, "", "> 10:00:00 C2 : Read Chip 1 Config Data Buffer as Below: ", "  > " + first16},
  };
  for (const Case& c : cases) {
    job.settings.ChipFamily = c.family;
    (void)Print();
    ASSERT_GE(console.memo.size(), 3u) << int{c.family};
    EXPECT_EQ(console.memo[0], c.first) << int{c.family};
    EXPECT_EQ(console.memo[1], c.second) << int{c.family};
    EXPECT_EQ(console.memo[2], c.third) << int{c.family};
  }
}

TEST_F(OptionReadPrintoutTest, AShortReplyPrintsZerosAndReadsNothingPastIt) {
  job.settings.ChipFamily = 0xA4;
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  MakeReply(1, [](std::size_t) { return std::uint8_t{0x55}; });
  // Nine bytes leave only payload byte 0 and no trailing bytes. Everything past the reply must
  // print as 00.
  reply.resize(9);
  (void)Print();
  EXPECT_EQ(console.memo[2], "  >  55 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(console.memo[36], "  0x0100a2f0:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace ravel
