/*
 * Tests the project file codec. EncodeProject turns a Job into bytes, DecodeProject reads them
 * into a Job and a ProjectFileInfo, and RestoreJobFlags and RestoreJobFields then apply the stored
 * flag byte and job header; Load runs these in that order. A file is a fixed part of masked
 * strings and little-endian fields, then a 2049-byte key, then sections whose bytes are XORed with
 * that key and a random byte, then a 32-bit byte sum and 256 trailing random bytes. MakeRh850Job
 * and MakeRaJob build jobs whose values all differ from a reset job, and JobText flattens whatever
 * a load must restore. The tests pin offsets, section lengths, older versions, the refusal of
 * damaged or cut files without touching the target, and saving and opening on disk.
 */
#include "job/project_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "object_file_fixture.h"
#include "recording_console.h"

namespace ravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Main flash contents start at this offset in the buffer. It is stored at 174 and again after the
// main tag, and the main run begins with the byte at this offset.
constexpr std::uint32_t kMainBase = 0x100;

// Seeding makes every encode repeatable and gives each area its own contents.
void FillRandom(std::uint8_t* p, std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(rng());
}

// An RH850 job on a small chip with data flash, the user boot area and three block lists.
void MakeRh850Job(Job& job) {
  ControlSetting& cs = job.settings;
  TChipRecord& chip = job.chip;
  cs = ControlSetting{};
  cs.DeviceCode = 0x80;
  cs.ChipFamily = 0x02;
  cs.ChipIndex = 5;
  cs.PowerCtrl = 0x95;
  cs.InterfaceCtrl = 0x25;
  cs.AreaCtrl = 0xAD;
  cs.ProtectCtrl = 0x1B;
  cs.FillCtrl = 0x30;
  cs.ChipCtrl = 0x00;
  cs.OptionCtrl = 0x7F;
  cs.OptionRows = 8;
  cs.ClockIndex = 5;
  cs.CpuClockIndex = 7;
  cs.PowerOnTime = 10;
  cs.PowerOffTime = 12;
  cs.ChipInTime = 17;
  cs.ChipOutTime = 19;
  cs.AutoDetect = 5;
  cs.SNCtrl = 0x41;
  cs.JobOptionByte = 0x3C;
  cs.SNLength = 4;
  cs.SNIncrement = 3;
  cs.SNValue = 0x12345678;
  cs.SNAddress = 0x000003F0;
  cs.CountLimit = 261990;
  chip.ChipName = "R7F701035";
  chip.MainFlashKB = 32;
  chip.MainKBToProcess = 32;
  chip.MainRange = {0, 0x7FFF};
  chip.DataFlashKB = 32;
  chip.DataFlashUnits = 128;
  chip.DataRange = {0xFF200000, 0xFF207FFF};
  chip.ExtFlashUnits = 128;
  chip.ExtRange = {0x01000000, 0x01007FFF};
  chip.OptionRange = {};  // RH850 parts have none
  chip.MainBase = kMainBase;
  chip.BinOffset = 0x1008;
  chip.IdCodeLength = 16;
  chip.UserBootAreaFlag = true;
  chip.ChipParam1 = 1024;
  chip.ChipParam2 = 4;
  chip.ChipParam3 = 500;
  chip.ChipParam4 = 30;
  chip.ChipParam5 = 31;
  chip.OptionCrc16 = 0xA1A2;
  chip.OptionSum16 = 0xB1B2;
  job.mainSums = {0xC0C1C2C3, 0xC4C5, 0xC6C7};
  job.dataSums = {0xD0D1D2D3, 0xD4D5, 0xD6D7};
  job.extSums = {0xE0E1E2E3, 0xE4E5, 0xE6E7};
  job.ObjectFileName = "app_v2.hex";
  job.FileChecksum = 0x0BADF00D;
  job.DataFileSum = 0x00012345;
  job.MainFileLowAddress = 0x00000100;
  job.MainFileEndAddress = 0x00007EFF;
  job.OptionDataPresent = true;
  job.RaClassAFlag = false;

  // Main flash is blanked before the 32 KB from kMainBase are filled, so bytes outside the
  // processed area hold kBlank, as they do after a load.
  job.mainFlash.Fill(kBlank);
  FillRandom(job.mainFlash.data() + kMainBase, 32 * 1024, 1);
  FillRandom(job.dataFlash.data(), 32 * 1024, 2);
  FillRandom(job.extFlash.data(), 32 * 1024, 3);
  FillRandom(job.option.data(), kOptionBufferSize, 4);
  FillRandom(job.blockTable.data(), job.blockTable.size(), 5);

  job.mainBlocks.Clear();
  job.dataBlocks.Clear();
  job.extBlocks.Clear();
  job.mainBlocks.entries = {0x100, 0x1FFF, 0x4000, 0x40FF, 0x7000, 0x7EFF};
  job.mainBlocks.entries[127] = 0x5A5A5A5A;  // the whole list travels, not only the counted part
  job.mainBlocks.count = 6;
  job.dataBlocks.entries = {0xFF200000, 0xFF2000FF, 0xFF204000, 0xFF207FFF};
  // Like entries[127] of the main list, this last data entry lies outside the counted part and
  // must still survive the round trip.
  job.dataBlocks.entries[255] = 0xA5A5A5A5;
  job.dataBlocks.count = 4;
  job.extBlocks.entries = {0x01000000, 0x01001FFF};
  job.extBlocks.count = 2;
}

