#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/clock.h"
#include "job/job.h"

namespace ravel {

inline constexpr std::size_t kOperationParamsSize = 96;
using OperationParamsBytes = std::span<std::uint8_t, kOperationParamsSize>;
using ConstOperationParamsBytes = std::span<const std::uint8_t, kOperationParamsSize>;

// The job-settings snapshot most requests carry. Ranges are whole addresses here; the layout
// keeps bits 8..23 of each (and bits 24..31 of the data and ext. starts), so unpacking gives
// the other bits as 0.
struct TOperationParams {
  std::uint8_t DeviceCode = kDefaultDeviceCode;
  std::uint8_t ChipFamily = 0;
  std::uint8_t ChipIndex = 0;
  std::uint8_t DownloadTag = 0;
  std::uint8_t AutoDetect = 0;
  std::array<std::uint8_t, 2> RandomBytes{};
  std::uint8_t PowerOnTime = 0;
  std::uint8_t PowerOffTime = 0;
  std::uint8_t PowerCtrl = 0;
  std::uint8_t InterfaceCtrl = 0;
  std::uint8_t AreaCtrl = 0;
  std::uint8_t ProtectCtrl = 0;
  std::uint8_t FillCtrl = 0;
  std::uint8_t ChipCtrl = 0;
  std::uint16_t MainKBToProcess = 0;
  std::uint16_t MainFlashKB = 0;
  AddressRange MainRange;
  std::uint16_t DataFlashUnits = 0;
  std::uint16_t ExtFlashUnits = 0;
  std::uint16_t ChipParam1 = 0;
  std::uint16_t ChipParam2 = 0;
  AreaChecksums mainSums;
  AreaChecksums dataSums;
  AreaChecksums extSums;
  std::uint16_t OptionCrc16 = 0;
  std::uint16_t OptionSum16 = 0;
  AddressRange ExtRange;
  AddressRange DataRange;
  std::uint8_t OptionCtrl = 0;
  std::uint16_t ChipParam3 = 0;
  std::uint8_t ChipParam4 = 0;
  std::uint8_t ChipParam5 = 0;
  std::uint8_t ClockIndex = 0;
  std::uint8_t CpuClockIndex = 0;
  std::uint8_t ChipInTime = 0;
  std::uint8_t ChipOutTime = 0;
  std::uint32_t OptionStart = 0;
  std::uint8_t OptionRows = 0;
};

// The snapshot of the current job, with two fresh random bytes (0..254) drawn from the clock.
[[nodiscard]] TOperationParams OperationParamsOf(const Job& job, Clock& clock);

// Writes all 96 bytes, reserved ones as 0.
void PackOperationParams(const TOperationParams& params, OperationParamsBytes out);
[[nodiscard]] TOperationParams UnpackOperationParams(ConstOperationParamsBytes in);

// The address-range read replaces bytes 32..39 with the window: start, byte count, 0.
void WriteAddressWindow(OperationParamsBytes params, std::uint32_t start, std::uint16_t count);

}  // namespace ravel
