#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace ravel {

// One argument of Format: an integer or a text.
using FormatArg = std::variant<std::int64_t, std::uint64_t, std::string_view>;

// Renders the program's format strings: %d %u %x %s %c %%, with optional '-', width and
// .precision. %x and %X print upper-case digits; precision pads numbers with zeros, so
// "%0.8x" of 48879 is "0000BEEF". A lower-case hex digit set is available through %h
// for the few printouts that use it. Missing arguments render as nothing.
std::string FormatArgs(std::string_view fmt, const FormatArg* args, std::size_t count);

namespace detail {
template <class T>
FormatArg ToFormatArg(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return FormatArg{std::int64_t{v ? 1 : 0}};
  } else if constexpr (std::is_enum_v<T>) {
    return FormatArg{static_cast<std::int64_t>(v)};
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return FormatArg{static_cast<std::int64_t>(v)};
  } else if constexpr (std::is_integral_v<T>) {
    return FormatArg{static_cast<std::uint64_t>(v)};
  } else {
    return FormatArg{std::string_view(v)};
  }
}
}  // namespace detail

template <class... A>
std::string Format(std::string_view fmt, const A&... a) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(fmt, nullptr, 0);
  } else {
    const FormatArg args[] = {detail::ToFormatArg(a)...};
    return FormatArgs(fmt, args, sizeof...(A));
  }
}

}  // namespace ravel
