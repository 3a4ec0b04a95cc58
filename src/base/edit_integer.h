#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravel {

// The conversion error an edit field raises when it holds no integer.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decimal, or hexadecimal after "0x"/"0X"/"$"; blanks around the number are allowed.
// Values above 0xFFFFFFFF, signs and any other character give nothing.
[[nodiscard]] std::optional<std::uint32_t> ParseEditInteger(std::string_view text);

// As ParseEditInteger, but raises ConversionError "'%s' is not a valid integer value".
[[nodiscard]] std::uint32_t EditToInt(std::string_view text);

}  // namespace ravel
