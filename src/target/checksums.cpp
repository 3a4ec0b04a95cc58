/*
 * Computes the checksums used on target data: a 16-bit shift-register CRC and 16- or 32-bit byte
 * sums over inclusive index ranges, an MSB-first table CRC-32 over part of a buffer, and a
 * reflected table CRC-32 over a whole file. The file CRC can reverse each input byte, reverse the
 * 32 output bits and complement the result. All three lookup tables are built at compile time, so
 * nothing needs setting up before the first call.
 */
#include "target/checksums.h"

#include <array>
#include <fstream>

namespace ravel {
namespace {

// Entry i is what i, placed in the top byte, leaves after eight MSB-first shift-and-XOR steps with
// 0x04C11DB7. This lets CalcCrc32Range take in a whole byte with one lookup.
constexpr std::array<std::uint32_t, 256> MakeMsbTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    t[i] = c;
  }
  return t;
}

// LSB-first counterpart of the table above: 0xEDB88320 is 0x04C11DB7 with its 32 bits reversed,
// and Crc32ReflectedUpdate indexes this table by the low byte.
constexpr std::array<std::uint32_t, 256> MakeReflectedTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t x = i;
    for (int k = 0; k < 8; ++k) x = (x & 1u) ? (x >> 1) ^ 0xEDB88320u : (x >> 1);
    t[i] = x;
  }
  return t;
}

constexpr auto kMsbTable = MakeMsbTable();
constexpr auto kReflectedTable = MakeReflectedTable();
// Checks two table entries at compile time, so any change to the generator that alters the table
// breaks the build.
static_assert(kMsbTable[1] == 0x04C11DB7u && kMsbTable[255] == 0xB1F740B4u);

// Maps each byte to its bit-reversed value, e.g. 0x01 to 0x80 and 0x03 to 0xC0.
constexpr std::array<std::uint8_t, 256> MakeByteReverse() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (i & (1u << b)) r |= 1u << (7 - b);
    t[i] = static_cast<std::uint8_t>(r);
  }
  return t;
}
constexpr auto kByteReverse = MakeByteReverse();

// Ranges are inclusive and limited to 24-bit indices. Callers return 0 for a rejected range, which
// a valid range can also produce.
bool Valid16(ByteView bytes, std::uint32_t first, std::uint32_t last) {
  return first <= 0xFFFFFF && last <= 0xFFFFFF && last >= first && last < bytes.size();
}

std::uint16_t Crc16Step(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // The feedback depends on the low bit before the shift. Starting from 0, the bytes 0x01 then
    // 0x00 give 0x0001, then 0x4A12.
    const std::uint16_t feedback = (c & 1u) ? 0x4A12u : 0u;
    c = static_cast<std::uint16_t>(p[i] ^ (c >> 1) ^ feedback);
  }
  return c;
}

}  // namespace

std::uint16_t PacketCrc16(ByteView bytes, std::uint32_t first, std::uint32_t last) {
  if (!Valid16(bytes, first, last)) return 0;
  return Crc16Step(0, bytes.data() + first, static_cast<std::size_t>(last - first) + 1);
}

std::uint16_t PacketCrc16(const std::uint8_t* bytes, std::uint16_t count) {
  return Crc16Step(0, bytes, count);
}

std::uint16_t ByteSum16(ByteView bytes, std::uint32_t first, std::uint32_t last) {
  if (!Valid16(bytes, first, last)) return 0;
  return static_cast<std::uint16_t>(ByteSum32(bytes.data() + first, static_cast<std::size_t>(last - first) + 1));
}

std::uint32_t CalcCrc32Range(ByteView bytes, std::uint32_t first, std::uint32_t last) {
  std::uint32_t c = 0xFFFFFFFFu;
  // A reversed or out-of-bounds range returns the starting value 0xFFFFFFFF unchanged. A valid
  // range also gets no final XOR.
  if (last < first || last >= bytes.size()) return c;
  const std::uint8_t* p = bytes.data();
  // The 64-bit index keeps the test i <= last from wrapping around when last is the largest 32-bit
  // value.
  for (std::uint64_t i = first; i <= last; ++i) c = (c << 8) ^ kMsbTable[(c >> 24) ^ p[i]];
  return c;
}

std::uint32_t Crc32ReflectedUpdate(std::uint32_t c, const std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) c = kReflectedTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c;
}

std::uint32_t CalcFileCrc32(const std::filesystem::path& file, std::uint32_t initial, bool reflectInput,
                            bool reflectOutput, bool finalComplement) {
  std::uint32_t c = initial;
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::array<std::uint8_t, 65536> chunk;
    while (in) {
      in.read(reinterpret_cast<char*>(chunk.data()), chunk.size());
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      // Reversing each byte before the LSB-first update makes the update take that byte's bits
      // MSB-first.
      if (reflectInput)
        for (std::size_t i = 0; i < got; ++i) chunk[i] = kByteReverse[chunk[i]];
      c = Crc32ReflectedUpdate(c, chunk.data(), got);
    }
  }
  // A file that cannot be opened, or an empty one, skips the loop, so the result is `initial` with
  // only these two output steps applied.
  if (reflectOutput) c = ReverseBits(c, 32);
  if (finalComplement) c ^= 0xFFFFFFFFu;
  return c;
}

std::uint32_t ReverseBits(std::uint32_t value, unsigned n) {
  // Widths outside 1..32 give 0. Bits at or above n are dropped; for example, value 0b0011 with n
  // = 4 gives 0b1100.
  if (n == 0 || n > 32) return 0;
  std::uint32_t r = 0;
  for (unsigned b = 0; b < n; ++b)
    if (value & (1u << b)) r |= 1u << (n - 1 - b);
  return r;
}

std::uint32_t ByteSum32(const std::uint8_t* data, std::size_t n, std::uint32_t start) {
  std::uint32_t s = start;
  // Unsigned addition, so the sum wraps modulo 2^32, and ByteSum16 keeps only its low 16 bits.
  for (std::size_t i = 0; i < n; ++i) s += data[i];
  return s;
}

}  // namespace ravel
