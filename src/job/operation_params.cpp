/*
 * Moves a job's settings, chip record and checksums into the fixed byte layout of the operation
 * parameter block and back. OperationParamsOf gathers the values into TOperationParams and draws
 * its random bytes from the clock. PackOperationParams zero-fills the block and writes each field
 * at its offset, multi-byte values little-endian, and UnpackOperationParams reads the same offsets
 * back. Range addresses keep only bits 8..23, plus bits 24..31 for the data and ext starts, so a
 * round trip returns them with the low byte zero. WriteAddressWindow reuses offsets 32..39 after
 * packing.
 */
#include "job/operation_params.h"

#include <algorithm>

#include "base/little_endian.h"

namespace ravel {
namespace {

// Byte offsets inside the block.
enum Offset : std::size_t {
  kDeviceCode = 1,
  kChipFamily = 2,
  kChipIndex = 3,
  kDownloadTag = 4,
  kAutoDetect = 5,
  kRandom = 6,
  kPowerOnTime = 8,
  kPowerOffTime = 9,
  kControlBytes = 10,  // PowerCtrl, InterfaceCtrl, AreaCtrl, ProtectCtrl, FillCtrl, ChipCtrl
  // From here, 16-bit fields sit at even offsets, and the three 32-bit sums sit at 64, 68 and 72.
  kMainKBToProcess = 16,
  kMainFlashKB = 18,
  kMainStart = 20,
  kMainEnd = 22,
  kDataFlashUnits = 24,
  kExtFlashUnits = 26,
  kChipParam1 = 28,
  kChipParam2 = 30,
  kMainVendor = 32,
  kMainAdditive = 34,
  kDataVendor = 36,
  kDataAdditive = 38,
  kExtVendor = 40,
  kExtAdditive = 42,
  kOptionCrc16 = 44,
  kOptionSum16 = 46,
  kExtStart = 48,
  kExtEnd = 50,
  kDataStart = 52,
  kDataEnd = 54,
  kOptionCtrl = 56,
  // ChipParam3 takes 60..61, while ChipParam4 and ChipParam5 are single bytes.
  kChipParam3 = 60,
  kChipParam4 = 62,
  kChipParam5 = 63,
  kMain32 = 64,
  kExt32 = 68,
  kData32 = 72,
  kClockIndex = 76,
  kCpuClockIndex = 77,
  kChipInTime = 78,
  kChipOutTime = 79,
  kOptionStart = 80,
  kOptionRows = 84,
  kDataStartTop = 86,
  kExtStartTop = 87,
  // The window fields share bytes with the sum fields: the start covers 32..35 (main vendor and
  // additive), the count 36 (data vendor) and the zero 38 (data additive).
  kWindowStart = 32,
  kWindowCount = 36,
  kWindowZero = 38,
};

// Keeps bits 8..23 only: 0x12345678 is stored as 0x3456, and FromMiddle16 returns 0x00345600.
constexpr std::uint16_t Middle16(std::uint32_t address) { return static_cast<std::uint16_t>(address >> 8); }
constexpr std::uint32_t FromMiddle16(std::uint16_t stored) { return static_cast<std::uint32_t>(stored) << 8; }

}  // namespace

TOperationParams OperationParamsOf(const Job& job, Clock& clock) {
  const ControlSetting& cs = job.settings;
  const TChipRecord& chip = job.chip;
  TOperationParams p;
  p.DeviceCode = cs.DeviceCode;
  p.ChipFamily = cs.ChipFamily;
  p.ChipIndex = cs.ChipIndex;
  p.DownloadTag = cs.DownloadTag;
  p.AutoDetect = cs.AutoDetect;
  // New random bytes are drawn on every call.
  for (auto& r : p.RandomBytes) r = static_cast<std::uint8_t>(clock.Random(255));
  p.PowerOnTime = cs.PowerOnTime;
  p.PowerOffTime = cs.PowerOffTime;
  p.PowerCtrl = cs.PowerCtrl;
  p.InterfaceCtrl = cs.InterfaceCtrl;
  p.AreaCtrl = cs.AreaCtrl;
  p.ProtectCtrl = cs.ProtectCtrl;
  p.FillCtrl = cs.FillCtrl;
  p.ChipCtrl = cs.ChipCtrl;
  // MainKBToProcess and MainRange.end are whatever TrimMainFlashEnd left, if it ran.
  p.MainKBToProcess = chip.MainKBToProcess;
  p.MainFlashKB = chip.MainFlashKB;
  p.MainRange = chip.MainRange;
  p.DataFlashUnits = chip.DataFlashUnits;
  p.ExtFlashUnits = chip.ExtFlashUnits;
  p.ChipParam1 = chip.ChipParam1;
  p.ChipParam2 = chip.ChipParam2;
  p.mainSums = job.mainSums;
  p.dataSums = job.dataSums;
  p.extSums = job.extSums;
  p.OptionCrc16 = chip.OptionCrc16;
  p.OptionSum16 = chip.OptionSum16;
  p.ExtRange = chip.ExtRange;
  p.DataRange = chip.DataRange;
  p.OptionCtrl = cs.OptionCtrl;
  p.ChipParam3 = chip.ChipParam3;
  p.ChipParam4 = chip.ChipParam4;
  p.ChipParam5 = chip.ChipParam5;
  p.ClockIndex = cs.ClockIndex;
  p.CpuClockIndex = cs.CpuClockIndex;
  p.ChipInTime = cs.ChipInTime;
  p.ChipOutTime = cs.ChipOutTime;
  // Only the option range's start is carried; its end has no field.
  p.OptionStart = chip.OptionRange.start;
  p.OptionRows = cs.OptionRows;
  return p;
}

void PackOperationParams(const TOperationParams& p, OperationParamsBytes out) {
  std::uint8_t* b = out.data();
  // Offsets that no field names (0, 57..59, 85) therefore stay 0.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  b[kDeviceCode] = p.DeviceCode;
  b[kChipFamily] = p.ChipFamily;
  b[kChipIndex] = p.ChipIndex;
  b[kDownloadTag] = p.DownloadTag;
  b[kAutoDetect] = p.AutoDetect;
  b[kRandom] = p.RandomBytes[0];
  b[kRandom + 1] = p.RandomBytes[1];
  b[kPowerOnTime] = p.PowerOnTime;
  b[kPowerOffTime] = p.PowerOffTime;
  // The six control bytes go in this fixed order at 10..15.
  const std::uint8_t controls[] = {p.PowerCtrl, p.InterfaceCtrl, p.AreaCtrl, p.ProtectCtrl, p.FillCtrl, p.ChipCtrl};
  std::copy(std::begin(controls), std::end(controls), b + kControlBytes);
  StoreLe16(b + kMainKBToProcess, p.MainKBToProcess);
  StoreLe16(b + kMainFlashKB, p.MainFlashKB);
  // The main range has no top-byte field, so addresses at or above 0x01000000 lose bits 24..31.
  StoreLe16(b + kMainStart, Middle16(p.MainRange.start));
  StoreLe16(b + kMainEnd, Middle16(p.MainRange.end));
  StoreLe16(b + kDataFlashUnits, p.DataFlashUnits);
  StoreLe16(b + kExtFlashUnits, p.ExtFlashUnits);
  StoreLe16(b + kChipParam1, p.ChipParam1);
  StoreLe16(b + kChipParam2, p.ChipParam2);
  StoreLe16(b + kMainVendor, p.mainSums.orvane16);
  StoreLe16(b + kMainAdditive, p.mainSums.binary16);
  StoreLe16(b + kDataVendor, p.dataSums.orvane16);
  StoreLe16(b + kDataAdditive, p.dataSums.binary16);
  StoreLe16(b + kExtVendor, p.extSums.orvane16);
  StoreLe16(b + kExtAdditive, p.extSums.binary16);
  StoreLe16(b + kOptionCrc16, p.OptionCrc16);
  StoreLe16(b + kOptionSum16, p.OptionSum16);
  StoreLe16(b + kExtStart, Middle16(p.ExtRange.start));
  StoreLe16(b + kExtEnd, Middle16(p.ExtRange.end));
  StoreLe16(b + kDataStart, Middle16(p.DataRange.start));
  StoreLe16(b + kDataEnd, Middle16(p.DataRange.end));
  b[kOptionCtrl] = p.OptionCtrl;
  StoreLe16(b + kChipParam3, p.ChipParam3);
  b[kChipParam4] = p.ChipParam4;
  b[kChipParam5] = p.ChipParam5;
  StoreLe32(b + kMain32, p.mainSums.chip32);
  StoreLe32(b + kExt32, p.extSums.chip32);
  StoreLe32(b + kData32, p.dataSums.chip32);
  b[kClockIndex] = p.ClockIndex;
  b[kCpuClockIndex] = p.CpuClockIndex;
  b[kChipInTime] = p.ChipInTime;
  b[kChipOutTime] = p.ChipOutTime;
  StoreLe32(b + kOptionStart, p.OptionStart);
  b[kOptionRows] = p.OptionRows;
  // Top bytes exist only for the data and ext starts; the ends keep bits 8..23 alone.
  b[kDataStartTop] = static_cast<std::uint8_t>(p.DataRange.start >> 24);
  b[kExtStartTop] = static_cast<std::uint8_t>(p.ExtRange.start >> 24);
}

// Reverses PackOperationParams field by field. Each range address comes back with its low byte 0,
// and the main addresses and all range ends also come back with their top byte 0.
TOperationParams UnpackOperationParams(ConstOperationParamsBytes in) {
  const std::uint8_t* b = in.data();
  TOperationParams p;
  p.DeviceCode = b[kDeviceCode];
  p.ChipFamily = b[kChipFamily];
  p.ChipIndex = b[kChipIndex];
  p.DownloadTag = b[kDownloadTag];
  p.AutoDetect = b[kAutoDetect];
  p.RandomBytes = {b[kRandom], b[kRandom + 1]};
  p.PowerOnTime = b[kPowerOnTime];
  p.PowerOffTime = b[kPowerOffTime];
  p.PowerCtrl = b[kControlBytes];
  p.InterfaceCtrl = b[kControlBytes + 1];
  p.AreaCtrl = b[kControlBytes + 2];
  p.ProtectCtrl = b[kControlBytes + 3];
  p.FillCtrl = b[kControlBytes + 4];
  p.ChipCtrl = b[kControlBytes + 5];
  p.MainKBToProcess = LoadLe16(b + kMainKBToProcess);
  p.MainFlashKB = LoadLe16(b + kMainFlashKB);
  p.MainRange = {FromMiddle16(LoadLe16(b + kMainStart)), FromMiddle16(LoadLe16(b + kMainEnd))};
  p.DataFlashUnits = LoadLe16(b + kDataFlashUnits);
  p.ExtFlashUnits = LoadLe16(b + kExtFlashUnits);
  p.ChipParam1 = LoadLe16(b + kChipParam1);
  p.ChipParam2 = LoadLe16(b + kChipParam2);
  // Each sums group is rebuilt from its 32-bit, additive and vendor fields.
  p.mainSums = {LoadLe32(b + kMain32), LoadLe16(b + kMainAdditive), LoadLe16(b + kMainVendor)};
  p.dataSums = {LoadLe32(b + kData32), LoadLe16(b + kDataAdditive), LoadLe16(b + kDataVendor)};
  p.extSums = {LoadLe32(b + kExt32), LoadLe16(b + kExtAdditive), LoadLe16(b + kExtVendor)};
  p.OptionCrc16 = LoadLe16(b + kOptionCrc16);
  p.OptionSum16 = LoadLe16(b + kOptionSum16);
  // The start is the middle 16 bits shifted up by 8, ORed with the top byte from 87: stored 0x3456
  // with top 0x12 gives 0x12345600.
  p.ExtRange = {FromMiddle16(LoadLe16(b + kExtStart)) | (static_cast<std::uint32_t>(b[kExtStartTop]) << 24),
                FromMiddle16(LoadLe16(b + kExtEnd))};
  p.DataRange = {FromMiddle16(LoadLe16(b + kDataStart)) | (static_cast<std::uint32_t>(b[kDataStartTop]) << 24),
                 FromMiddle16(LoadLe16(b + kDataEnd))};
  p.OptionCtrl = b[kOptionCtrl];
  p.ChipParam3 = LoadLe16(b + kChipParam3);
  p.ChipParam4 = b[kChipParam4];
  p.ChipParam5 = b[kChipParam5];
  p.ClockIndex = b[kClockIndex];
  p.CpuClockIndex = b[kCpuClockIndex];
  p.ChipInTime = b[kChipInTime];
  p.ChipOutTime = b[kChipOutTime];
  p.OptionStart = LoadLe32(b + kOptionStart);
  p.OptionRows = b[kOptionRows];
  return p;
}

// Must follow PackOperationParams, whose zero-fill would erase it. It overwrites the main and data
// vendor and additive sums at 32..39, leaving 38..39 as 0.
void WriteAddressWindow(OperationParamsBytes params, std::uint32_t start, std::uint16_t count) {
  std::uint8_t* b = params.data();
  StoreLe32(b + kWindowStart, start);
  StoreLe16(b + kWindowCount, count);
  StoreLe16(b + kWindowZero, 0);
}

}  // namespace ravel
