// The table-driven checksums and the byte sum against their plain definitions, at every
// alignment and length around the eight- and sixteen-byte steps.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "object_file_fixture.h"
#include "job/checksums.h"

namespace ravel {
namespace {

// MSB-first CRC-32 over 0x04C11DB7, computed bit by bit, with no reflection and no final
// inversion; the default start makes it CRC-32/MPEG-2.
std::uint32_t Crc32MsbByBits(const std::uint8_t* p, std::size_t n, std::uint32_t c = 0xFFFFFFFF) {
  for (std::size_t i = 0; i < n; ++i) {
    c ^= std::uint32_t{p[i]} << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  }
  return c;
}

// Reflected CRC-32 over 0xEDB88320, leaving the start value and final inversion to the caller:
// eight shifts on the low byte of c xor data, then merged with c >> 8.
std::uint32_t Crc32ReflectedByBits(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t x = (c ^ p[i]) & 0xFF;
    for (int k = 0; k < 8; ++k) x = (x & 1u) ? (x >> 1) ^ 0xEDB88320u : x >> 1;
    c = x ^ (c >> 8);
  }
  return c;
}

// One shift per byte, xoring in 0x4A12 when the shifted-out bit was set, with the data going into
// the low byte.
std::uint16_t PacketCrc16ByBytes(const std::uint8_t* p, std::size_t n) {
  std::uint16_t c = 0;
  for (std::size_t i = 0; i < n; ++i) c = static_cast<std::uint16_t>(p[i] ^ (c >> 1) ^ ((c & 1u) ? 0x4A12u : 0u));
  return c;
}

TEST(ChecksumTables, AgreeWithTheDefinitionsAtEveryAlignment) {
  // A fixed seed makes any failing first+length reproducible.
  std::mt19937 rng(9);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  for (std::uint32_t first = 0; first < 8; ++first) {
    for (std::uint32_t length = 1; length <= 40; ++length) {
      // Ranges take an inclusive last index, so length 1 gives last == first.
      const std::uint32_t last = first + length - 1;
      const std::uint8_t* p = bytes.data() + first;
      ASSERT_EQ(CalcCrc32Range(bytes, first, last), Crc32MsbByBits(p, length)) << first << "+" << length;
      ASSERT_EQ(PacketCrc16(bytes, first, last), PacketCrc16ByBytes(p, length)) << first << "+" << length;
      ASSERT_EQ(Crc32ReflectedUpdate(0x12345678, p, length), Crc32ReflectedByBits(0x12345678, p, length))
          << first << "+" << length;
      // Starting below 2^32 forces a wrap, since up to 40 bytes can add as much as 10200.
      std::uint32_t sum = 0xFFFFFF00;
      for (std::uint32_t i = 0; i < length; ++i) sum += p[i];
      ASSERT_EQ(ByteSum32(p, length, 0xFFFFFF00), sum) << first << "+" << length;
    }
  }
  // Indices 1..size-2 hold size-2 bytes, so last doubles as the reference length.
  const auto last = static_cast<std::uint32_t>(bytes.size() - 2);
  EXPECT_EQ(CalcCrc32Range(bytes, 1, last), Crc32MsbByBits(bytes.data() + 1, last));
  EXPECT_EQ(PacketCrc16(bytes, 1, last), PacketCrc16ByBytes(bytes.data() + 1, last));
  EXPECT_EQ(PacketCrc16(bytes.data() + 3, 0xFFFF), PacketCrc16ByBytes(bytes.data() + 3, 0xFFFF));

  testing::TempFolder folder;
  const auto file = folder / "random.bin";
  testing::WriteFile(file, bytes);
  // Inverting the reflected CRC started at 0xFFFFFFFF gives the common CRC-32, which FileCrc32
  // must return.
  EXPECT_EQ(FileCrc32(file), ~Crc32ReflectedByBits(0xFFFFFFFF, bytes.data(), bytes.size()));
}

// Each way of the CRC-32s, from below the folding minimum through several 64-byte steps, 16-byte
// tails and odd ends, at every alignment, from a start value the lanes must carry.
TEST(ChecksumTables, BothCrc32WaysAgreeWithTheDefinitions) {
  std::mt19937 rng(10);
  // Eight spare bytes let the 1 MiB length start at each offset 0..7.
  std::vector<std::uint8_t> bytes((1 << 20) + 8);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  // Zero length is included, so each way must hand back its start value.
  const std::size_t lengths[] = {0, 1, 15, 63, 64, 65, 79, 80, 127, 128, 129, 143, 191, 192, 200, 255, 256, 257,
                                 319, 320, 1000, 4093, 1 << 20};
  for (const Crc32Way way : {Crc32Way::Tables, Crc32Way::Folding}) {
    // The check at the end requires Tables, so at least one way is always tested.
    if (!Crc32WayAvailable(way)) continue;
    const int w = static_cast<int>(way);
    for (std::size_t first = 0; first < 8; ++first) {
      for (const std::size_t n : lengths) {
        const std::uint8_t* p = bytes.data() + first;
        ASSERT_EQ(Crc32MsbUpdate(way, 0x01234567, p, n), Crc32MsbByBits(p, n, 0x01234567))
            << w << ": " << first << "+" << n;
        ASSERT_EQ(Crc32ReflectedUpdate(way, 0x89ABCDEF, p, n), Crc32ReflectedByBits(0x89ABCDEF, p, n))
            << w << ": " << first << "+" << n;
      }
    }
  }
  EXPECT_TRUE(Crc32WayAvailable(Crc32Way::Tables));
}

}  // namespace
}  // namespace ravel
