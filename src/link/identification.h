#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unit_index.h"
#include "link/unit_link.h"
#include "job/checksums.h"

namespace ravel {

inline constexpr std::string_view kExpectedModel = "Ravel300R";
inline constexpr std::string_view kLoaderModel = "Selkor200XXX";
inline constexpr std::size_t kMaxUnitVersion = 8;

// The text of an identification reply as the checks see it.
struct IdentifyReply {
  std::uint8_t unitNumber = 0;
  std::string text;     // up to the first byte below 0x20 or from 0x80, at most 127 characters
  std::string version;  // "V..." after the first blank, up to a blank or comma, at most 8 characters
};

// Reads a decoded identification reply; nothing when it is shorter than 28 bytes, lacks the
// A3 A5 35 header or has L = 0. The text is bounded by the bytes present, whatever L says.
[[nodiscard]] std::optional<IdentifyReply> ReadIdentifyReply(ByteView packet);

// True when `unitVersion` is lower than `required`, compared character by character over
// the unit version's length; a unit version that ends where the required one goes on is
// lower. An empty unit version is never lower, nor is anything lower than an empty required
// version.
[[nodiscard]] bool VersionIsLower(std::string_view unitVersion, const FirmwareVersion& required);

enum class IdentifyVerdict : std::uint8_t { Accept, Upgrade, Reject };

// The decision on a reply read by ReadIdentifyReply (nothing read = Reject).
[[nodiscard]] IdentifyVerdict JudgeIdentification(const std::optional<IdentifyReply>& reply,
                                                  const FirmwareVersion& required);

// Writes the raw IdentifyQuery to the unit's port; false when it has no open port.
bool SendIdentifyQuery(UnitLink& link, UnitIndex unit);

// Handles a frame (in the unit's FrameBuffer) of a unit that is not identified yet.
void IdentifyUnit(UnitLink& link, UnitIndex unit, std::size_t frameLength);

}  // namespace ravel
