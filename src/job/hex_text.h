#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ravel {

namespace detail {
constexpr int HexDigitValue(unsigned c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c) - 'A' + 10;
  if (c >= 'a' && c <= 'z') return static_cast<int>(c) - 'a' + 10;
  return static_cast<int>(c) - '0';
}
// The high character's share (digit * 16) and the low character's share, both mod 256.
constexpr std::array<std::uint8_t, 256> MakeHexShare(int weight) {
  std::array<std::uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = static_cast<std::uint8_t>((HexDigitValue(c) * weight) & 0xFF);
  return t;
}
inline constexpr auto kHexHigh = MakeHexShare(16);
inline constexpr auto kHexLow = MakeHexShare(1);
}  // namespace detail

// Two characters to a byte without validation: letters count from 10 ('A'/'a'), anything
// else as c - '0', and the result wraps to 8 bits. A bad digit is left to the record checksum.
[[nodiscard]] inline std::uint8_t HexPairValue(char high, char low) {
  return static_cast<std::uint8_t>(detail::kHexHigh[static_cast<unsigned char>(high)] +
                                   detail::kHexLow[static_cast<unsigned char>(low)]);
}

namespace detail {
// Top bit of each character set when it is a hex digit. Adding (0x80 - low) sets a character's
// top bit when it is at least low; characters below 0x80 never carry into the next, and one
// at or above 0x80 is no digit anyway.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
inline std::uint64_t HexDigitTops(std::uint64_t w) {
  const std::uint64_t folded = w | kOnes * 0x20;
  const std::uint64_t digit = (w + kOnes * (0x80 - '0')) & ~(w + kOnes * (0x7F - '9'));
  const std::uint64_t letter = (folded + kOnes * (0x80 - 'a')) & ~(folded + kOnes * (0x7F - 'f'));
  return (digit | letter) & ~w & kOnes * 0x80;
}
// Four pairs of digits to four bytes, the first in the low bits. A letter has bit 6 set and
// 1..6 in its low bits.
inline std::uint64_t HexDigitPairs(std::uint64_t w) {
  const std::uint64_t nibbles = (w & kOnes * 0x0F) + ((w >> 6) & kOnes) * 9;
  std::uint64_t v = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v | v >> 8) & 0x0000FFFF0000FFFFu;
  return (v | v >> 16) & 0xFFFFFFFFu;
}
}  // namespace detail

// Sixteen characters to eight bytes (the first pair in the low bits) when all sixteen are hex
// digits, 0-9, A-F or a-f: the values HexPairValue gives, a word at a time. False otherwise,
// leaving the characters to HexPairValue.
[[nodiscard]] inline bool EightHexPairs(const char* text, std::uint64_t& bytes) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t w[2];
  std::memcpy(w, text, sizeof w);
  if ((detail::HexDigitTops(w[0]) & detail::HexDigitTops(w[1])) != detail::kOnes * 0x80) return false;
  bytes = detail::HexDigitPairs(w[0]) | detail::HexDigitPairs(w[1]) << 32;
  return true;
}

// The dialogs' hex byte: only '0'..'9' and 'A'..'F' are digits; a bad first character counts
// as 0, and without a second digit the first stands alone ("5" and "5 " both give 0x05).
[[nodiscard]] std::uint8_t HexPairStrict(std::string_view text);

// The next token of text from the 1-based position, which is left after the separator
// (space, tab or comma) that ended the token. The token may be empty.
[[nodiscard]] std::string NextTextToken(std::string_view text, std::uint16_t& position);

}  // namespace ravel
