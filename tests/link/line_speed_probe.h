#pragma once
#include <cstdint>

namespace ravel::testing {

// The speed a terminal is set to, as the kernel holds it (glibc's termios cannot show rates
// without a B constant).
struct LineSpeed {
  bool custom = false;  // BOTHER: the rate is given in ospeed, not by a B constant
  std::uint32_t ospeed = 0;
};
[[nodiscard]] LineSpeed ReadLineSpeed(int fd);

}  // namespace ravel::testing
