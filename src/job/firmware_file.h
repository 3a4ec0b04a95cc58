#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/checksums.h"
#include "job/job.h"

namespace ravel {

inline constexpr std::string_view kFirmwareFileName = "Ravel300RHX.FWR";
inline constexpr std::size_t kFirmwareImageSize = 0x10000;  // the block offset wraps here
inline constexpr std::uint16_t kFirmwareImageStart = 0x1000;
// E from here on would need more than 32 blocks, which the block byte cannot number.
inline constexpr std::uint32_t kFirmwareEndLimit = 0x9000;
inline constexpr std::size_t kFirmwareVersionSize = 8;

// The programmer firmware the units must run, read from the firmware file.
struct FirmwareState {
  bool FirmwareLoaded = false;
  // Up to 8 characters beginning with "V"; all zero while no valid file is loaded.
  std::array<char, kFirmwareVersionSize> RequiredVersion{};
  std::uint16_t EndAddress = 0;  // E
  std::uint16_t SecondValue = 0;
  std::uint16_t ThirdValue = 0;
  std::uint16_t DataLength = 0;  // L
  // De-masked image from image start 0x1000; 0xFF past L.
  ImageBuffer image{kFirmwareImageSize};

  [[nodiscard]] std::string_view VersionText() const;
};

enum class FirmwareStatus : std::uint8_t { Loaded, CannotOpen, BadTag, Truncated, BadEndAddress, BadCheckValue };

struct [[nodiscard]] FirmwareLoadResult {
  FirmwareStatus status = FirmwareStatus::Loaded;
  std::string message;
  [[nodiscard]] bool ok() const { return status == FirmwareStatus::Loaded; }
};

// Reads and checks a firmware file. Only a file that passes every check replaces the state;
// any other leaves FirmwareLoaded false and the required version empty.
FirmwareLoadResult LoadFirmwareFile(const std::filesystem::path& path, FirmwareState& firmware);
FirmwareLoadResult DecodeFirmware(ByteView file, FirmwareState& firmware);

// Blocks an upgrade sends for end address E (E from 0x1000 to 0x8FFF).
[[nodiscard]] constexpr std::uint16_t FirmwareBlockCount(std::uint16_t endAddress) {
  return static_cast<std::uint16_t>((endAddress - kFirmwareImageStart) / 1024 + 1);
}

// What the packer puts into a firmware file.
struct FirmwarePackOptions {
  std::string version;     // at most 8 characters; the reader takes it only when it begins with "V"
  std::uint32_t seed = 1;  // mask word, key block and trailer are drawn from it
  // E; by default the last address of the image placed at 0x1000.
  std::optional<std::uint16_t> endAddress;
};

struct FirmwarePackResult {
  std::vector<std::uint8_t> bytes;  // empty when refused
  std::string error;
};

// A masked firmware file of the image. Refused: an empty image, one longer than 0x8000 bytes
// (an upgrade sends at most 32 blocks) and a version longer than 8 characters.
[[nodiscard]] FirmwarePackResult PackFirmware(std::span<const std::uint8_t> image, const FirmwarePackOptions& options);

}  // namespace ravel
