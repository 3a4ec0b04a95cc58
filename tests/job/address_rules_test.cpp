/*
 * Checks read-range rounding per family, the dialog texts that feed it, and the bin-file offset.
 * RoundReadRange starts from the previous range, so fields the mode does not set carry over, and
 * ReadRangeMessage is empty only for status Ok. ReadRangeFromDialog parses hex texts into the same
 * results and throws ConversionError on bad ones.
 */
#include <gtest/gtest.h>

#include "base/edit_integer.h"
#include "job/address_rules.h"

namespace ravel {
namespace {

// 0x81 and 0x02 are the codes the series table gives RA2E1 Group and RH850/F1L.
constexpr std::uint8_t kRa = 0x81;
constexpr std::uint8_t kRh850 = 0x02;

TEST(ReadRange, RoundingPerFamily) {
  struct Case {
    const char* what;
    std::uint8_t family;
    ReadMode mode;
    std::uint32_t start, end, spin;
    ReadRange expected;
    ReadRangeStatus status;
  };
  const ReadRange before{0x11110000, 0x2222FFFF, 256};
  // RA rounds to 16-byte grains and RH850 to 256: start 0x1234 goes down to 0x1230 or 0x1200, end
  // 0x1250 goes up to 0x125F or 0x12FF, and the length is end - start + 1. A given RH850 length
  // goes to the next multiple of 256 above it, 1024 to 1280 and 1000 to 1024, while RA keeps 1000.
  // Lengths of 0 and 0xFFFF are first pulled into range, giving 16 and 4352.
  const Case cases[] = {
      {"RA start and end", kRa, ReadMode::StartAndEnd, 0x1234, 0x1250, 0, {0x1230, 0x125F, 0x30}, ReadRangeStatus::Ok},
      {"RH850 start and end", kRh850, ReadMode::StartAndEnd, 0x1234, 0x1250, 0, {0x1200, 0x12FF, 0x100},
       ReadRangeStatus::Ok},
      {"one RA grain", kRa, ReadMode::StartAndEnd, 0x1237, 0x1237, 0, {0x1230, 0x123F, 0x10}, ReadRangeStatus::Ok},
      {"RH850 length 1024 -> 1280", kRh850, ReadMode::StartAndLength, 0x12FF, 0, 1024,
       {0x1200, before.ReadEndAddress, 1280}, ReadRangeStatus::Ok},
      {"RH850 length 1000 -> 1024", kRh850, ReadMode::StartAndLength, 0x12FF, 0, 1000,
       {0x1200, before.ReadEndAddress, 1024}, ReadRangeStatus::Ok},
      {"RA length as given", kRa, ReadMode::StartAndLength, 0x12FF, 0, 1000, {0x12F0, before.ReadEndAddress, 1000},
       ReadRangeStatus::Ok},
      {"spin below its range", kRa, ReadMode::StartAndLength, 0, 0, 0, {0, before.ReadEndAddress, 16},
       ReadRangeStatus::Ok},
      {"spin above its range", kRh850, ReadMode::StartAndLength, 0, 0, 0xFFFF, {0, before.ReadEndAddress, 4352},
       ReadRangeStatus::Ok},
      {"64 KB does not wrap to 0", kRh850, ReadMode::StartAndEnd, 0, 0xFFFF, 0, {0, 0xFEFF, 0xFF00},
       ReadRangeStatus::Shortened},
      {"whole address space", kRa, ReadMode::StartAndEnd, 0x100, 0xFFFFFFFF, 0, {0x100, 0x100EF, 0xFFF0},
       ReadRangeStatus::Shortened},
      {"end below start", kRa, ReadMode::StartAndEnd, 0x2000, 0x1FFF, 0, before, ReadRangeStatus::EndBelowStart},
      {"end in the start's grain", kRh850, ReadMode::StartAndEnd, 0x12FF, 0x1200, 0, {0x1200, 0x12FF, 0x100},
       ReadRangeStatus::Ok},
  };
  // Lengths above 0xFFFF are cut to whole grains, both with status Shortened: RH850 0..0xFFFF
  // gives 0xFF00 and end 0xFEFF, and RA from 0x100 gives 0xFFF0 and end 0x100EF. Rounding comes
  // before the end check, so 0x12FF..0x1200 passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadRangeResult r = RoundReadRange(before, c.family, c.mode, c.start, c.end, c.spin);
    EXPECT_EQ(r.range, c.expected);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(ReadRangeMessage(r).empty(), c.status == ReadRangeStatus::Ok);
  }
}

TEST(ReadRange, FromDialogTexts) {
  const ReadRange before{0, 0, 256};
  const auto r = ReadRangeFromDialog(before, kRa, ReadMode::StartAndEnd, " 0x00001234", " 0x00001250", 1024);
  EXPECT_EQ(r.range, (ReadRange{0x1230, 0x125F, 0x30}));

  const auto m = ReadRangeFromDialog(before, kRh850, ReadMode::StartAndLength, "$12FF", "not read", 1024);
  EXPECT_EQ(m.range, (ReadRange{0x1200, 0, 1280})) << "the end edit is hidden in this mode";

  // Bad or empty start text throws instead of returning a status.
  EXPECT_THROW((void)ReadRangeFromDialog(before, kRa, ReadMode::StartAndEnd, "0x1000", "12G", 16), ConversionError);
  EXPECT_THROW((void)ReadRangeFromDialog(before, kRa, ReadMode::StartAndLength, "", "0", 16), ConversionError);
}

TEST(BinOffset, DialogAndPlacement) {
  TChipRecord chip;
  chip.MainRange = {0, 0x7FFFF};
  chip.BinOffset = 0x4000;
  EXPECT_EQ(ShowBinOffsetDialog(chip), "0x00000000");
  EXPECT_EQ(chip.BinOffset, 0u);

  AcceptBinOffset(chip, "0x1008");
  EXPECT_EQ(chip.BinOffset, 0x1008u);
  AcceptBinOffset(chip, "$2000");
  EXPECT_EQ(chip.BinOffset, 0x2000u);
  EXPECT_THROW(AcceptBinOffset(chip, "0x10000000 0"), ConversionError);
  EXPECT_EQ(chip.BinOffset, 0x2000u) << "a bad edit keeps the old offset";

  // A 0x400-byte file at 0x1008 lies at 0x1000..0x13FF, and its block says so.
  EXPECT_EQ(BinBufferIndex(0x1008), 0x1000u);
  // The second argument is the last byte's distance from the rounded start, so 0 covers one byte.
  EXPECT_EQ(BinMainBlock(0x1008, 0x3FF), (AddressRange{0x1000, 0x13FF}));
  EXPECT_EQ(BinMainBlock(0x2000, 0), (AddressRange{0x2000, 0x2000}));
}

}  // namespace
}  // namespace ravel
