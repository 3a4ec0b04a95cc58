#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "job/job.h"

namespace ravel {

// ---- Main flash BIN file placement (TFormOfsAddr) ----

// EditOfsAddr's text when the dialog opens; BinOffset becomes the main flash start.
[[nodiscard]] std::string ShowBinOffsetDialog(TChipRecord& chip);
// OK: BinOffset := the edit's value. A text that is no integer raises ConversionError and
// leaves BinOffset as it was.
void AcceptBinOffset(TChipRecord& chip, std::string_view editOfsAddr);

// Main flash buffer index of a BIN file's first byte: BinOffset rounded down to 16.
[[nodiscard]] constexpr std::uint32_t BinBufferIndex(std::uint32_t binOffset) { return binOffset & ~0xFu; }

// The main block a BIN file of lastOffset + 1 bytes adds: where its bytes actually lie.
[[nodiscard]] constexpr AddressRange BinMainBlock(std::uint32_t binOffset, std::uint32_t lastOffset) {
  const std::uint32_t start = BinBufferIndex(binOffset);
  return {start, start + lastOffset};
}

// ---- Read-back range (TSetAddressForm) ----

enum class ReadMode : std::uint8_t { StartAndLength = 0, StartAndEnd = 3 };

struct ReadRange {
  std::uint32_t ReadStartAddress = 0;
  std::uint32_t ReadEndAddress = 0;
  std::uint16_t ReadLength = 256;
  constexpr bool operator==(const ReadRange&) const = default;
};

enum class ReadRangeStatus : std::uint8_t {
  Ok,
  Shortened,      // longer than a 16-bit byte count: the end was brought in
  EndBelowStart,  // refused, the range is unchanged
};

struct ReadRangeResult {
  ReadRange range;
  ReadRangeStatus status = ReadRangeStatus::Ok;
};

// Rounding grain of read-back addresses: 16 bytes for RA, 256 for RH850.
[[nodiscard]] std::uint32_t ReadGrain(std::uint8_t chipFamily);

// Smallest and largest value of SpinEditRD.
inline constexpr std::uint32_t kReadSpinMin = 16;
inline constexpr std::uint32_t kReadSpinMax = 4096;

// The dialog's OK over values. Mode StartAndLength keeps ReadEndAddress and takes the length from
// the spin value (clamped to the spin edit's range); mode StartAndEnd takes the end.
[[nodiscard]] ReadRangeResult RoundReadRange(const ReadRange& current, std::uint8_t chipFamily, ReadMode mode,
                                             std::uint32_t start, std::uint32_t end, std::uint32_t spinValue);

// The same over the edits' texts (EditAdrS, EditAdrE; the end edit is read in mode
// StartAndEnd only). A text that is no integer raises ConversionError before anything changes.
[[nodiscard]] ReadRangeResult ReadRangeFromDialog(const ReadRange& current, std::uint8_t chipFamily, ReadMode mode,
                                                  std::string_view editAdrS, std::string_view editAdrE,
                                                  std::uint32_t spinValue);

// The operator's message for a range that was shortened or refused (empty for Ok).
[[nodiscard]] std::string ReadRangeMessage(const ReadRangeResult& result);

}  // namespace ravel
