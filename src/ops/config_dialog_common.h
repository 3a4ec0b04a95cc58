#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "job/job.h"

namespace ravel {

// What a configuration dialog's apply step did. With an error nothing was applied.
struct [[nodiscard]] ConfigApplyResult {
  std::string error;
  bool optionChanged = false;  // some option buffer byte differs from before the apply
  [[nodiscard]] bool applied() const { return error.empty(); }
};

// The option buffer as it was before an apply, to tell whether the apply changed it.
class OptionSnapshot {
 public:
  explicit OptionSnapshot(const ImageBuffer& option) { std::copy_n(option.data(), bytes_.size(), bytes_.begin()); }
  [[nodiscard]] bool Differs(const ImageBuffer& option) const {
    return !std::equal(bytes_.begin(), bytes_.end(), option.data());
  }

 private:
  std::array<std::uint8_t, kOptionBufferSize> bytes_{};
};

// The most bytes an ID code field of the dialogs takes.
inline constexpr std::size_t kMaxIdCodeBytes = 64;

// An ID code typed as hexadecimal byte tokens separated by blanks, tabs or commas.
struct [[nodiscard]] IdCodeParse {
  std::array<std::uint8_t, kMaxIdCodeBytes> bytes{};
  std::size_t count = 0;
  std::string error;
  [[nodiscard]] bool ok() const { return error.empty(); }
};

// Reads at most `limit` tokens (at most kMaxIdCodeBytes); the rest of the text is not read. A
// token is one or two hexadecimal digits of either case ("5" is 0x05); any other token is
// refused with a message that starts with the field's `label`.
IdCodeParse ParseIdCodeText(std::string_view text, std::size_t limit, std::string_view label);

// `count` option buffer bytes from `first` as the dialogs show them: "FF 00 1A".
[[nodiscard]] std::string IdCodeText(const ImageBuffer& option, std::size_t first, std::size_t count);

// Sets or clears one bit of a control byte.
constexpr void AssignBit(std::uint8_t& byte, int bit, bool on) {
  byte = static_cast<std::uint8_t>(on ? (byte | (1u << bit)) : (byte & ~(1u << bit)));
}
[[nodiscard]] constexpr bool BitOf(std::uint32_t value, int bit) { return ((value >> bit) & 1u) != 0; }

}  // namespace ravel
