/*
 * Parses integers typed into edit fields: blanks are trimmed, an optional hex prefix is removed,
 * and the digits are summed in 64 bits so that passing 32 bits can be caught. EditToInt turns a
 * failed parse into ConversionError.
 */
#include "base/edit_integer.h"

#include "base/format.h"

namespace ravel {

std::optional<std::uint32_t> ParseEditInteger(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  unsigned base = 10;
  // The size check keeps text[1] in range, and a lone "0" stays decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // Blank text or a bare prefix such as "0x" or "$" gives nothing.
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    v = v * base + d;
    // This is checked after every digit, so v stays below 2^32 before the multiply and v * 16 + 15
    // cannot overflow 64 bits.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t EditToInt(std::string_view text) {
  if (auto v = ParseEditInteger(text)) return *v;
  throw ConversionError(Format("'%s' is not a valid integer value", text));
}

}  // namespace ravel
