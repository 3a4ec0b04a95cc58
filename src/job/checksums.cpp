#include "job/checksums.h"

#include <array>
#include <fstream>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RAVEL_CRC_FOLDING 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::uint16_t Crc16Shifts(std::uint16_t c, int n) {
  for (; n > 0; --n) c = Crc16Shift(c);
  return c;
}

// A step of 32 bytes: byte j is shifted 31 - j times. Unreduced, that is the byte placed j + 1
// bits up in a 48-bit window whose top 16 bits hold the value after the step; the running
// value starts at the bottom, shifted 32 times. Window bit e below the top stands for a one
// in register bit e shifted 32 times, or for e >= 16, register bit 0 shifted 32 - e times:
// table k folds window bits 8k..8k+7 back into the register.
constexpr std::array<std::array<std::uint16_t, 256>, 4> MakeCrc16Folds() {
  std::array<std::array<std::uint16_t, 256>, 4> t{};
  for (int k = 0; k < 4; ++k) {
    for (int v = 0; v < 256; ++v) {
      std::uint16_t r = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int e = 8 * k + bit;
        if (v >> bit & 1) r ^= e < 16 ? Crc16Shifts(static_cast<std::uint16_t>(1u << e), 32) : Crc16Shifts(1, 32 - e);
      }
      t[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)] = r;
    }
  }
  return t;
}

constexpr Slices32 kMsbSlices = MakeMsbSlices();
constexpr Slices32 kReflectedSlices = MakeReflectedSlices();
constexpr auto kCrc16Folds = MakeCrc16Folds();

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

// Eight bytes in place of their window bits: byte j moved j bits up, pair by pair, then by
// fours, then by eights.
inline std::uint64_t Crc16Window8(const std::uint8_t* p) {
  std::uint64_t w = 0;
  for (int j = 7; j >= 0; --j) w = w << 8 | p[j];
  const std::uint64_t pairs = (w & 0x00FF00FF00FF00FFu) ^ ((w >> 7) & 0x01FE01FE01FE01FEu);
  const std::uint64_t fours = (pairs & 0x0000FFFF0000FFFFu) ^ ((pairs >> 14) & 0x000007FC000007FCu);
  return (fours & 0x7FFu) ^ ((fours >> 28) & 0x7FF0u);
}

// Each byte: c := byte XOR shift(c). The shift is linear, so 32 bytes fold in at once.
std::uint16_t Crc16Step(std::uint16_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrc16Folds;
  for (; n >= 32; n -= 32, p += 32) {
    const std::uint64_t window = (Crc16Window8(p) ^ Crc16Window8(p + 8) << 8 ^ Crc16Window8(p + 16) << 16 ^
                                  Crc16Window8(p + 24) << 24)
                                 << 1;
    const std::uint32_t low = static_cast<std::uint32_t>(window) ^ c;
    c = static_cast<std::uint16_t>((window >> 32) ^ t[0][low & 0xFFu] ^ t[1][(low >> 8) & 0xFFu] ^
                                   t[2][(low >> 16) & 0xFFu] ^ t[3][low >> 24]);
  }
  for (; n > 0; --n) c = static_cast<std::uint16_t>(*p++ ^ Crc16Shift(c));
  return c;
}

// Eight bytes per step: the first four meet the register, in its own bit order.
template <bool kReflected>
std::uint32_t Crc32Tables(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const Slices32& t = kReflected ? kReflectedSlices : kMsbSlices;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t head = c ^ (kReflected ? Little32(p) : Big32(p));
    c = 0;
    for (unsigned k = 0; k < 4; ++k)
      c ^= t[7 - k][(head >> (kReflected ? 8 * k : 24 - 8 * k)) & 0xFFu] ^ t[3 - k][p[4 + k]];
  }
  for (; n > 0; --n, ++p)
    c = kReflected ? kReflectedTable[(c ^ *p) & 0xFFu] ^ (c >> 8) : (c << 8) ^ kMsbTable[(c >> 24) ^ *p];
  return c;
}

// Folding needs four 16-byte lanes to start from.
constexpr std::size_t kFoldMinimum = 64;

#ifdef RAVEL_CRC_FOLDING
// Both CRC-32s divide by the same polynomial, x^32 + 0x04C11DB7; they differ in bit order.
// A 16-byte lane A = hi * x^64 + lo moves D bits on as hi * (x^(D+64) mod P) + lo * (x^D mod P),
// which fits in 96 bits, so four lanes fold 64 bytes per step with carry-less multiplication.
// A last lane's 16 bytes have the CRC of everything folded into them, so the tables finish.
constexpr std::uint64_t XPowerModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r << 1) ^ ((r & 0x80000000u) ? 0x04C11DB7u : 0u);
  return r;
}

