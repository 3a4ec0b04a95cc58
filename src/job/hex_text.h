#pragma once
#include <array>
#include <cstdint>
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

// Decodes the pairs of text to bytes at out, sixteen per step while every one of the step's
// thirty-two characters is a hex digit (0-9, A-F, a-f) and at most count bytes in all; adds
// the bytes to sum and returns how many it decoded, a multiple of 16. For digits the bytes
// are what HexPairValue gives; the rest is left to it. Without SSE2 it decodes nothing.
[[nodiscard]] std::uint32_t DecodeHexDigitRun(const char* text, std::uint32_t count, std::uint8_t* out,
                                              std::uint32_t& sum);

// The dialogs' hex byte: only '0'..'9' and 'A'..'F' are digits; a bad first character counts
// as 0, and without a second digit the first stands alone ("5" and "5 " both give 0x05).
[[nodiscard]] std::uint8_t HexPairStrict(std::string_view text);

// The next token of text from the 1-based position, which is left after the separator
// (space, tab or comma) that ended the token. The token may be empty.
[[nodiscard]] std::string NextTextToken(std::string_view text, std::uint16_t& position);

}  // namespace ravel
