#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravel::sim {

// What the packer puts into a unit firmware file ("Ravel300RHX.FWR").
struct FirmwarePackOptions {
  std::string version;     // at most 8 characters; the host takes it only when it begins with "V"
  std::uint32_t seed = 1;  // mask word, key block and trailer are drawn from it
  // E; by default the last address of the image placed at 0x1000.
  std::optional<std::uint16_t> endAddress;
};

struct FirmwarePackResult {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};

// A masked firmware file of the image. Refused: an empty image, one longer than 0x8000 bytes
// (the host sends at most 32 blocks) and a version longer than 8 characters.
[[nodiscard]] FirmwarePackResult PackFirmware(std::span<const std::uint8_t> image, const FirmwarePackOptions& options);

// Of every 4-byte image group the units receive only the first three bytes. The demo image
// carries its identification text in those bytes: "Ravel300RX Unit Firmware " + version, a zero,
// then a counting pattern; the fourth bytes are 0xFF.
inline constexpr std::size_t kDemoFirmwareImageSize = 0x1800;
[[nodiscard]] std::vector<std::uint8_t> MakeDemoFirmwareImage(std::string_view version);

// The text held in the sent bytes of an image, up to its zero (at most maxChars characters).
[[nodiscard]] std::string SentLaneText(std::span<const std::uint8_t> image, std::size_t maxChars);

}  // namespace ravel::sim