constexpr std::uint64_t Reverse64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int b = 0; b < 64; ++b, v >>= 1) r = r << 1 | (v & 1u);
  return r;
}

// The constants of a move by D bits, low multiplier first. A reflected lane holds hi reversed
// in its low half, and a product of reversed factors comes out one bit short: x^(D+63) and
// x^(D-1) make up that bit.
struct FoldConstants {
  std::uint64_t lo, hi;
};
template <bool kReflected>
constexpr FoldConstants FoldBy(unsigned d) {
  if (kReflected) return {Reverse64(XPowerModP(d + 63)), Reverse64(XPowerModP(d - 1))};
  return {XPowerModP(d), XPowerModP(d + 64)};
}

// An MSB-first lane holds its first byte in its top bits.
[[gnu::target("pclmul,ssse3")]] inline __m128i SwapBytes(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

template <bool kReflected>
[[gnu::target("pclmul,ssse3")]] inline __m128i LoadLane(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return kReflected ? v : SwapBytes(v);
}

[[gnu::target("pclmul,ssse3")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)), next);
}

template <bool kReflected>
[[gnu::target("pclmul,ssse3")]] std::uint32_t Crc32Folded(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  constexpr FoldConstants by4 = FoldBy<kReflected>(512);
  constexpr FoldConstants by1 = FoldBy<kReflected>(128);
  const __m128i k4 = _mm_set_epi64x(static_cast<long long>(by4.hi), static_cast<long long>(by4.lo));
  const __m128i k1 = _mm_set_epi64x(static_cast<long long>(by1.hi), static_cast<long long>(by1.lo));
  // The register's start value enters as a change of the first four bytes.
  const auto v = static_cast<int>(c);
  const __m128i start = kReflected ? _mm_cvtsi32_si128(v) : _mm_set_epi32(v, 0, 0, 0);
  __m128i x0 = _mm_xor_si128(LoadLane<kReflected>(p), start);
  __m128i x1 = LoadLane<kReflected>(p + 16);
  __m128i x2 = LoadLane<kReflected>(p + 32);
  __m128i x3 = LoadLane<kReflected>(p + 48);
  for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, k4, LoadLane<kReflected>(p));
    x1 = Fold(x1, k4, LoadLane<kReflected>(p + 16));
    x2 = Fold(x2, k4, LoadLane<kReflected>(p + 32));
    x3 = Fold(x3, k4, LoadLane<kReflected>(p + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, k1, x1), k1, x2), k1, x3);
  for (; n >= 16; p += 16, n -= 16) x = Fold(x, k1, LoadLane<kReflected>(p));
  alignas(16) std::uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), kReflected ? x : SwapBytes(x));
  return Crc32Tables<kReflected>(Crc32Tables<kReflected>(0, lane, 16), p, n);
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}
#else
bool CanFold() { return false; }
template <bool kReflected>
std::uint32_t Crc32Folded(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  return Crc32Tables<kReflected>(c, p, n);
}
#endif

Crc32Way BestWay() { return CanFold() ? Crc32Way::Folding : Crc32Way::Tables; }

}  // namespace

bool Crc32WayAvailable(Crc32Way way) { return way == Crc32Way::Tables || CanFold(); }

std::uint32_t Crc32MsbUpdate(Crc32Way way, std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  if (way == Crc32Way::Folding && n >= kFoldMinimum && CanFold()) return Crc32Folded<false>(crc, data, n);
  return Crc32Tables<false>(crc, data, n);
}

std::uint32_t Crc32ReflectedUpdate(Crc32Way way, std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  if (way == Crc32Way::Folding && n >= kFoldMinimum && CanFold()) return Crc32Folded<true>(crc, data, n);
  return Crc32Tables<true>(crc, data, n);
}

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
  if (last < first || last >= bytes.size()) return 0xFFFFFFFFu;
  const std::size_t n = std::size_t{last} - first + 1;
  return Crc32MsbUpdate(BestWay(), 0xFFFFFFFFu, bytes.data() + first, n);
}

std::uint32_t Crc32ReflectedUpdate(std::uint32_t c, const std::uint8_t* data, std::size_t n) {
  return Crc32ReflectedUpdate(BestWay(), c, data, n);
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
  std::size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes per step into two 64-bit lanes, which cannot overflow.
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; i + 16 <= n; i += 16)
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), zero));
  s += static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes) + _mm_cvtsi128_si32(_mm_srli_si128(lanes, 8)));
#endif
  for (; i < n; ++i) s += data[i];
  return s;
}

}  // namespace ravel