// An RA6M4-class job with option data, 8 KB data flash and no ext. area.
void MakeRaJob(Job& job) {
  MakeRh850Job(job);
  job.settings.ChipFamily = 0xA4;
  job.settings.ChipCtrl = 6;
  job.settings.OptionCtrl = 2;
  job.settings.OptionRows = 32;
  job.chip.ChipName = "R7FA6M4AF3CFB";
  job.chip.DataFlashKB = 8;
  job.chip.DataFlashUnits = 32;
  job.chip.DataRange = {0x08000000, 0x08001FFF};
  job.chip.ExtFlashUnits = 0;
  job.chip.ExtRange = {};
  job.chip.OptionRange = {0x0100A100, 0x0100A2FF};
  job.chip.UserBootAreaFlag = false;
  job.RaClassAFlag = true;
  // Only the first 8 KB of data flash keep their contents, matching DataFlashKB 8. The rest of the
  // buffer is set to kBlank.
  std::fill(job.dataFlash.data() + 8 * 1024, job.dataFlash.data() + kDataFlashBufferSize, kBlank);
  job.extFlash.Fill(kBlank);
  job.extBlocks.Clear();
  job.dataBlocks.Clear();
  job.dataBlocks.entries = {0x08000000, 0x080007FF};
  job.dataBlocks.count = 2;
}

// What a project load must restore, as one comparable text.
std::string JobText(const Job& job) {
  const ControlSetting& cs = job.settings;
  const TChipRecord& c = job.chip;
  std::ostringstream s;
  // Every value is written in hex and followed by a comma. Byte-sized fields are widened to
  // unsigned so that they print as numbers rather than characters.
  for (const unsigned v : {unsigned{cs.DeviceCode},
                           unsigned{cs.ChipFamily},
                           unsigned{cs.ChipIndex},
                           unsigned{cs.PowerCtrl},
                           unsigned{cs.InterfaceCtrl},
                           unsigned{cs.AreaCtrl},
                           unsigned{cs.ProtectCtrl},
                           unsigned{cs.FillCtrl},
                           unsigned{cs.ChipCtrl},
                           unsigned{cs.OptionCtrl},
                           unsigned{cs.OptionRows},
                           unsigned{cs.ClockIndex},
                           unsigned{cs.CpuClockIndex},
                           unsigned{cs.PowerOnTime},
                           unsigned{cs.PowerOffTime},
                           unsigned{cs.ChipInTime},
                           unsigned{cs.ChipOutTime},
                           unsigned{cs.AutoDetect},
                           unsigned{cs.SNCtrl},
                           unsigned{cs.JobOptionByte},
                           unsigned{cs.SNLength},
                           unsigned{cs.SNIncrement},
                           cs.SNValue,
                           cs.SNAddress,
                           static_cast<unsigned>(cs.CountLimit),
                           unsigned{c.MainFlashKB},
                           unsigned{c.DataFlashKB},
                           unsigned{c.ExtFlashUnits},
                           unsigned{c.MainKBToProcess},
                           unsigned{c.DataFlashUnits},
                           c.MainRange.start,
                           c.MainRange.end,
                           c.DataRange.start,
                           c.DataRange.end,
                           c.ExtRange.start,
                           c.ExtRange.end,
                           c.OptionRange.start,
                           c.OptionRange.end,
                           c.MainBase,
                           c.BinOffset,
                           unsigned{c.IdCodeLength},
                           unsigned{c.UserBootAreaFlag},
                           unsigned{c.ChipParam1},
                           unsigned{c.ChipParam2},
                           unsigned{c.ChipParam3},
                           unsigned{c.ChipParam4},
                           unsigned{c.ChipParam5},
                           unsigned{c.OptionCrc16},
                           unsigned{c.OptionSum16},
                           job.mainSums.chip32,
                           unsigned{job.mainSums.binary16},
                           unsigned{job.mainSums.orvane16},
                           job.dataSums.chip32,
                           unsigned{job.dataSums.binary16},
                           unsigned{job.dataSums.orvane16},
                           job.extSums.chip32,
                           unsigned{job.extSums.binary16},
                           unsigned{job.extSums.orvane16},
                           job.FileChecksum,
                           job.DataFileSum,
                           job.MainFileLowAddress,
                           job.MainFileEndAddress,
                           unsigned{job.OptionDataPresent},
                           unsigned{job.RaClassAFlag}})
    s << std::hex << v << ',';
  s << c.ChipName << '|' << job.ObjectFileName << '|';
  // A list prints its count and all of its entries, so values past the count are compared too.
  const auto list = [&s](const auto& l) {
    s << unsigned{l.count} << ':';
    for (const std::uint32_t e : l.entries) s << e << ' ';
  };
  list(job.mainBlocks);
  list(job.dataBlocks);
  list(job.extBlocks);
  // Buffers are compared by CRC over fixed spans: the first 128 KB of main flash, the whole data,
  // ext and option buffers, and the first 1024 bytes of the block table.
  s << '|' << CalcCrc32Range(job.mainFlash.span(), 0, 0x1FFFF) << ','
    << CalcCrc32Range(job.dataFlash.span(), 0, kDataFlashBufferSize - 1) << ','
    << CalcCrc32Range(job.extFlash.span(), 0, kExtFlashBufferSize - 1) << ','
    << CalcCrc32Range(job.option.span(), 0, kOptionBufferSize - 1) << ',' << CalcCrc32Range(job.blockTable, 0, 1023);
  return s.str();
}

