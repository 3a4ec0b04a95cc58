#include "job/hex_text.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ravel {
namespace {

#ifdef __SSE2__
// Nibble values of sixteen characters; ok keeps the lanes that are hex digits. A letter's low
// four bits are 1..6, so it gets 9 more. Signed compares leave characters from 0x80 out.
inline __m128i Nibbles(__m128i c, __m128i& ok) {
  const __m128i folded = _mm_or_si128(c, _mm_set1_epi8(0x20));
  const __m128i digit =
      _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(folded, _mm_set1_epi8('f' + 1)));
  ok = _mm_and_si128(ok, _mm_or_si128(digit, letter));
  return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
}

// Each 16-bit lane holds a pair's high nibble in its low byte and its low nibble above.
inline __m128i PairValues(__m128i nibbles) {
  return _mm_or_si128(_mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0xF0)), _mm_srli_epi16(nibbles, 8));
}
#endif

bool IsStrictDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
int StrictValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

std::uint32_t DecodeHexDigitRun(const char* text, std::uint32_t count, std::uint8_t* out, std::uint32_t& sum) {
  std::uint32_t done = 0;
#ifdef __SSE2__
  __m128i sums = _mm_setzero_si128();
  for (; done + 16 <= count; done += 16, text += 32) {
    __m128i ok = _mm_set1_epi8(-1);
    const __m128i low = Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), ok);
    const __m128i high = Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), ok);
    if (_mm_movemask_epi8(ok) != 0xFFFF) break;
    const __m128i bytes = _mm_packus_epi16(PairValues(low), PairValues(high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
#else
  (void)text, (void)count, (void)out, (void)sum;
#endif
  return done;
}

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
