/*
 * Converts ID codes between dialog text and option buffer bytes: ParseIdCodeText turns typed hex
 * tokens into bytes, and IdCodeText renders buffer bytes back as spaced hex.
 */
#include "ops/config_dialog_common.h"

#include "base/format.h"
#include "job/hex_text.h"
#include "ops/hex_bytes.h"

namespace ravel {

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

char Upper(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

IdCodeParse ParseIdCodeText(std::string_view text, std::size_t limit, std::string_view label) {
  IdCodeParse parse;
  limit = std::min(limit, kMaxIdCodeBytes);
  std::uint16_t position = 1;
  // Stops at `limit` bytes or at the end of the text. A bad token returns at once with the bytes
  // parsed so far. For example, "1a,FF 3" gives 1A FF 03 with count 3.
  while (parse.count < limit) {
    std::string token = NextTextToken(text, position);
    if (token.empty()) break;  // only the end of the text gives an empty token
    if (token.size() > 2 || !std::all_of(token.begin(), token.end(), IsHexDigit)) {
      parse.error = Format("%s'%s' is not a hexadecimal byte (00..FF).", label, token);
      return parse;
    }
    std::transform(token.begin(), token.end(), token.begin(), Upper);
    parse.bytes[parse.count++] = HexPairStrict(token);
  }
  return parse;
}

std::string IdCodeText(const ImageBuffer& option, std::size_t first, std::size_t count) {
  if (count == 0) return {};
  // Only the first byte lacks a leading blank, so the text has no trailing blank; a count of 0
  // gives an empty string.
  return Format("%0.2x", option[first]) +
         HexBytes([&](std::size_t i) { return option[i]; }, first + 1, count - 1, " %0.2x");
}

}  // namespace ravel
