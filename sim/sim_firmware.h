#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "job/checksums.h"

namespace ravel {

// The version of the firmware file built beside the programs; simulated units report it by
// default, so a host with that file loaded accepts them.
inline constexpr std::string_view kShippedFirmwareVersion = RAVEL_UNIT_FIRMWARE_VERSION;
// A version every host with the shipped file loaded takes for out of date.
inline constexpr std::string_view kOldFirmwareVersion = "V0.50";
static_assert(kOldFirmwareVersion < kShippedFirmwareVersion);

inline constexpr std::string_view kSimModelName = "Ravel300RX";
inline constexpr std::string_view kSimLoaderName = "Selkor200XXX";
inline constexpr std::size_t kSimVersionSize = 8;

// The version a received firmware image carries: its sent bytes (three of every four) hold
// "Ravel300RX ... Vx.yy" up to a zero, the version being the last word. Nothing for an image
// that is not a Ravel300RX firmware or names no version.
[[nodiscard]] std::optional<std::string> FirmwareImageVersion(ByteView image);

// "1.20" and "V1.20" both give "V1.20"; at most 8 characters.
[[nodiscard]] std::string NormalVersion(std::string_view version);

}  // namespace ravel
