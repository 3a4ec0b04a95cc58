#pragma once
#include <cstdint>

namespace ravel {

// Mask bytes of the job header: every payload word is sent XOR (R XOR (K1 << 8 | K0)), R being
// the request's parameter word. The unit firmware (and the simulator) hold the same two bytes.
inline constexpr std::uint8_t kJobMaskK0 = 0x6B;
inline constexpr std::uint8_t kJobMaskK1 = 0xD2;

}  // namespace ravel
