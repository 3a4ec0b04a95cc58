/*
 * Turns the operator's BIN offset and read-back dialog entries into chip and range values.
 * ReadRangeFromDialog parses the edit texts and hands numbers to RoundReadRange, which snaps
 * addresses to the family's grain and caps the byte count to what 16 bits hold; ReadRangeMessage
 * then words any Shortened or EndBelowStart status for the operator.
 */
#include "job/address_rules.h"

#include <algorithm>

#include "base/edit_integer.h"
#include "base/format.h"
#include "job/chip_catalogue.h"

namespace ravel {

std::string ShowBinOffsetDialog(TChipRecord& chip) {
  // Opening the dialog already resets BinOffset to the main flash start, before any OK.
  chip.BinOffset = chip.MainRange.start;
  return Format("0x%0.8x", chip.BinOffset);
}

void AcceptBinOffset(TChipRecord& chip, std::string_view editOfsAddr) { chip.BinOffset = EditToInt(editOfsAddr); }

std::uint32_t ReadGrain(std::uint8_t chipFamily) { return IsRaFamily(chipFamily) ? 16 : 256; }

ReadRangeResult RoundReadRange(const ReadRange& current, std::uint8_t chipFamily, ReadMode mode,
                               std::uint32_t start, std::uint32_t end, std::uint32_t spinValue) {
  const std::uint32_t grainMask = ReadGrain(chipFamily) - 1;
  ReadRangeResult result{current, ReadRangeStatus::Ok};
  ReadRange& r = result.range;

  if (mode == ReadMode::StartAndLength) {
    const std::uint32_t spin = std::clamp(spinValue, kReadSpinMin, kReadSpinMax);
    r.ReadStartAddress = start & ~grainMask;
    // For RH850 the length is rounded up past the spin value to a multiple of 256: 300 gives (300
    // | 0xFF) + 1 = 512; RA takes the clamped spin value as is. ReadEndAddress keeps its current
    // value.
    r.ReadLength = static_cast<std::uint16_t>(IsRaFamily(chipFamily) ? spin : (spin | 0xFF) + 1);
    return result;
  }

  const std::uint32_t first = start & ~grainMask;
  std::uint32_t last = end | grainMask;
  if (last < first) return {current, ReadRangeStatus::EndBelowStart};

  // The byte count travels in 16 bits; a longer range would wrap to a short or empty read.
  const std::uint64_t longest = 0x10000u - (grainMask + 1);
  if (std::uint64_t{last} - first + 1 > longest) {
    last = static_cast<std::uint32_t>(first + longest - 1);
    result.status = ReadRangeStatus::Shortened;
  }
  r.ReadStartAddress = first;
  r.ReadEndAddress = last;
  r.ReadLength = static_cast<std::uint16_t>(last - first + 1);
  return result;
}

ReadRangeResult ReadRangeFromDialog(const ReadRange& current, std::uint8_t chipFamily, ReadMode mode,
                                    std::string_view editAdrS, std::string_view editAdrE, std::uint32_t spinValue) {
  const std::uint32_t start = EditToInt(editAdrS);
  const std::uint32_t end = mode == ReadMode::StartAndEnd ? EditToInt(editAdrE) : current.ReadEndAddress;
  return RoundReadRange(current, chipFamily, mode, start, end, spinValue);
}

std::string ReadRangeMessage(const ReadRangeResult& result) {
  const ReadRange& r = result.range;
  switch (result.status) {
    case ReadRangeStatus::Ok:
      return {};
    case ReadRangeStatus::Shortened:
      return Format("Read range shortened to 0x%0.8x - 0x%0.8x (%d bytes).", r.ReadStartAddress, r.ReadEndAddress,
                    r.ReadLength);
    case ReadRangeStatus::EndBelowStart:
      return "The read end address is below the start address!";
  }
  return {};
}

}  // namespace ravel