// The option range rule of the catalogue, as the app binds it: RA parts get their end.
std::optional<std::uint32_t> TestOptionEnd(const Job& job, std::uint32_t start) {
  // Families below 0x80 get no end, so MakeRh850Job's family 0x02 leaves OptionRange.end alone.
  // MakeRaJob's 0xA4 with start 0x0100A100 gives 0x0100A2FF.
  if (job.settings.ChipFamily < 0x80) return std::nullopt;
  return start + 0x1FF;
}

// A load as the main window runs it: read, then the flags and the job header fields.
ProjectReadResult Load(ByteView file, Job& job, ProjectFileInfo& info) {
  // The flags and the header are applied only after a successful decode, so a refused file never
  // reaches them.
  ProjectReadResult r = DecodeProject(file, job, info);
  if (r.ok()) {
    RestoreJobFlags(job, info.jobFlags);
    RestoreJobFields(job, info.jobHeader, TestOptionEnd);
  }
  return r;
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // Only the top byte is cast before its shift. The shifts by 8 and 16 fit in the promoted int.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The sum field sits before the 256 trailing random bytes.
std::size_t SumAt(const Bytes& file) { return file.size() - 256 - 4; }

// Reseals a deliberately altered file: it sums every byte before the sum field and stores the
// result little-endian, so the load passes the sum check and stops, if at all, on the field under
// test.
void FixSum(Bytes& file) {
  const std::size_t at = SumAt(file);
  const std::uint32_t sum = ByteSum32(file.data(), at);
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// A run carries one random byte before each 1024-byte stretch, plus one more. So 2048 bytes take
// 2048 + 1 + 2 = 2051, and 1280 bytes take 1280 + 1 + 1 = 1282.
constexpr std::size_t KeyedRunLength(std::size_t n) { return n + 1 + n / 1024; }

class ProjectFileTest : public ::testing::Test {
 protected:
  Bytes Encode(const Job& job) { return EncodeProject(job, {kRavelModelCode, 1}, clock); }

  testing::FakeClock clock;
  // source is what gets encoded, target is what gets decoded into, and info receives the file's
  // version, model and stored job header.
  Job source;
  Job target;
  ProjectFileInfo info;
};

TEST_F(ProjectFileTest, Rh850AndRaRoundTripsRestoreEveryField) {
  for (const auto make : {&MakeRh850Job, &MakeRaJob}) {
    make(source);
    const Bytes file = Encode(source);
    target.ResetToStartup();
    // The filled block table must be overwritten by the file's table. The stray byte at 0x20000
    // lies just past JobText's 128 KB main CRC, so it is checked on its own for blanking.
    target.blockTable.fill(0x11);
    target.mainFlash[0x20000] = 0x00;  // left over from an earlier job

    const ProjectReadResult r = Load(file, target, info);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(r.message, "Project File Open Success!");
    EXPECT_EQ(JobText(target), JobText(source)) << source.chip.ChipName;
    EXPECT_EQ(target.mainFlash[0x20000], kBlank);
    EXPECT_EQ(info.version, 4);
    EXPECT_EQ(info.modelCode, 80);
    EXPECT_EQ(info.modelName, "Selkor200RAH");
  }
}

TEST_F(ProjectFileTest, ModelCodeBecomesDeviceCodeUntilTheJobHeaderIsRestored) {
  MakeRh850Job(source);
  // Until the header is applied, DeviceCode holds the file's model byte 0x50 from offset 7 rather
  // than the job's 0x80.
  ASSERT_TRUE(DecodeProject(Encode(source), target, info).ok());
  EXPECT_EQ(target.settings.DeviceCode, 0x50);
  RestoreJobFields(target, info.jobHeader, TestOptionEnd);
  EXPECT_EQ(target.settings.DeviceCode, 0x80);
}

TEST_F(ProjectFileTest, OptionRangeEndComesFromTheRule) {
  MakeRaJob(source);
  source.chip.OptionRange.end = 0;  // never stored
  ASSERT_TRUE(DecodeProject(Encode(source), target, info).ok());
  target.chip.OptionRange.end = 0x77777777;

  // With an empty rule, the end stays as it stood in the target, while the start is still restored
  // from the header.
  RestoreJobFields(target, info.jobHeader, {});
  EXPECT_EQ(target.chip.OptionRange, (AddressRange{0x0100A100, 0x77777777}));
  RestoreJobFields(target, info.jobHeader, TestOptionEnd);
  EXPECT_EQ(target.chip.OptionRange, (AddressRange{0x0100A100, 0x0100A2FF}));
}

TEST_F(ProjectFileTest, FixedPartLayout) {
  MakeRh850Job(source);
  source.chip.ChipName = "R7F7010353AFP-ABCDEFGH";  // 22 characters, cut to 20
  const Bytes f = Encode(source);

  // The six-byte magic comes first, then the format version 4 and the model byte.
  EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "Orvane");
  EXPECT_EQ(f[6], 4);
  EXPECT_EQ(f[7], 0x50);
  // Decodes a masked string field, stopping at its width or at its first zero byte.
  const auto unmask = [&f](std::size_t at, std::size_t width, std::uint8_t mask) {
    std::string s;
    for (std::size_t i = 0; i < width && f[at + i] != 0; ++i) s.push_back(static_cast<char>(f[at + i] ^ mask));
    return s;
  };
  EXPECT_EQ(unmask(8, 16, kProjectMaskS), "Selkor200RAH");
  EXPECT_EQ(unmask(24, 20, kProjectMaskS), "R7F7010353AFP-ABCDEF");
  EXPECT_EQ(unmask(44, 48, kProjectMaskS), "app_v2.hex");
  EXPECT_EQ(f[44 + 10], 0) << "the padding is not masked";

  struct Field {
    std::size_t at;
    std::uint32_t value;
  };
  // These are four-byte little-endian fields of the fixed part holding MakeRh850Job's values. 258
  // holds the main byte count, 32 KB, and 280 to 291 hold the main, data and ext range starts.
  const Field fields[] = {
      {128, 0x0BADF00D},
      {132, 0x00012345},
      {156, 261990},
      {160, 0x100},
      {164, 0x7EFF},
      {174, kMainBase},
      {178, 0x1008},
      {258, 32768},
      {280, 0},
      {284, 0xFF200000},
      {288, 0x01000000},
      // Checksums: additive before vendor, OptionSum16 before OptionCrc16, 32-bit main, data, ext.
      {306, 0xC4C5},
      {310, 0xC6C7},
      {314, 0xD4D5},
      {318, 0xD6D7},
      {322, 0xB1B2},
      {326, 0xA1A2},
      {330, 0xE4E5},
      {334, 0xE6E7},
      {338, 0xC0C1C2C3},
      {342, 0xD0D1D2D3},
      {346, 0xE0E1E2E3},
  };
  for (const Field& fd : fields) EXPECT_EQ(Le32(f, fd.at), fd.value) << "offset " << fd.at;
  EXPECT_EQ(f[168] | (f[169] << 8), 3);
  EXPECT_EQ(f[170] | (f[171] << 8), 32);
  EXPECT_EQ(f[172], 8);
  EXPECT_EQ(f[173], 16);
  EXPECT_EQ(f[256], 1);
  EXPECT_EQ(f[257], 0);
  // DataFlashKB 32 and ExtFlashUnits 128 are two-byte fields at 262 and 264, the sizes that the
  // refusal cases push past their limits.
  EXPECT_EQ(f[262] | (f[263] << 8), 32);
  EXPECT_EQ(f[264] | (f[265] << 8), 128);
  // This job sets option data and the user boot area, and leaves RaClassAFlag clear.
  EXPECT_EQ(f[304], kJobFlagOptionDataPresent | kJobFlagUserBootArea);
  EXPECT_EQ(f[305], 0);
  // Reserved spans that must be zero, given as half-open offset ranges.
  const std::pair<std::size_t, std::size_t> zeros[] = {{92, 128},  {136, 156}, {182, 256},
                                                       {266, 280}, {292, 304}, {350, 354}};
  for (const auto& [from, to] : zeros)
    for (std::size_t i = from; i < to; ++i) EXPECT_EQ(f[i], 0) << "offset " << i;
}

TEST_F(ProjectFileTest, KeyedSectionsUseTheirKeys) {
  MakeRh850Job(source);
  const Bytes f = Encode(source);
  // The key is the 2049 bytes starting at 354, and no key byte is 0xFF.
  const auto key = [&f](std::size_t k) { return f[354 + k]; };
  for (std::size_t k = 0; k < 2049; ++k) ASSERT_LE(key(k), 254);

  // The tag is masked with kProjectMaskC. 2406 then holds the random byte that is XORed, together
  // with the key, over the 2048-byte job header.
  const std::string cfg{static_cast<char>(f[2403] ^ kProjectMaskC), static_cast<char>(f[2404] ^ kProjectMaskC),
                        static_cast<char>(f[2405] ^ kProjectMaskC)};
  EXPECT_EQ(cfg, "CFG");
  std::vector<std::uint8_t> header(2048);
  for (std::size_t i = 0; i < 2048; ++i) header[i] = f[2407 + i] ^ key(i) ^ f[2406];
  EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "HRZW");
  EXPECT_TRUE(JobHeaderChecksumsValid(header));

  // Counts main, data, ext; lists main (K[0]), ext (K[512]), data (K[1024]) under one R.
  EXPECT_EQ(f[4456], 6);
  EXPECT_EQ(f[4457], 4);
  EXPECT_EQ(f[4458], 2);
  // Decodes entry j of a list that starts at the given offset. Its bytes are keyed from K[keyBase]
  // onward, and all the lists share the random byte at 4455.
  const auto entry = [&](std::size_t at, std::size_t keyBase, std::size_t j) {
    std::uint32_t v = 0;
    for (std::size_t b = 0; b < 4; ++b)
      v |= static_cast<std::uint32_t>(f[at + 4 * j + b] ^ key(keyBase + 4 * j + b) ^ f[4455]) << (8 * b);
    return v;
  };
  EXPECT_EQ(entry(4459, 0, 2), 0x4000u);
  EXPECT_EQ(entry(4459, 0, 127), 0x5A5A5A5Au);
  EXPECT_EQ(entry(4971, 512, 1), 0x01001FFFu);
  // The data list holds 256 entries from 5483, so entry 255 is the last four bytes before the main
  // tag at 6507.
  EXPECT_EQ(entry(5483, 1024, 2), 0xFF204000u);
  EXPECT_EQ(entry(5483, 1024, 255), 0xA5A5A5A5u);

  // The main section opens with a masked three-byte tag and MainBase, and the keyed run of main
  // flash follows at 6514.
  EXPECT_EQ(f[6507] ^ kProjectMaskM, 'M');
  EXPECT_EQ(Le32(f, 6510), kMainBase);
  // The n-th byte of a run is keyed with K[n mod 1024] and the R of its 1024-byte stretch.
  const std::size_t run = 6514;
  EXPECT_EQ(f[run + 1 + 5] ^ key(5) ^ f[run], source.mainFlash[kMainBase + 5]);
  // Byte 5 of the second stretch sits after one random byte, 1024 data bytes and the next random
  // byte, at run + 1025 + 1 + 5. Its key byte is again K[5].
  EXPECT_EQ(f[run + 1025 + 1 + 5] ^ key(5) ^ f[run + 1025], source.mainFlash[kMainBase + 1024 + 5]);
}

