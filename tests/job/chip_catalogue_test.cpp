/*
 * Checks the chip catalogue and the job values each part name produces. ChipSeriesList fixes the
 * order, codes and part lists of the series, and FindSeriesIndex and FindPart look names up in it.
 * FindChipChoice and BitBtnOKClick fill the job's TChipRecord and ControlSetting from a chosen
 * part. SelectChipRA and SelectChipRH850, run directly, also set the values common to each family
 * and keep earlier values where no rule applies. ApplyOptionDefaults rewrites the option buffer
 * together with its 16-bit sum and CRC.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "job/checksums.h"
#include "job/chip_catalogue.h"
#include "job/chip_selection.h"

namespace ravel {
namespace {

TEST(ChipCatalogue, SeriesTableInListOrder) {
  struct Row {
    std::string_view name;
    std::uint8_t code;
    std::size_t parts;
    std::string_view first;
  };
  // Rows are in list order, which is not code order: P1X's 0x01 precedes D1X's 0x00, and RA4M2's
  // 0xA0 precedes RA6M1's 0x88.
  const Row rows[] = {
      {"RH850/P1X", 0x01, 33, "R7F701304xxxx"},     {"RH850/D1X", 0x00, 21, "R7F701401xxxx"},
      {"RH850/F1L", 0x02, 92, "R7F7010023xxx"},     {"RH850/F1Kx", 0x04, 48, "R7F7015603xxx"},
      {"RH850/F1KHx", 0x08, 28, "R7F7017003xxx"},   {"RH850/F1KMx", 0x10, 52, "R7F7016343xxx"},
      {"RA2A1/A2 Group", 0x80, 9, "R7FA2A1AB3CFM"}, {"RA2E1 Group", 0x81, 52, "R7FA2E1A93CFM"},
      {"RA2E2 Group", 0x82, 27, "R7FA2E2A74CNK"},   {"RA2E3 Group", 0x83, 16, "R7FA2E3073CFL"},
      {"RA2L1 Group", 0x86, 20, "R7FA2L1AB3CFP"},   {"RA4M1/W1 Group", 0x84, 8, "R7FA4M1AB3CFP"},
      {"RA4M2 Group", 0xA0, 12, "R7FA4M2AD3CFP"},   {"RA4M3 Group", 0xA1, 7, "R7FA4M3AF3CFB"},
      {"RA4E1/E2/T1 Group", 0xA2, 19, "R7FA4E10D2CFM"}, {"RA6M1 Group", 0x88, 4, "R7FA6M1AD2CLJ"},
      {"RA6M2 Group", 0x89, 8, "R7FA6M2AF2CLK"},    {"RA6M3 Group", 0x8A, 10, "R7FA6M3AH2CBG"},
      {"RA6M4 Group", 0xA4, 9, "R7FA6M4AF3CFB"},    {"RA6M5 Group", 0xA5, 8, "R7FA6M5AH2CBG"},
      {"RA6E1/E2 Group", 0xA6, 16, "R7FA6E10F2CFP"}, {"RA6T1/T2/T3 Group", 0x8B, 19, "R7FA6T1AD3CFP"},
  };
  const auto series = ChipSeriesList();
  ASSERT_EQ(series.size(), std::size(rows));
  std::size_t total = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(series[i].name, rows[i].name);
    EXPECT_EQ(series[i].code, rows[i].code);
    ASSERT_EQ(series[i].parts.size(), rows[i].parts);
    EXPECT_EQ(series[i].parts.front(), rows[i].first);
    // The full name finds its own row.
    EXPECT_EQ(FindSeriesIndex(rows[i].name), i);
    total += series[i].parts.size();
  }
  // The counts in the table add up to 518.
  EXPECT_EQ(total, kPartCount);
}

TEST(ChipCatalogue, ListsKeepTheirOddEntries) {
  const auto series = ChipSeriesList();
  // Series 11 is RA4M1/W1, whose list also carries RA2A1 names; series 0, 2, 6 and 21 are P1X,
  // F1L, RA2A1/A2 and RA6T1/T2/T3. The long P1X name and the two duplicates are kept as listed.
  const auto& ra4m1 = series[11].parts;
  EXPECT_EQ(ra4m1[2], "R7FA2A1AB3CFM");
  EXPECT_EQ(ra4m1[3], "R7FA2A1AB3CNB");
  EXPECT_EQ(ra4m1[7], "R7FA4W1AD2CNG");
  EXPECT_EQ(series[0].parts[20], "R7F701397xxxxx");
  EXPECT_EQ(series[2].parts[80], series[2].parts[82]) << "F1L lists R7F7010533xxx twice";
  EXPECT_EQ(series[6].parts[3], series[6].parts[4]) << "RA2A1 lists R7FA2A1AB3CFJ twice";
  EXPECT_EQ(series[21].parts.back(), "R7FA6T3BB3CNH");
}

// FindPart searches the series in list order and takes the first match, so shared or duplicated
// names resolve to their earliest position. A series index limits the search to that series, and
// an index past the list finds nothing.
TEST(ChipCatalogue, FindPartTakesTheFirstListedOccurrence) {
  EXPECT_EQ(FindPart("R7FA2A1AB3CFM"), (PartPosition{6, 0}));
  EXPECT_EQ(FindPart("R7FA2A1AB3CFM", 11), (PartPosition{11, 2}));
  EXPECT_EQ(FindPart("R7F7010533xxx"), (PartPosition{2, 80}));
  EXPECT_EQ(FindPart("R7FA2A1AB3CFJ"), (PartPosition{6, 3}));
  EXPECT_FALSE(FindPart("R7FA6M4AF3CFB", 0));
  EXPECT_FALSE(FindPart("r7fa6m4af3cfb")) << "names compare case-sensitively";
  EXPECT_FALSE(FindPart("R7FA6M4AF3CFB", 99));
  // A series name must be given in full, here "RA6M4 Group".
  EXPECT_FALSE(FindSeriesIndex("RA6M4"));
}

// Codes map to sizes in KB case-sensitively: '9', 'A' and lower-case 'b' all give 128, where 'B'
// gives 256. In the table below, each RA name's ninth character agrees, e.g. '7' in R7FA2E3073CFL
// with 64 KB.
TEST(ChipCatalogue, RaFlashKBFromCode) {
  const std::pair<char, std::uint16_t> cases[] = {{'5', 32},   {'7', 64},   {'B', 256}, {'C', 384},
                                                  {'D', 512},  {'E', 768},  {'F', 1024}, {'G', 1536},
                                                  {'H', 2048}, {'9', 128},  {'A', 128}, {'b', 128}};
  for (const auto& [code, kb] : cases) EXPECT_EQ(RaFlashKBFromCode(code), kb) << code;
}

// Expected values after one part is chosen: sizes in KB, the data, extended and option ranges, and
// the ControlSetting bytes.
struct PartCase {
  std::string_view series;
  std::string_view part;
  std::uint16_t mainKB;
  std::uint16_t dataKB;
  AddressRange data;
  // 128 exactly where ext is a real range, 0 where it is kNone.
  std::uint16_t extUnits;
  AddressRange ext;
  AddressRange option;  // none for RH850 on a fresh job
  std::uint8_t optionRows;
  std::uint8_t chipCtrl;
  std::uint8_t fillCtrl;
  std::uint8_t optionCtrl;
  std::uint8_t clockIndex;
  bool supply3V3Only;
  bool userBoot;
};

// Names a failing case by series and part, so gtest does not print the struct as raw bytes.
void PrintTo(const PartCase& c, std::ostream* os) { *os << c.series << " " << c.part; }

constexpr AddressRange kNone{};
constexpr AddressRange kBoot{0x01000000, 0x01007FFF};
constexpr AddressRange kP1xExt{0xFF300000, 0xFF307FFF};
// RH850 data flash begins at 0xFF200000, so kRh850Data(64) covers 0xFF200000..0xFF20FFFF.
constexpr AddressRange kRh850Data(std::uint32_t kb) { return {0xFF200000, 0xFF200000 + kb * 1024 - 1}; }
constexpr AddressRange kRa2Option{0x01010010, 0x01010033};
constexpr AddressRange kRa2A1Option{0x01010008, 0x01010033};
constexpr AddressRange kRaImage{0x0100A100, 0x0100A2FF};
constexpr AddressRange kRa6M1Option{0x0100A150, 0x0100A167};

// Values follow the part name rather than the series it was picked in: R7FA2A1AB3CFM gives the
// same row in RA2A1/A2 and RA4M1/W1, and only ChipFamily differs. RA parts with data flash at
// 0x08000000 take kRaImage and 32 option rows, and RH850 parts with the kP1xExt area take 16.
const PartCase kPartCases[] = {
    // RA
    {"RA2E1 Group", "R7FA2E1A93CFM", 128, 4, {0x40100000, 0x40100FFF}, 0, kNone, kRa2Option, 4, 0, 3, 0xFF, 2, false, false},
    {"RA2A1/A2 Group", "R7FA2A1AB3CFM", 256, 8, {0x40100000, 0x40101FFF}, 0, kNone, kRa2A1Option, 4, 1, 3, 0xFF, 2, false, false},
    {"RA4M1/W1 Group", "R7FA2A1AB3CFM", 256, 8, {0x40100000, 0x40101FFF}, 0, kNone, kRa2A1Option, 4, 1, 3, 0xFF, 2, false, false},
    {"RA2E3 Group", "R7FA2E3073CFL", 64, 2, {0x40100000, 0x401007FF}, 0, kNone, kRa2Option, 4, 1, 3, 0xFF, 2, false, false},
    {"RA2L1 Group", "R7FA2L1A93CFP", 128, 8, {0x40100000, 0x40101FFF}, 0, kNone, kRa2Option, 4, 0, 3, 0xFF, 2, false, false},
    {"RA4M1/W1 Group", "R7FA4W1AD2CNG", 512, 8, {0x40100000, 0x40101FFF}, 0, kNone, kRa2A1Option, 4, 1, 1, 0xFF, 2, false, false},
    {"RA4M2 Group", "R7FA4M2AD3CFP", 512, 8, {0x08000000, 0x08001FFF}, 0, kNone, kRaImage, 32, 6, 0, 2, 2, true, false},
    {"RA4E1/E2/T1 Group", "R7FA4E10D2CFM", 512, 8, {0x08000000, 0x08001FFF}, 0, kNone, kRaImage, 32, 6, 0, 2, 2, false, false},
    {"RA4E1/E2/T1 Group", "R7FA4T1BB3CFM", 256, 4, {0x08000000, 0x08000FFF}, 0, kNone, kRaImage, 32, 6, 0, 2, 2, false, false},
    {"RA6M3 Group", "R7FA6M3AH3CFC", 2048, 64, {0x40100000, 0x4010FFFF}, 0, kNone, kRa6M1Option, 2, 2, 0, 0xFF, 2, true, false},
    {"RA6M2 Group", "R7FA6M2AF3CFB", 1024, 32, {0x40100000, 0x40107FFF}, 0, kNone, kRa6M1Option, 2, 2, 0, 0xFF, 2, true, false},
    {"RA6M4 Group", "R7FA6M4AF3CFB", 1024, 8, {0x08000000, 0x08001FFF}, 0, kNone, kRaImage, 32, 6, 0, 2, 2, false, false},
    {"RA6E1/E2 Group", "R7FA6E2BB3CFM", 256, 4, {0x08000000, 0x08000FFF}, 0, kNone, kRaImage, 32, 6, 0, 2, 2, false, false},
    {"RA6T1/T2/T3 Group", "R7FA6T1AD3CFP", 512, 8, {0x40100000, 0x40101FFF}, 0, kNone, kRa6M1Option, 2, 2, 0, 0xFF, 2, true, false},
    // A series code below 0xA0 keeps option control 0xFF even with the RA6M4-class rules.
    {"RA6T1/T2/T3 Group", "R7FA6T2BD3CFP", 512, 16, {0x08000000, 0x08003FFF}, 0, kNone, kRaImage, 32, 6, 0, 0xFF, 2, false, false},
    // RH850
    {"RH850/F1Kx", "R7F7016233xxx", 1024, 64, kRh850Data(64), 128, kBoot, kNone, 2, 0, 0, 0xFF, 6, false, true},
    {"RH850/F1Kx", "R7F7015603xxx", 1536, 64, kRh850Data(64), 128, kBoot, kNone, 2, 0, 0, 0xFF, 6, false, true},
    {"RH850/F1Kx", "R7F7015613xxx", 2048, 64, kRh850Data(64), 128, kBoot, kNone, 2, 0, 0, 0xFF, 6, false, true},
    {"RH850/F1Kx", "R7F7016103xxx", 768, 64, kRh850Data(64), 128, kBoot, kNone, 2, 0, 0, 0xFF, 6, false, true},
    {"RH850/P1X", "R7F701370xxxx", 4096, 192, kRh850Data(192), 128, kP1xExt, kNone, 16, 0, 0, 0xFF, 2, true, false},
    {"RH850/P1X", "R7F701304xxxx", 512, 32, kRh850Data(32), 0, kNone, kNone, 8, 0, 0, 0xFF, 2, true, false},
    {"RH850/P1X", "R7F701320xxxx", 2048, 64, kRh850Data(64), 0, kNone, kNone, 8, 0, 0, 0xFF, 2, true, false},
    {"RH850/P1X", "R7F701382xxx", 1024, 32, kRh850Data(32), 0, kNone, kNone, 8, 0, 0, 0xFF, 2, true, false},
    {"RH850/P1X", "R7F701380xxx", 2048, 64, kRh850Data(64), 0, kNone, kNone, 8, 0, 0, 0xFF, 2, true, false},
    {"RH850/P1X", "R7F701396xxxx", 2048, 128, kRh850Data(128), 128, kP1xExt, kNone, 16, 0, 0, 0xFF, 2, true, false},
    {"RH850/F1L", "R7F7010343xxx", 1536, 32, kRh850Data(32), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/F1L", "R7F7010553xxx", 2048, 64, kRh850Data(64), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/F1L", "R7F7010093xxx", 384, 32, kRh850Data(32), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/D1X", "R7F701404xxxx", 3840, 64, kRh850Data(64), 128, kBoot, kNone, 8, 0, 0, 0xFF, 5, false, true},
    {"RH850/D1X", "R7F701401xxxx", 2048, 64, kRh850Data(64), 128, kBoot, kNone, 8, 0, 0, 0xFF, 5, false, true},
    {"RH850/F1KHx", "R7F7017003xxx", 6144, 192, kRh850Data(192), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/F1KHx", "R7F7017093xxx", 8192, 256, kRh850Data(256), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/F1KMx", "R7F7016453xxx", 4096, 128, kRh850Data(128), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
    {"RH850/F1KMx", "R7F7016843xxx", 1024, 64, kRh850Data(64), 128, kBoot, kNone, 8, 0, 0, 0xFF, 2, false, true},
};

// gtest builds a new fixture for each parameter, so each part starts from a fresh Job.
class ChipRecordTest : public ::testing::TestWithParam<PartCase> {
 protected:
  std::unique_ptr<Job> job_ = std::make_unique<Job>();
};

TEST_P(ChipRecordTest, FieldsFollowThePartName) {
  const PartCase& c = GetParam();
  // The series name decides which listing of a shared name is taken, and with it the family code.
  const auto choice = FindChipChoice(c.part, c.series);
  ASSERT_TRUE(choice);
  BitBtnOKClick(*job_, *choice);

  const TChipRecord& chip = job_->chip;
  const ControlSetting& cs = job_->settings;
  EXPECT_EQ(chip.ChipName, c.part);
  // ChipFamily is the picked series's code, found by its name.
  EXPECT_EQ(cs.ChipFamily, ChipSeriesList()[*FindSeriesIndex(c.series)].code);
  EXPECT_EQ(chip.MainFlashKB, c.mainKB);
  EXPECT_EQ(chip.MainKBToProcess, c.mainKB);
  // The range runs from 0 to size - 1 bytes, so 4096 KB gives 0..0x3FFFFF.
  EXPECT_EQ(chip.MainRange, (AddressRange{0, c.mainKB * 1024u - 1}));
  EXPECT_EQ(chip.DataFlashKB, c.dataKB);
  // Four units per KB, so 64 KB gives 256.
  EXPECT_EQ(chip.DataFlashUnits, c.dataKB * 4);
  EXPECT_EQ(chip.DataRange, c.data);
  EXPECT_EQ(chip.ExtFlashUnits, c.extUnits);
  EXPECT_EQ(chip.ExtRange, c.ext);
  EXPECT_EQ(chip.OptionRange, c.option);
  EXPECT_EQ(cs.OptionRows, c.optionRows);
  EXPECT_EQ(cs.ChipCtrl, c.chipCtrl);
  EXPECT_EQ(cs.FillCtrl, c.fillCtrl);
  EXPECT_EQ(cs.OptionCtrl, c.optionCtrl);
  EXPECT_EQ(cs.ClockIndex, c.clockIndex);
  EXPECT_EQ(chip.Supply3V3Only, c.supply3V3Only);
  EXPECT_EQ(chip.UserBootAreaFlag, c.userBoot);
  // These three take the same values whatever the part.
  EXPECT_EQ(chip.MainBase, 0u);
  EXPECT_EQ(chip.BinOffset, 0u);
  EXPECT_EQ(chip.IdCodeLength, 16);
}

INSTANTIATE_TEST_SUITE_P(Parts, ChipRecordTest, ::testing::ValuesIn(kPartCases),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           // The index keeps the names unique, since R7FA2A1AB3CFM appears twice.
                           return std::string(info.param.part) + "_" + std::to_string(info.index);
                         });

TEST(ChipCatalogue, CommonValuesPerFamily) {
  struct Case {
    std::uint8_t family;
    std::string_view part;
    std::uint16_t param1, param2, param3, param45;
    std::uint8_t protectCtrl, cpuClockIndex;
  };
  // Run in sequence on one job: each selection must set its own values over the previous one's.
  const Case cases[] = {
      {0x02, "R7F7010343xxx", 1024, 4, 500, 30, 3, 3},  // CPU clock left as it was
      {0x04, "R7F7016233xxx", 1024, 4, 500, 50, 3, 7},
      {0x80, "R7FA2A1AB3CFM", 2048, 1024, 500, 10, 1, 7},
      {0x01, "R7F701304xxxx", 1024, 4, 500, 30, 3, 7},
  };
  // The CPU clock index starts at 3, so the F1L case shows it is kept; F1Kx then sets 7, which the
  // later cases expect.
  auto job = std::make_unique<Job>();
  job->settings.CpuClockIndex = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    // Set before each selection so the expectations show both are rewritten: BinOffset to 0 and
    // ChipParam3 to 500.
    job->chip.BinOffset = 0x1000;
    job->chip.ChipParam3 = 0;
    job->settings.ChipFamily = c.family;
    // The family code set just above decides which selector runs.
    if (IsRaFamily(c.family)) {
      SelectChipRA(*job, c.part);
    } else {
      SelectChipRH850(*job, c.part);
    }
    EXPECT_EQ(job->chip.ChipParam1, c.param1);
    EXPECT_EQ(job->chip.ChipParam2, c.param2);
    EXPECT_EQ(job->chip.ChipParam3, c.param3);
    EXPECT_EQ(job->chip.ChipParam4, c.param45);
    EXPECT_EQ(job->chip.ChipParam5, c.param45);
    EXPECT_EQ(job->settings.ProtectCtrl, c.protectCtrl);
    EXPECT_EQ(job->settings.CpuClockIndex, c.cpuClockIndex);
    EXPECT_EQ(job->settings.InterfaceCtrl, 0);
    EXPECT_EQ(job->settings.AreaCtrl, 0);
    EXPECT_EQ(job->chip.BinOffset, 0u);
    if (IsRaFamily(c.family)) {
      EXPECT_FALSE(job->chip.UserBootAreaFlag) << "RA clears the boot area of the RH850 before";
      EXPECT_EQ(job->chip.ExtRange, kNone);
    }
  }
  EXPECT_FALSE(job->chip.UserBootAreaFlag) << "P1X has no user boot area";
}

TEST(ChipCatalogue, Rh850KeepsTheOptionRangeOfThePreviousChip) {
  auto job = std::make_unique<Job>();
  // A fresh job gives kNone for RH850, as in the part table; after an RA6M4 selection,
  // SelectChipRH850 leaves its image range in place.
  job->settings.ChipFamily = 0xA4;
  SelectChipRA(*job, "R7FA6M4AF3CFB");
  job->settings.ChipFamily = 0x01;
  SelectChipRH850(*job, "R7F701370xxxx");
  EXPECT_EQ(job->chip.OptionRange, kRaImage);
}

TEST(ChipCatalogue, UnmatchedRaNameKeepsThePreviousSizes) {
  auto job = std::make_unique<Job>();
  job->settings.ChipFamily = 0x8A;
  SelectChipRA(*job, "R7FA6M3AH3CFC");
  job->settings.ChipCtrl = 0x42;
  // No RA rule matches this name. Although RaFlashKBFromCode('B') is 256, the sizes, ranges and
  // ChipCtrl keep the RA6M3 values, and only the values common to each RA selection change.
  SelectChipRA(*job, "R7FA9X1AB3CFM");
  EXPECT_EQ(job->chip.MainFlashKB, 2048);
  EXPECT_EQ(job->chip.DataRange, (AddressRange{0x40100000, 0x4010FFFF}));
  EXPECT_EQ(job->chip.OptionRange, kRa6M1Option);
  EXPECT_EQ(job->settings.ChipCtrl, 0x42);
  EXPECT_EQ(job->settings.OptionRows, 1) << "common value";
  EXPECT_EQ(job->settings.FillCtrl, 0) << "common value";
  EXPECT_FALSE(job->chip.Supply3V3Only) << "common value";
}

TEST(ChipCatalogue, ZeroSizedMainFlashHasNoRange) {
  auto job = std::make_unique<Job>();
  job->settings.ChipFamily = 0x02;
  SelectChipRH850(*job, "R7F7010993xxx");  // F1L rules know no 8th character '9'
  EXPECT_EQ(job->chip.MainFlashKB, 0);
  // 0 * 1024 - 1 would wrap to 0xFFFFFFFF in unsigned arithmetic; instead, the range does not
  // exist.
  EXPECT_FALSE(job->chip.MainRange.Exists());
}

TEST(ChipCatalogue, OptionDefaults) {
  auto job = std::make_unique<Job>();
  // Zeroing first makes every byte the defaults set to 0xFF show.
  job->option.Fill(0x00);
  ApplyOptionDefaults(*job, "R7F701370xxxx");
  // The bytes R7F701370xxxx gets; the rest of the buffer becomes 0xFF.
  const std::pair<std::size_t, std::uint8_t> written[] = {{0x23, 0x7F}, {0x24, 0x38}, {0x25, 0xC9},
                                                          {0x27, 0xBF}, {0x2B, 0xBF}, {0x54, 0x9F},
                                                          {0x58, 0xFE}, {0x59, 0xFC}, {0x5C, 0xBC}};
  std::vector<std::uint8_t> expected(kOptionBufferSize, 0xFF);
  for (const auto& [offset, value] : written) expected[offset] = value;
  EXPECT_EQ(std::vector<std::uint8_t>(job->option.data(), job->option.data() + kOptionBufferSize), expected);
  // The 16-bit byte sum over the 1024 bytes: all 0xFF gives 0x3FC00, kept as 0xFC00. The nine
  // bytes lie 0x2A4 below 0xFF in total, so the sum is 0xFC00 - 0x2A4 = 0xF95C.
  EXPECT_EQ(job->chip.OptionSum16, 0xF95C);
  EXPECT_EQ(job->chip.OptionCrc16, PacketCrc16(expected, 0, 1023));

  const std::vector<std::uint8_t> blank(kOptionBufferSize, 0xFF);
  // These parts leave the whole buffer at 0xFF, so both checks match the blank values.
  for (const std::string_view part : {"R7FA6M4AF3CFB", "R7F7010343xxx", "R7F701401xxxx"}) {
    job->option.Fill(0x00);
    ApplyOptionDefaults(*job, part);
    EXPECT_EQ(std::vector<std::uint8_t>(job->option.data(), job->option.data() + kOptionBufferSize), blank) << part;
    EXPECT_EQ(job->chip.OptionSum16, 0xFC00) << part;
    EXPECT_EQ(job->chip.OptionCrc16, PacketCrc16(blank, 0, 1023)) << part;
  }
  // The CRC checks above only tell the two buffers apart if their CRCs differ.
  EXPECT_NE(PacketCrc16(blank, 0, 1023), PacketCrc16(expected, 0, 1023));
}

}  // namespace
}  // namespace ravel
