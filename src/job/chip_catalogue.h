#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "job/job.h"

namespace ravel {

inline constexpr std::size_t kSeriesCount = 22;
inline constexpr std::size_t kPartCount = 518;

// One row of the series list box: its name, the code that becomes ChipFamily, and its parts
// in list order (the position is ChipIndex). Duplicates are kept as listed.
struct ChipSeries {
  std::string_view name;
  std::uint8_t code;
  std::span<const std::string_view> parts;
};

[[nodiscard]] std::span<const ChipSeries, kSeriesCount> ChipSeriesList();

// Index of the series with exactly this name.
[[nodiscard]] std::optional<std::size_t> FindSeriesIndex(std::string_view name);

struct PartPosition {
  std::size_t series = 0;
  std::size_t index = 0;
  constexpr bool operator==(const PartPosition&) const = default;
};

// First listed occurrence of the part, in series order, or within one series when given.
[[nodiscard]] std::optional<PartPosition> FindPart(std::string_view partName,
                                                   std::optional<std::size_t> series = std::nullopt);

[[nodiscard]] constexpr bool IsRaFamily(std::uint8_t chipFamily) { return chipFamily >= 0x80; }
// RA4M2/M3, RA4E/T, RA6M4/M5 and RA6E: 8/32 KB blocks and option control 2.
[[nodiscard]] constexpr bool IsRaClassA(std::uint8_t chipFamily) { return (chipFamily & 0xF0) == 0xA0; }

// Main flash KB coded by the 9th character of an RA order code.
[[nodiscard]] std::uint16_t RaFlashKBFromCode(char code);

// Fill the chip fields of the job for a part. ChipName, ChipFamily and ChipIndex must be set
// already: the RH850 rules follow the series in ChipFamily. Any text is accepted; the rules
// were made for the listed names.
void SelectChipRH850(Job& job, std::string_view partName);
void SelectChipRA(Job& job, std::string_view partName);

// The option range the RA rules give a part, if its prefix is known.
[[nodiscard]] std::optional<AddressRange> RaOptionRange(std::string_view partName);

// Blank option buffer with the part's default option bytes, and its two sums.
void ApplyOptionDefaults(Job& job, std::string_view partName);

}  // namespace ravel