TEST_F(ProjectFileTest, SectionLengths) {
  MakeRh850Job(source);
  source.chip.MainKBToProcess = 2;  // R, 1024 bytes, R, 1024 bytes, R
  source.chip.DataFlashKB = 0;      // the tag and two zero bytes, no R
  source.chip.ExtFlashUnits = 5;    // 1280 bytes: R, 1024, R, 256
  const Bytes f = Encode(source);

  // The 2048-byte main run puts the EEP section 2051 bytes after 6514. With DataFlashKB 0 that
  // section is five bytes: the tag and a two-byte KB count of zero.
  const std::size_t eep = 6514 + 2051;
  ASSERT_EQ(KeyedRunLength(2048), 2051u);
  EXPECT_EQ(f[eep] ^ kProjectMaskE, 'E');
  EXPECT_EQ(f[eep + 2] ^ kProjectMaskE, 'P');
  EXPECT_EQ(f[eep + 3], 0);
  EXPECT_EQ(f[eep + 4], 0);
  const std::size_t ext = eep + 5;
  EXPECT_EQ(f[ext + 1] ^ kProjectMaskE, 'X');
  EXPECT_EQ(f[ext + 3], 5);
  // The EXT section is its tag, a two-byte unit count of 5, and a 1282-byte keyed run holding 5
  // units of 256 bytes.
  const std::size_t indx = ext + 5 + 1282;
  EXPECT_EQ(f[indx] ^ kProjectMaskE, 'I');
  EXPECT_EQ(f[indx + 3] ^ kProjectMaskE, 'X');
  // INDX is a four-byte tag plus the 1025-byte keyed block table, and the sum follows it.
  EXPECT_EQ(SumAt(f), indx + 4 + 1025);
  EXPECT_EQ(Le32(f, SumAt(f)), ByteSum32(f.data(), SumAt(f)));

  ASSERT_TRUE(Load(f, target, info).ok());
  // Ranges are rebuilt from the sizes: no data flash gives an empty range, and 5 units from
  // 0x01000000 end at 0x010004FF.
  EXPECT_EQ(target.chip.DataRange, AddressRange{});
  EXPECT_EQ(target.chip.ExtRange, (AddressRange{0x01000000, 0x010004FF}));
}

