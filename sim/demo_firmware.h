#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravel::sim {

// Of every 4-byte image group the units receive only the first three bytes. The demo image
// carries its identification text in those bytes: "Ravel300RX Unit Firmware " + version, a zero,
// then a counting pattern; the fourth bytes are 0xFF.
inline constexpr std::size_t kDemoFirmwareImageSize = 0x1800;
[[nodiscard]] std::vector<std::uint8_t> MakeDemoFirmwareImage(std::string_view version);

// The text held in the sent bytes of an image, up to its zero (at most maxChars characters).
[[nodiscard]] std::string SentLaneText(std::span<const std::uint8_t> image, std::size_t maxChars);

}  // namespace ravel::sim
