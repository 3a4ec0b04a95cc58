/*
 * Checks how a TOperationParams is packed into a 96-byte block, a size the layout test asserts.
 * PackOperationParams writes the block, UnpackOperationParams reads it back, OperationParamsOf
 * builds one from a Job and a clock, and WriteAddressWindow overwrites part of a packed block.
 * DistinctParams gives every field its own value, so kLayout can state which value each offset
 * must hold, and Read assembles those little-endian values for comparison.
 */
#include "job/operation_params.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fake_clock.h"

namespace ravel {
namespace {

// A parameter block in which every field holds a value no other field holds.
TOperationParams DistinctParams() {
  // Two-byte fields hold their own two byte values, so each packed byte is easy to trace:
  // MainKBToProcess 0x1110 packs as 0x10, 0x11 at offsets 16 and 17.
  TOperationParams p;
  p.DeviceCode = 0x81;
  p.ChipFamily = 0x82;
  p.ChipIndex = 0x83;
  p.DownloadTag = 0x84;
  p.AutoDetect = 0x05;
  p.RandomBytes = {0x86, 0x87};
  p.PowerOnTime = 0x88;
  p.PowerOffTime = 0x89;
  p.PowerCtrl = 0x8A;
  p.InterfaceCtrl = 0x8B;
  p.AreaCtrl = 0x8C;
  p.ProtectCtrl = 0x8D;
  p.FillCtrl = 0x8E;
  p.ChipCtrl = 0x8F;
  p.MainKBToProcess = 0x1110;
  p.MainFlashKB = 0x1312;
  // Only bits 8..23 of each range bound are packed, so MainRange appears as 0x1415 and 0x1617. The
  // ext and data starts also carry their top bytes, 0x57 and 0x56, which land at offsets 87 and
  // 86.
  p.MainRange = {0x00141500, 0x001617FF};
  p.DataFlashUnits = 0x1918;
  p.ExtFlashUnits = 0x1B1A;
  p.ChipParam1 = 0x1D1C;
  p.ChipParam2 = 0x1F1E;
  // Each sum set packs its 32-bit value at 64, 72 or 68 for main, data and ext, and its 16-bit
  // values third first, so mainSums puts 0x2120 at 32 and 0x2322 at 34.
  p.mainSums = {0x43424140, 0x2322, 0x2120};
  p.extSums = {0x47464544, 0x2B2A, 0x2928};
  p.dataSums = {0x4B4A4948, 0x2726, 0x2524};
  p.OptionCrc16 = 0x2D2C;
  p.OptionSum16 = 0x2F2E;
  p.ExtRange = {0x57313000, 0x003332FF};
  p.DataRange = {0x56353400, 0x003736FF};
  p.OptionCtrl = 0x38;
  p.ChipParam3 = 0x3D3C;
  p.ChipParam4 = 0x3E;
  p.ChipParam5 = 0x3F;
  p.ClockIndex = 0x4C;
  p.CpuClockIndex = 0x4D;
  p.ChipInTime = 0x4E;
  p.ChipOutTime = 0x4F;
  p.OptionStart = 0x53525150;
  p.OptionRows = 0x54;
  return p;
}

struct Field {
  std::size_t offset;
  std::size_t width;
  std::uint32_t value;  // little-endian over `width` bytes
};

// The block's layout as the units read it, with the values of DistinctParams.
const std::vector<Field> kLayout = {
    {0, 1, 0},          {1, 1, 0x81},       {2, 1, 0x82},       {3, 1, 0x83},       {4, 1, 0x84},
    {5, 1, 0x05},       {6, 1, 0x86},       {7, 1, 0x87},       {8, 1, 0x88},       {9, 1, 0x89},
    {10, 1, 0x8A},      {11, 1, 0x8B},      {12, 1, 0x8C},      {13, 1, 0x8D},      {14, 1, 0x8E},
    {15, 1, 0x8F},      {16, 2, 0x1110},    {18, 2, 0x1312},    {20, 2, 0x1415},    {22, 2, 0x1617},
    {24, 2, 0x1918},    {26, 2, 0x1B1A},    {28, 2, 0x1D1C},    {30, 2, 0x1F1E},    {32, 2, 0x2120},
    {34, 2, 0x2322},    {36, 2, 0x2524},    {38, 2, 0x2726},    {40, 2, 0x2928},    {42, 2, 0x2B2A},
    {44, 2, 0x2D2C},    {46, 2, 0x2F2E},    {48, 2, 0x3130},    {50, 2, 0x3332},    {52, 2, 0x3534},
    {54, 2, 0x3736},    {56, 1, 0x38},      {57, 3, 0},         {60, 2, 0x3D3C},    {62, 1, 0x3E},
    {63, 1, 0x3F},      {64, 4, 0x43424140}, {68, 4, 0x47464544}, {72, 4, 0x4B4A4948}, {76, 1, 0x4C},
    {77, 1, 0x4D},      {78, 1, 0x4E},      {79, 1, 0x4F},      {80, 4, 0x53525150}, {84, 1, 0x54},
    {85, 1, 0},         {86, 1, 0x56},      {87, 1, 0x57},      {88, 4, 0},         {92, 4, 0},
};

// Assembles f.width bytes from f.offset, lowest first: bytes 0x10 and 0x11 at offset 16 give
// 0x1110. The value member of f is not read, so callers pass 0 for it.
std::uint32_t Read(const std::array<std::uint8_t, kOperationParamsSize>& b, const Field& f) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < f.width; ++i) v |= static_cast<std::uint32_t>(b[f.offset + i]) << (8 * i);
  return v;
}