TEST_F(ProjectFileTest, AnyChangedByteBeforeTheSumIsDetected) {
  MakeRh850Job(source);
  const Bytes file = Encode(source);
  MakeRaJob(target);
  const std::string before = target.chip.ChipName;
  // The step is 3 through the fixed part, the header and the lists, then 211 through the flash
  // runs. The loop also covers the sum field itself.
  for (std::size_t at = 0; at < SumAt(file) + 4; at += (at < 6514 ? 3 : 211)) {
    Bytes damaged = file;
    damaged[at] ^= 0x24;
    const ProjectReadResult r = Load(damaged, target, info);
    ASSERT_FALSE(r.ok()) << "offset " << at;
    // Damage in the six magic bytes is reported as a wrong file type, and damage anywhere else as
    // corruption.
    EXPECT_EQ(r.message, at < 6 ? "Not Valid Orvane Project File!" : "Project File Data Has Been Corrupted!");
    // A refused load must not have written into the target; the chip name is the value checked
    // here.
    ASSERT_EQ(target.chip.ChipName, before);
  }
}

TEST_F(ProjectFileTest, ACutFileIsRefusedAndChangesNothing) {
  MakeRh850Job(source);
  const Bytes file = Encode(source);
  MakeRaJob(target);
  const std::string before = JobText(target);
  // Each cut, every 997 bytes from an empty file up to just short of the sum's end, must be
  // refused with the target unchanged.
  for (std::size_t size = 0; size < SumAt(file) + 4; size += 997) {
    const ProjectReadResult r = Load(ByteView(file.data(), size), target, info);
    ASSERT_FALSE(r.ok()) << "size " << size;
    ASSERT_EQ(JobText(target), before) << "size " << size;
  }
  // The random bytes after the sum are not read.
  EXPECT_TRUE(Load(ByteView(file.data(), SumAt(file) + 4), target, info).ok());
}

