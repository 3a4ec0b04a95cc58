#include "job/checksums.h"

#include <array>
#include <fstream>

namespace ravel {
namespace {

constexpr std::array<std::uint32_t, 256> MakeMsbTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
    t[i] = c;
  }
  return t;
}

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
static_assert(kMsbTable[1] == 0x04C11DB7u && kMsbTable[255] == 0xB1F740B4u);

// Eight bytes per step: table k holds the effect of a byte followed by k zero bytes.
using Slices32 = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Slices32 MakeMsbSlices() {
  Slices32 t{};
  t[0] = kMsbTable;
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ kMsbTable[t[k - 1][i] >> 24];
  return t;
}

constexpr Slices32 MakeReflectedSlices() {
  Slices32 t{};
  t[0] = kReflectedTable;
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kReflectedTable[t[k - 1][i] & 0xFFu];
  return t;
}

constexpr std::uint16_t Crc16Shift(std::uint16_t c) {
  return static_cast<std::uint16_t>((c >> 1) ^ ((c & 1u) ? 0x4A12u : 0u));
}

// Table j: a value after j shift steps, for j = 1..8.
constexpr std::array<std::array<std::uint16_t, 256>, 9> MakeCrc16Slices() {
  std::array<std::array<std::uint16_t, 256>, 9> t{};
  for (std::size_t i = 0; i < 256; ++i) {
    auto c = static_cast<std::uint16_t>(i);
    for (std::size_t j = 1; j <= 8; ++j) t[j][i] = c = Crc16Shift(c);
  }
  return t;
}

constexpr Slices32 kMsbSlices = MakeMsbSlices();
constexpr Slices32 kReflectedSlices = MakeReflectedSlices();
constexpr auto kCrc16Slices = MakeCrc16Slices();

inline std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
inline std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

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

bool Valid16(ByteView bytes, std::uint32_t first, std::uint32_t last) {
  return first <= 0xFFFFFF && last <= 0xFFFFFF && last >= first && last < bytes.size();
}

// Each byte: c := byte XOR shift(c). The shift is linear, so eight steps fold into the tables.
std::uint16_t Crc16Step(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrc16Slices;
  for (; n >= 8; n -= 8, p += 8) {
    c = static_cast<std::uint16_t>((c >> 8) ^ t[8][c & 0xFFu] ^ t[7][p[0]] ^ t[6][p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                   t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ p[7]);
  }
  for (; n > 0; --n) c = static_cast<std::uint16_t>(*p++ ^ Crc16Shift(c));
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
  if (last < first || last >= bytes.size()) return c;
  const std::uint8_t* p = bytes.data() + first;
  std::size_t n = std::size_t{last} - first + 1;
  const auto& t = kMsbSlices;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t one = c ^ Big32(p);
    const std::uint32_t two = Big32(p + 4);
    c = t[7][one >> 24] ^ t[6][(one >> 16) & 0xFFu] ^ t[5][(one >> 8) & 0xFFu] ^ t[4][one & 0xFFu] ^
        t[3][two >> 24] ^ t[2][(two >> 16) & 0xFFu] ^ t[1][(two >> 8) & 0xFFu] ^ t[0][two & 0xFFu];
  }
  for (; n > 0; --n) c = (c << 8) ^ kMsbTable[(c >> 24) ^ *p++];
  return c;
}

std::uint32_t Crc32ReflectedUpdate(std::uint32_t c, const std::uint8_t* data, std::size_t n) {
  const auto& t = kReflectedSlices;
  for (; n >= 8; n -= 8, data += 8) {
    const std::uint32_t one = c ^ Little32(data);
    const std::uint32_t two = Little32(data + 4);
    c = t[7][one & 0xFFu] ^ t[6][(one >> 8) & 0xFFu] ^ t[5][(one >> 16) & 0xFFu] ^ t[4][one >> 24] ^
        t[3][two & 0xFFu] ^ t[2][(two >> 8) & 0xFFu] ^ t[1][(two >> 16) & 0xFFu] ^ t[0][two >> 24];
  }
  for (; n > 0; --n) c = kReflectedTable[(c ^ *data++) & 0xFFu] ^ (c >> 8);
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
      if (reflectInput)
        for (std::size_t i = 0; i < got; ++i) chunk[i] = kByteReverse[chunk[i]];
      c = Crc32ReflectedUpdate(c, chunk.data(), got);
    }
  }
  if (reflectOutput) c = ReverseBits(c, 32);
  if (finalComplement) c ^= 0xFFFFFFFFu;
  return c;
}

std::uint32_t ReverseBits(std::uint32_t value, unsigned n) {
  if (n == 0 || n > 32) return 0;
  std::uint32_t r = 0;
  for (unsigned b = 0; b < n; ++b)
    if (value & (1u << b)) r |= 1u << (n - 1 - b);
  return r;
}

std::uint32_t ByteSum32(const std::uint8_t* data, std::size_t n, std::uint32_t start) {
  std::uint32_t s = start;
  for (std::size_t i = 0; i < n; ++i) s += data[i];
  return s;
}

}  // namespace ravel
