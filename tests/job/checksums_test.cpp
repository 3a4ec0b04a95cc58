/*
 * Pins the checksums to fixed values: CRC-32/MPEG-2, PacketCrc16 and the 16-bit byte sum over
 * short texts, ReverseBits, and the neutral results of bad ranges. It also checks the common
 * CRC-32 of a file, which is 0 for an empty or missing one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "job/checksums.h"

namespace ravel {
namespace {

// A view over the string's own bytes, so the string must outlive it.
ByteView Bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Checksums, CheckValues) {
  const std::string digits = "123456789";
  // Inclusive index: 0..8 covers the nine digits.
  const std::uint32_t last = 8;
  EXPECT_EQ(CalcCrc32Range(Bytes(digits), 0, last), 0x0376E6E7u);
  const std::string abc = "abc";
  EXPECT_EQ(CalcCrc32Range(Bytes(abc), 0, 2), 0x9B73448Cu);
  const std::vector<std::uint8_t> ff(1024, 0xFF);
  EXPECT_EQ(CalcCrc32Range(ff, 0, 1023), 0xD000A3E2u);
  EXPECT_EQ(PacketCrc16(Bytes(digits), 0, last), 0x1D8F);
  EXPECT_EQ(PacketCrc16(Bytes(abc), 0, 2), 0x2543);
  // '1'..'9' are 0x31..0x39, which add to 9 * 0x35 = 0x1DD.
  EXPECT_EQ(ByteSum16(Bytes(digits), 0, last), 0x01DD);
  const std::uint8_t packet[] = {0x8A, 0x52, 0x45, 0x53, 0x54, 0xA8, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(PacketCrc16(packet, 10), 0x02CD);
  EXPECT_EQ(ReverseBits(0x01, 8), 0x80u);
  EXPECT_EQ(ReverseBits(0x00000001, 32), 0x80000000u);
  // Only the low bits of the given count are reversed; higher input bits are dropped.
  EXPECT_EQ(ReverseBits(0xFFFFFF01u, 8), 0x80u);
}

TEST(Checksums, BadRangesGiveTheirNeutralValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(ByteSum16(Bytes(digits), 5, 4), 0);
  EXPECT_EQ(PacketCrc16(Bytes(digits), 5, 4), 0);
  // The CRC-32 gives its start value uninverted, while the 16-bit results give 0.
  EXPECT_EQ(CalcCrc32Range(Bytes(digits), 5, 4), 0xFFFFFFFFu);
  EXPECT_EQ(PacketCrc16(Bytes(digits), 0, 9), 0) << "last index past the buffer";
  // One byte longer than 0x1000000, so only the index limit can reject index 0x1000000.
  std::vector<std::uint8_t> big(0x1000001, 1);
  EXPECT_EQ(ByteSum16(big, 0, 0x1000000), 0) << "index above 0xFFFFFF";
  EXPECT_EQ(ByteSum16(big, 0, 0xFFFFFF), static_cast<std::uint16_t>(0x1000000));
}

TEST(Checksums, FileCrc32MatchesTheCommonCrcAndHonoursItsOptions) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto digits = dir / "ravel_crc_digits.bin";
  const auto empty = dir / "ravel_crc_empty.bin";
  std::ofstream(digits, std::ios::binary) << "123456789";
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_EQ(FileCrc32(digits), 0xCBF43926u);
  EXPECT_EQ(FileCrc32(empty), 0x00000000u);
  // Reflecting input and output of the reflected CRC gives CRC-32/BZIP2 of the same text.
  EXPECT_EQ(CalcFileCrc32(digits, 0xFFFFFFFF, true, true, true), 0xFC891918u);
  EXPECT_EQ(FileCrc32(dir / "ravel_no_such_file.bin"), 0x00000000u);
  std::filesystem::remove(digits);
  std::filesystem::remove(empty);
}

}  // namespace
}  // namespace ravel
