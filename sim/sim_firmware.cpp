/*
 * Normalises version text to the "V"-prefixed form the units report, and reads the version back
 * out of a received firmware image's sent bytes.
 */
#include "sim/sim_firmware.h"

#include "sim/demo_firmware.h"

namespace ravel {
namespace {

constexpr std::size_t kLongestImageText = 64;

}  // namespace

std::string NormalVersion(std::string_view version) {
  std::string v = version.starts_with('V') ? std::string(version) : "V" + std::string(version);
  if (v.size() > kSimVersionSize) v.resize(kSimVersionSize);
  return v;
}

std::optional<std::string> FirmwareImageVersion(ByteView image) {
  const std::string text = sim::SentLaneText(image, kLongestImageText);
  if (!text.starts_with(kSimModelName)) return std::nullopt;
  // The version is the word after the last space: "Ravel300RX Unit Firmware V1.20" gives "V1.20".
  // A trailing space leaves an empty word, which fails the 'V' test.
  const auto blank = text.rfind(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::string version = text.substr(blank + 1);
  if (!version.starts_with('V') || version.size() > kSimVersionSize) return std::nullopt;
  return version;
}

}  // namespace ravel