TEST_F(ProjectFileTest, WrongTagsAndSizesAreRefused) {
  MakeRh850Job(source);
  const Bytes file = Encode(source);
  // With 32 KB of main flash, 32 KB of data flash and 128 ext units of 256 bytes, every flash run
  // holds 32768 bytes.
  const std::size_t eep = 6514 + KeyedRunLength(32768);
  const std::size_t ext = eep + 5 + KeyedRunLength(32768);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    ProjectResult expected;
  };
  // Each case changes one byte and then reseals the sum, so the result code comes from the tag or
  // size check. For example, 0xA0 at 260 makes the main byte count 0x00A08000.
  const Case cases[] = {
      {"magic", 0, 'o', ProjectResult::BadMagic},
      {"CFG tag", 2404, 0, ProjectResult::BadConfigTag},
      {"MFM tag", 6508, 0, ProjectResult::BadMainTag},
      {"EEP tag", eep, 0, ProjectResult::BadAreaTag},
      {"EXT tag", ext + 2, 0, ProjectResult::BadAreaTag},
      {"main byte count past the buffer", 260, 0xA0, ProjectResult::SizeTooLarge},
      {"main list count 130", 4456, 130, ProjectResult::SizeTooLarge},
      {"ext list count 130", 4458, 130, ProjectResult::SizeTooLarge},
      {"data flash 513 KB", eep + 4, 0x02, ProjectResult::SizeTooLarge},
      {"ext area 257 units", ext + 4, 0x01, ProjectResult::SizeTooLarge},
      {"fixed part: data flash 544 KB", 263, 0x02, ProjectResult::SizeTooLarge},
      {"fixed part: ext area 384 units", 265, 0x01, ProjectResult::SizeTooLarge},
  };
  MakeRaJob(target);
  const std::string before = JobText(target);
  for (const Case& c : cases) {
    Bytes f = file;
    f[c.at] = c.value;
    // The size fields are two bytes, little-endian. Setting their low byte as well makes the
    // counts 0x0201 = 513 KB and 0x0101 = 257 units.
    if (c.at == eep + 4) f[eep + 3] = 0x01;
    if (c.at == ext + 4) f[ext + 3] = 0x01;
    FixSum(f);
    const ProjectReadResult r = Load(f, target, info);
    EXPECT_EQ(r.code, c.expected) << c.what;
    EXPECT_EQ(JobText(target), before) << c.what;
  }
}

