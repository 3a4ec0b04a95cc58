#include "job/hex_text.h"

#include <algorithm>

namespace ravel {
namespace {

bool IsStrictDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int StrictValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

std::uint8_t HexPairStrict(std::string_view text) {
  const int first = !text.empty() && IsStrictDigit(text[0]) ? StrictValue(text[0]) : 0;
  if (text.size() < 2 || !IsStrictDigit(text[1])) return static_cast<std::uint8_t>(first);
  return static_cast<std::uint8_t>(first * 16 + StrictValue(text[1]));
}

std::string NextTextToken(std::string_view text, std::uint16_t& position) {
  // Positions are 16-bit, so text past 65535 characters is out of reach.
  const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFF);
  std::size_t pos = std::max<std::size_t>(position, 1);
  while (pos < length && IsSeparator(text[pos - 1])) ++pos;
  std::string token;
  while (pos <= length) {
    const char c = text[pos - 1];
    ++pos;
    if (IsSeparator(c)) break;
    token += c;
  }
  position = static_cast<std::uint16_t>(std::min<std::size_t>(pos, 0xFFFF));
  return token;
}

}  // namespace ravel
