#pragma once
#include <cstddef>
#include <cstdint>

namespace ravel {

inline constexpr std::size_t kMaxUnits = 10;

// Index 0..9 of a unit (shown to the operator as C1..C10).
class UnitIndex {
 public:
  constexpr explicit UnitIndex(std::size_t i) : i_(i) {}
  [[nodiscard]] constexpr std::size_t value() const { return i_; }
  [[nodiscard]] constexpr int number() const { return static_cast<int>(i_) + 1; }
  constexpr bool operator==(const UnitIndex&) const = default;

 private:
  std::size_t i_;
};

}  // namespace ravel