// The fixed part and the "EEP"/"EXT" sections each give an area size; the keyed runs are read
// with the size their own section gives, whatever the fixed part says.
TEST_F(ProjectFileTest, AreaRunsFollowTheSizeOfTheirSection) {
  MakeRh850Job(source);
  Bytes f = Encode(source);
  f[262] = 16;  // DataFlashKB 16 (the "EEP" section holds 32 KB)
  f[263] = 0;
  f[264] = 200;  // ExtFlashUnits 200 (the "EXT" section holds 128 units)
  f[265] = 0;
  FixSum(f);

  ASSERT_TRUE(DecodeProject(f, target, info).ok());
  EXPECT_EQ(target.chip.DataFlashKB, 16);
  // The ranges follow the fixed part: 16 KB from 0xFF200000 ends at 0xFF203FFF, and 200 units of
  // 256 bytes (0xC800) from 0x01000000 end at 0x0100C7FF.
  EXPECT_EQ(target.chip.DataRange, (AddressRange{0xFF200000, 0xFF203FFF}));
  EXPECT_EQ(target.chip.ExtRange, (AddressRange{0x01000000, 0x0100C7FF}));
  // The buffers still hold the 32 KB that each section carried, and ext flash stays blank just
  // past them.
  EXPECT_TRUE(std::equal(target.dataFlash.data(), target.dataFlash.data() + 32 * 1024, source.dataFlash.data()));
  EXPECT_TRUE(std::equal(target.extFlash.data(), target.extFlash.data() + 32 * 1024, source.extFlash.data()));
  EXPECT_EQ(target.extFlash[32 * 1024], kBlank);
}

// An older file: version 3 has no "INDX" section, versions below 3 neither the block lists.
Bytes OlderFormat(Bytes v4, std::uint8_t version) {
  // The 1029 bytes before the sum are the INDX tag and its 1025-byte run. The 2052 bytes from 4455
  // are the lists' random byte, three counts and 2048 list bytes. The version byte at 6 is then
  // changed and the sum resealed.
  const std::size_t sum = SumAt(v4);
  v4.erase(v4.begin() + static_cast<std::ptrdiff_t>(sum - 1029), v4.begin() + static_cast<std::ptrdiff_t>(sum));
  if (version < 3) v4.erase(v4.begin() + 4455, v4.begin() + 4455 + 1 + 3 + 2048);
  v4[6] = version;
  FixSum(v4);
  return v4;
}

TEST_F(ProjectFileTest, OlderFormatVersions) {
  MakeRh850Job(source);
  const Bytes v4 = Encode(source);

  // A version 3 file has no block table, so the 0x33 fill must survive while the lists and main
  // flash still load.
  target.blockTable.fill(0x33);
  ASSERT_TRUE(Load(OlderFormat(v4, 3), target, info).ok());
  EXPECT_EQ(target.mainBlocks.count, 6);
  EXPECT_EQ(target.dataBlocks.entries, source.dataBlocks.entries);
  EXPECT_EQ(target.blockTable[100], 0x33) << "no table in the file";
  EXPECT_EQ(CalcCrc32Range(target.mainFlash.span(), kMainBase, kMainBase + 32767),
            CalcCrc32Range(source.mainFlash.span(), kMainBase, kMainBase + 32767));

  // Without lists, the main list falls back to count 2 holding MainRange's bounds. The data and
  // ext lists get count 0, with their range bounds in the first two entries.
  for (const std::uint8_t version : {0, 2}) {
    ASSERT_TRUE(Load(OlderFormat(v4, version), target, info).ok()) << int{version};
    EXPECT_EQ(target.mainBlocks.count, 2);
    EXPECT_EQ(target.mainBlocks.entries[0], 0u);
    EXPECT_EQ(target.mainBlocks.entries[1], 0x7FFFu);
    EXPECT_EQ(target.dataBlocks.count, 0);
    EXPECT_EQ(target.dataBlocks.entries[0], 0xFF200000u);
    EXPECT_EQ(target.dataBlocks.entries[1], 0xFF207FFFu);
    EXPECT_EQ(target.extBlocks.count, 0);
    EXPECT_EQ(target.extBlocks.entries[1], 0x01007FFFu);
    EXPECT_EQ(target.extFlash[100], source.extFlash[100]);
  }
}