TEST(OperationParams, EveryOffsetOfTheLayout) {
  std::array<std::uint8_t, kOperationParamsSize> bytes;
  // With the buffer prefilled with 0xEE, the zero entries of kLayout show that packing writes the
  // reserved bytes itself rather than leaving what the buffer held.
  bytes.fill(0xEE);
  PackOperationParams(DistinctParams(), bytes);

  // next holds where the previous field ended, so the loop also proves that kLayout has no gaps or
  // overlaps and ends exactly at the block size.
  std::size_t next = 0;
  for (const Field& f : kLayout) {
    ASSERT_EQ(f.offset, next) << "layout table has a gap";
    EXPECT_EQ(Read(bytes, f), f.value) << "offset " << f.offset;
    next = f.offset + f.width;
  }
  EXPECT_EQ(next, kOperationParamsSize);
}

TEST(OperationParams, UnpackGivesBackTheKeptBits) {
  std::array<std::uint8_t, kOperationParamsSize> bytes{};
  const TOperationParams in = DistinctParams();
  PackOperationParams(in, bytes);
  const TOperationParams out = UnpackOperationParams(bytes);

  EXPECT_EQ(out.DeviceCode, in.DeviceCode);
  EXPECT_EQ(out.RandomBytes, in.RandomBytes);
  EXPECT_EQ(out.ChipCtrl, in.ChipCtrl);
  EXPECT_EQ(out.mainSums, in.mainSums);
  EXPECT_EQ(out.dataSums, in.dataSums);
  EXPECT_EQ(out.extSums, in.extSums);
  EXPECT_EQ(out.OptionCrc16, in.OptionCrc16);
  EXPECT_EQ(out.OptionSum16, in.OptionSum16);
  EXPECT_EQ(out.ChipParam3, in.ChipParam3);
  EXPECT_EQ(out.OptionStart, in.OptionStart);
  EXPECT_EQ(out.OptionRows, in.OptionRows);
  // Bits 8..23 of every range, and 24..31 of the data and ext. starts.
  EXPECT_EQ(out.MainRange, (AddressRange{0x00141500, 0x00161700}));
  EXPECT_EQ(out.DataRange, (AddressRange{0x56353400, 0x00373600}));
  EXPECT_EQ(out.ExtRange, (AddressRange{0x57313000, 0x00333200}));
}

TEST(OperationParams, SnapshotOfTheJobDrawsFreshRandomBytesForEveryRequest) {
  Job job;
  job.settings.DeviceCode = 0x80;
  job.settings.ChipFamily = 0x04;
  job.settings.PowerCtrl = 0x95;
  job.chip.MainKBToProcess = 2048;
  job.chip.MainRange = {0, 0x1FFFFF};
  job.chip.DataRange = {0xFF200000, 0xFF20FFFF};
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  job.mainSums = {0xCAFEF00D, 0x1234, 0x5678};
  testing::FakeClock clock;

  std::array<std::uint8_t, kOperationParamsSize> first{};
  std::array<std::uint8_t, kOperationParamsSize> bytes{};
  PackOperationParams(OperationParamsOf(job, clock), first);
  EXPECT_EQ(first[1], 0x80);
  EXPECT_EQ(first[2], 0x04);
  EXPECT_EQ(first[10], 0x95);
  EXPECT_EQ(Read(first, {16, 2, 0}), 2048u);
  // The MainRange end 0x1FFFFF keeps bits 8..23, which gives 0x1FFF. The data start 0xFF200000
  // gives 0x2000 at 52 and puts its top byte 0xFF at 86.
  EXPECT_EQ(Read(first, {22, 2, 0}), 0x1FFFu);
  EXPECT_EQ(Read(first, {32, 2, 0}), 0x5678u);  // vendor sum first
  EXPECT_EQ(Read(first, {34, 2, 0}), 0x1234u);
  EXPECT_EQ(Read(first, {52, 2, 0}), 0x2000u);
  EXPECT_EQ(first[86], 0xFF);
  EXPECT_EQ(Read(first, {64, 4, 0}), 0xCAFEF00Du);
  EXPECT_EQ(Read(first, {80, 4, 0}), 0x0100A100u);

  bool changed = false;
  for (int request = 0; request < 8; ++request) {
    PackOperationParams(OperationParamsOf(job, clock), bytes);
    EXPECT_LE(bytes[6], 254);
    EXPECT_LE(bytes[7], 254);
    changed |= bytes[6] != first[6] || bytes[7] != first[7];
    // Copying the first block's random bytes back lets the whole arrays be compared for every
    // other byte.
    bytes[6] = first[6];
    bytes[7] = first[7];
    EXPECT_EQ(bytes, first) << "only the random bytes may change";
  }
  EXPECT_TRUE(changed);
}

TEST(OperationParams, AddressWindowReplacesBytes32To39) {
  std::array<std::uint8_t, kOperationParamsSize> bytes{};
  PackOperationParams(DistinctParams(), bytes);
  // The address 0xFF201000 and the length 0x1000 are written little-endian at 32 and 36 over the
  // packed sums. Bytes 31 and 40 show that the neighbouring ChipParam2 and ext sum bytes keep
  // their packed values.
  WriteAddressWindow(bytes, 0xFF201000, 0x1000);
  const std::array<std::uint8_t, 8> window = {0x00, 0x10, 0x20, 0xFF, 0x00, 0x10, 0x00, 0x00};
  EXPECT_TRUE(std::equal(window.begin(), window.end(), bytes.begin() + 32));
  EXPECT_EQ(bytes[31], 0x1F);
  EXPECT_EQ(bytes[40], 0x28);
}

}  // namespace
}  // namespace ravel
