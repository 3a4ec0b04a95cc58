/*
 * A small printf-style renderer over a variant argument list. The loop copies plain characters.
 * After each '%' it parses a flag, a width and a precision, takes the next argument in order,
 * builds the field and pads it to the width. An argument of the wrong kind renders as zero or
 * empty text instead of failing, and surplus arguments are ignored.
 */
#include "base/format.h"

namespace ravel {
namespace {

// Digits are built least significant first and then reversed. Twenty-four places cover the 20
// decimal digits of any 64-bit value, and zero still yields "0" because the loop body runs at
// least once.
std::string Digits(std::uint64_t v, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = set[v % base];
    v /= base;
  } while (v != 0);
  std::string out;
  out.reserve(static_cast<std::size_t>(n));
  while (n > 0) out.push_back(tmp[--n]);
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view fmt, const FormatArg* args, std::size_t count) {
  std::string out;
  out.reserve(fmt.size() + 16);
  std::size_t next = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    std::size_t j = i + 1;
    if (j < fmt.size() && fmt[j] == '%') {
      out.push_back('%');
      i = j;
      continue;
    }
    bool left = false;
    if (j < fmt.size() && fmt[j] == '-') {
      left = true;
      ++j;
    }
    std::size_t width = 0;
    while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') width = width * 10 + (fmt[j++] - '0');
    bool hasPrec = false;
    std::size_t prec = 0;
    if (j < fmt.size() && fmt[j] == '.') {
      hasPrec = true;
      ++j;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') prec = prec * 10 + (fmt[j++] - '0');
    }
    // For example, "%5" at the end of the format is appended as "%5" and rendering stops.
    if (j >= fmt.size()) {  // a dangling '%' is kept as written
      out.append(fmt.substr(i));
      break;
    }
    const char type = fmt[j];
    i = j;
    std::string field;
    // The argument is taken before the conversion is known, so even an unknown conversion uses one
    // up.
    const FormatArg* arg = next < count ? &args[next++] : nullptr;
    auto asUnsigned = [&]() -> std::uint64_t {
      if (!arg) return 0;
      if (auto p = std::get_if<std::uint64_t>(arg)) return *p;
      if (auto p = std::get_if<std::int64_t>(arg)) return static_cast<std::uint64_t>(*p);
      return 0;
    };
    switch (type) {
      case 'd':
      case 'u': {
        bool neg = false;
        std::uint64_t mag = 0;
        if (arg && std::holds_alternative<std::int64_t>(*arg)) {
          const std::int64_t v = std::get<std::int64_t>(*arg);
          neg = v < 0;
          // Negating v + 1 and then adding one back lets INT64_MIN give 9223372036854775808
          // without signed overflow.
          mag = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
        } else {
          mag = asUnsigned();
        }
        std::string d = Digits(mag, 10, true);
        if (hasPrec && d.size() < prec) d.insert(0, prec - d.size(), '0');
        field = neg ? "-" + d : d;
        break;
      }
      case 'x':
      case 'X':
      case 'h': {
        std::uint64_t v = asUnsigned();
        // Signed arguments print as their 32-bit pattern, as the program's fields are 32-bit.
        if (arg && std::holds_alternative<std::int64_t>(*arg)) v &= 0xFFFFFFFFu;
        field = Digits(v, 16, type != 'h');
        if (hasPrec && field.size() < prec) field.insert(0, prec - field.size(), '0');
        break;
      }
      case 's':
        if (arg && std::holds_alternative<std::string_view>(*arg)) field = std::string(std::get<std::string_view>(*arg));
        // For %s the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (hasPrec && field.size() > prec) field.resize(prec);
        break;
      case 'c':
        field.push_back(static_cast<char>(asUnsigned()));
        break;
      default:  // unknown conversion: keep it as written
        out.push_back('%');
        out.push_back(type);
        // continue skips the width padding, so "%5q" comes out as "%q".
        continue;
    }
    // Padding uses spaces only, placed on the left unless '-' was given: "%-4d" of 7 gives "7   ".
    if (field.size() < width) {
      if (left)
        field.append(width - field.size(), ' ');
      else
        field.insert(0, width - field.size(), ' ');
    }
    out += field;
  }
  return out;
}

}  // namespace ravel