TEST(JobFlags, PackAndRestore) {
  Job job;
  job.OptionDataPresent = true;
  job.RaClassAFlag = true;
  job.chip.UserBootAreaFlag = true;
  // 0x0B sets one bit per flag. Restoring 0x02 | 0x40 | 0x04 sets only RaClassAFlag and clears the
  // other two, so each flag follows its own bit and 0x02 belongs to RaClassAFlag.
  EXPECT_EQ(PackJobFlags(job), 0x0B);
  RestoreJobFlags(job, 0x02 | 0x40 | 0x04);
  EXPECT_FALSE(job.OptionDataPresent);
  EXPECT_TRUE(job.RaClassAFlag);
  EXPECT_FALSE(job.chip.UserBootAreaFlag);
}

TEST(ProgrammerModel, NamesByCode) {
  const std::pair<int, const char*> names[] = {
      {3, "Selkor200AT"},  {15, "Selkor200RS"},  {31, "Selkor200RS"},   {27, "Selkor200MG"},  {43, "Selkor200MG"},
      {59, "Selkor200MG"}, {35, "Selkor200WL"},  {45, "Selkor200WL"},   {61, "Selkor200MPS"}, {80, "Selkor200RAH"},
      {0, "Selkor200XXX"}, {81, "Selkor200XXX"}, {255, "Selkor200XXX"},
  };
  // Codes without a name of their own, such as 0, 81 and 255, share one fallback name.
  for (const auto& [code, name] : names) EXPECT_EQ(ProgrammerModelName(static_cast<std::uint8_t>(code)), name) << code;
}

class ProjectFileOnDisk : public ProjectFileTest {
 protected:
  testing::RecordingConsole console;
  testing::TempFolder folder;
};

TEST_F(ProjectFileOnDisk, SaveThenOpen) {
  MakeRh850Job(source);
  const auto path = folder / "job.OPJ";
  // A save reports the path both in one message box and as a memo line.
  ASSERT_TRUE(WriteProjectFile(path, source, {}, {console, clock}));
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "Created Project File : " + path.string());
  EXPECT_EQ(console.memo.back(), "Created Project File : " + path.string());

  // The final true selects batch mode: the memo still gets the success line, but no box is shown.
  const ProjectReadResult r = ReadProjectFile(path, target, info, {console, clock, true});
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(console.memo.back(), "Project File Open Success!");
  EXPECT_EQ(console.boxes.size(), 1u) << "no message box in batch mode";
  RestoreJobFlags(target, info.jobFlags);
  RestoreJobFields(target, info.jobHeader, TestOptionEnd);
  EXPECT_EQ(JobText(target), JobText(source));
}

TEST_F(ProjectFileOnDisk, MissingFileAndFolderAreRefused) {
  MakeRaJob(target);
  const std::string before = JobText(target);
  // A missing file and a path that is a folder both fail as CannotOpen and name the path, and each
  // shows one box.
  for (const auto& path : {folder / "none.OPJ", folder.path()}) {
    const ProjectReadResult r = ReadProjectFile(path, target, info, {console, clock});
    EXPECT_EQ(r.code, ProjectResult::CannotOpen) << path;
    EXPECT_NE(r.message.find(path.string()), std::string::npos);
    EXPECT_EQ(JobText(target), before);
  }
  EXPECT_EQ(console.boxes.size(), 2u);
}

TEST_F(ProjectFileOnDisk, AFailedSaveLeavesWhatWasThere) {
  MakeRh850Job(source);
  const auto path = folder / "taken.OPJ";
  // A folder with content at the target path makes the save fail, and the folder is left in place.
  std::filesystem::create_directories(path / "inner");
  EXPECT_FALSE(WriteProjectFile(path, source, {}, {console, clock}));
  EXPECT_TRUE(std::filesystem::is_directory(path / "inner"));
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].kind, MessageKind::Error);
  // A count of one entry in the test folder means that only the blocked path remains there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator{}), 1)
      << "no temporary file left";
}

}  // namespace
}  // namespace ravel
