/*
 * Turns a part name and series code into the job's chip record and control settings. RH850 parts
 * go through per-series rule tables: Lookup picks main, data and option sizes by name prefix and
 * ninth character, and ApplyRh850Series writes them along with the extended area. RA parts go
 * through a prefix table and a flash code in the ninth character instead. Both selection entry
 * points load the family's common values first, then apply the rules, and then call
 * FinishChipRecord, which derives the main range and unit counts from the final sizes, so it must
 * run last. ApplyOptionDefaults separately blanks the option buffer and records its two sums.
 */
#include "job/chip_catalogue.h"

#include <array>
#include <utility>

#include "job/checksums.h"

namespace ravel {
namespace {

// A size rule: the first row whose pattern matches the leading characters of the part name
// ('?' matches any character) and whose set holds the 9th character (empty set: any) decides.
struct SizeRule {
  std::string_view pattern;
  std::string_view ninth;
  std::uint16_t value;
};

// An empty pattern matches every name, which is what makes each table's last row a catch-all; a
// name shorter than the pattern never matches.
bool MatchesPattern(std::string_view name, std::string_view pattern) {
  if (name.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// A name under nine characters gives '\0', so Lookup lets only rules with an empty set match it.
char NinthChar(std::string_view name) { return name.size() >= 9 ? name[8] : '\0'; }

// Rows are tried in table order, so a row with a set must come before the row that has the same
// pattern and an empty set. Example: "R7F701405" against kD1xMainKB skips the "R7F70140" rows with
// sets "1" and "468" and stops at "57", giving 5120. When no row matches, the result is empty and
// the callers read it as 0.
std::optional<std::uint16_t> Lookup(std::span<const SizeRule> rules, std::string_view name) {
  const char c9 = NinthChar(name);
  for (const auto& r : rules) {
    if (!MatchesPattern(name, r.pattern)) continue;
    if (r.ninth.empty() || (c9 != '\0' && r.ninth.find(c9) != std::string_view::npos)) return r.value;
  }
  return std::nullopt;
}

// Turns a byte count into an inclusive range, and zero bytes into the default range. Example: 64
// KB at 0xFF200000 gives 0xFF200000..0xFF20FFFF.
AddressRange AreaOf(std::uint32_t start, std::uint32_t bytes) {
  if (bytes == 0) return {};
  return {start, start + bytes - 1};
}

constexpr std::string_view kOddDigits = "13579";

// ---- RH850 ----

constexpr SizeRule kD1xMainKB[] = {
    {"R7F70140", "1", 2048}, {"R7F70140", "468", 3840}, {"R7F70140", "57", 5120}, {"R7F70140", "", 4096},
    {"R7F70141", "02", 5120}, {"R7F70141", "", 3840},
    {"R7F70142", "1", 2048}, {"R7F70142", "23", 4096}, {"R7F70142", "", 3840},
    {"R7F70143", "02", 5120}, {"R7F70143", "", 3840},
    {"", "", 4096},
};

constexpr SizeRule kP1xMainKB[] = {
    {"R7F701304", "", 512}, {"R7F701305", "", 512},
    {"R7F70131", "89", 2048}, {"R7F70131", "", 1024},
    {"R7F70132", "", 2048},
    {"R7F70137", "01", 4096}, {"R7F70137", "", 2048},
    {"R7F70138", "123456", 1024}, {"R7F70138", "", 2048},
    {"", "", 2048},
};

// F1L is decided by the 8th and 9th characters alone.
constexpr SizeRule kF1lMainKB[] = {
    {"???????0", "2", 512}, {"???????0", "3", 1024}, {"???????0", "67", 2048}, {"???????0", "9", 384},
    {"???????0", "", 256},
    {"???????1", "038", 512}, {"???????1", "16", 256}, {"???????1", "27", 384}, {"???????1", "49", 768},
    {"???????1", "", 1024},
    {"???????2", "059", 1024}, {"???????2", "1", 256}, {"???????2", "2", 384}, {"???????2", "3", 512},
    {"???????2", "48", 768}, {"???????2", "", 1536},
    {"???????3", "04", 1536}, {"???????3", "2", 768}, {"???????3", "3", 1024}, {"???????3", "", 2048},
    {"???????4", "026", 768}, {"???????4", "1357", 1024}, {"???????4", "8", 1536}, {"???????4", "", 2048},
    {"???????5", "0", 768}, {"???????5", "1", 1024}, {"???????5", "246", 1536}, {"???????5", "", 2048},
    {"", "", 0},
};

constexpr SizeRule kF1kxMainKB[] = {
    {"R7F701602", "", 768},  {"R7F701610", "", 768},  {"R7F701612", "", 768},  {"R7F701620", "", 768},
    {"R7F701622", "", 768},
    {"R7F701603", "", 1024}, {"R7F701557", "", 1024}, {"R7F701611", "", 1024}, {"R7F701613", "", 1024},
    {"R7F701573", "", 1024}, {"R7F701621", "", 1024}, {"R7F701623", "", 1024}, {"R7F701597", "", 1024},
    {"R7F701542", "", 1536}, {"R7F701546", "", 1536}, {"R7F701560", "", 1536}, {"R7F701562", "", 1536},
    {"R7F701566", "", 1536}, {"R7F701580", "", 1536}, {"R7F701582", "", 1536}, {"R7F701586", "", 1536},
    {"", "", 2048},
};

// Any odd ninth character gives 8192 KB; every other name gives 6144 KB.
constexpr SizeRule kF1khxMainKB[] = {{"", kOddDigits, 8192}, {"", "", 6144}};

constexpr SizeRule kF1kmxMainKB[] = {
    {"R7F70163", "579", 4096}, {"R7F70163", "", 3072},
    {"R7F70164", kOddDigits, 4096}, {"R7F70164", "", 3072},
    {"R7F70165", kOddDigits, 4096}, {"R7F70165", "", 3072},
    {"R7F70168", "47", 1024}, {"R7F70168", "58", 768}, {"R7F70168", "", 512},
    {"R7F70169", "03", 1024}, {"R7F70169", "14", 768}, {"R7F70169", "", 512},
    {"", "", 256},
};

// P1X parts outside the listed prefixes take their data flash size from the main flash size.
constexpr std::uint16_t kDataKBFromMainSize = 0;

// Names outside R7F70137..R7F70139 reach the last row, whose 0 makes ApplyRh850Series derive the
// size: 32 KB up to 1024 KB of main flash, 64 KB above that. Example: R7F701310 gets 1024 KB of
// main flash from kP1xMainKB and so 32 KB of data flash.
constexpr SizeRule kP1xDataKB[] = {
    {"R7F70137", "01", 192}, {"R7F70137", "2", 128}, {"R7F70137", "", 64},
    {"R7F70138", "0", 64}, {"R7F70138", "", 32},
    {"R7F70139", "6", 128}, {"R7F70139", "", 64},
    {"", "", kDataKBFromMainSize},
};
constexpr SizeRule kDataKB64[] = {{"", "", 64}};
constexpr SizeRule kF1lDataKB[] = {{"R7F70105", "", 64}, {"", "", 32}};
// Only R7F70170 and R7F70171 are listed; other names take the smaller size.
constexpr SizeRule kF1khxDataKB[] = {
    {"R7F70170", "89", 256}, {"R7F70170", "", 192}, {"R7F70171", "", 256}, {"", "", 192}};
constexpr SizeRule kF1kmxDataKB[] = {
    {"R7F70163", "", 96}, {"R7F70164", "456789", 128}, {"R7F70164", "", 96}, {"R7F70165", "", 128},
    {"", "", 64}};

// There is no catch-all row, so other P1X parts keep the common option row count.
constexpr SizeRule kP1xOptionRows[] = {{"R7F70137", "", 16}, {"R7F70139", "", 16}};
constexpr SizeRule kF1kxOptionRows[] = {{"", "", 2}};

// P1X parts with the 32 KB extended area above data flash.
constexpr SizeRule kP1xExtUnits[] = {{"R7F70137", "", 128}, {"R7F70139", "", 128}, {"", "", 0}};

// Chooses which extended area ApplyRh850Series writes into the chip record.
enum class ExtAreaRule : std::uint8_t { UserBootArea, P1xExtendedArea };

// One RH850 series, found by matching code against ChipFamily. An unset optional leaves the common
// value in place, and supply3V3Only can only set the flag, never clear it.
struct Rh850Series {
  std::uint8_t code;
  std::span<const SizeRule> mainKB;
  std::span<const SizeRule> dataKB;
  std::span<const SizeRule> optionRows;
  ExtAreaRule ext;
  std::optional<std::uint8_t> clockIndex;
  std::optional<std::uint8_t> cpuClockIndex;
  std::optional<std::uint8_t> chipParam45;
  bool supply3V3Only;
};

constexpr Rh850Series kRh850Series[] = {
    {.code = 0x00, .mainKB = kD1xMainKB, .dataKB = kDataKB64, .optionRows = {},
     .ext = ExtAreaRule::UserBootArea, .clockIndex = 5, .cpuClockIndex = {}, .chipParam45 = {},
     .supply3V3Only = false},
    {.code = 0x01, .mainKB = kP1xMainKB, .dataKB = kP1xDataKB, .optionRows = kP1xOptionRows,
     .ext = ExtAreaRule::P1xExtendedArea, .clockIndex = {}, .cpuClockIndex = {}, .chipParam45 = {},
     .supply3V3Only = true},
    {.code = 0x02, .mainKB = kF1lMainKB, .dataKB = kF1lDataKB, .optionRows = {},
     .ext = ExtAreaRule::UserBootArea, .clockIndex = {}, .cpuClockIndex = {}, .chipParam45 = {},
     .supply3V3Only = false},
    {.code = 0x04, .mainKB = kF1kxMainKB, .dataKB = kDataKB64, .optionRows = kF1kxOptionRows,
     .ext = ExtAreaRule::UserBootArea, .clockIndex = 6, .cpuClockIndex = 7, .chipParam45 = 50,
     .supply3V3Only = false},
    {.code = 0x08, .mainKB = kF1khxMainKB, .dataKB = kF1khxDataKB, .optionRows = {},
     .ext = ExtAreaRule::UserBootArea, .clockIndex = {}, .cpuClockIndex = {}, .chipParam45 = {},
     .supply3V3Only = false},
    {.code = 0x10, .mainKB = kF1kmxMainKB, .dataKB = kF1kmxDataKB, .optionRows = {},
     .ext = ExtAreaRule::UserBootArea, .clockIndex = {}, .cpuClockIndex = {}, .chipParam45 = {},
     .supply3V3Only = false},
};

constexpr std::uint32_t kRh850DataFlashStart = 0xFF200000;
constexpr std::uint32_t kUserBootAreaStart = 0x01000000;
constexpr std::uint32_t kP1xExtendedAreaStart = 0xFF300000;
// 128 units of 256 bytes, which places the area at 0x01000000..0x01007FFF.
constexpr std::uint16_t kUserBootAreaUnits = 128;  // 32 KB

// Linear search; an unknown code gives nullptr.
const Rh850Series* FindRh850Series(std::uint8_t code) {
  for (const auto& s : kRh850Series) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

// Runs after ApplyCommonValues, so every series value overrides the common one. Sizes come from
// Lookup with a missing row read as 0. A data size of 0, whether from the catch-all row or from no
// match, is replaced by the size derived from main flash.
void ApplyRh850Series(Job& job, const Rh850Series& series, std::string_view name) {
  TChipRecord& chip = job.chip;
  ControlSetting& cs = job.settings;

  if (series.clockIndex) cs.ClockIndex = *series.clockIndex;
  if (series.cpuClockIndex) cs.CpuClockIndex = *series.cpuClockIndex;
  if (series.chipParam45) chip.ChipParam4 = chip.ChipParam5 = *series.chipParam45;
  if (series.supply3V3Only) chip.Supply3V3Only = true;
  if (const auto rows = Lookup(series.optionRows, name)) cs.OptionRows = static_cast<std::uint8_t>(*rows);

  chip.MainFlashKB = Lookup(series.mainKB, name).value_or(0);

  std::uint16_t dataKB = Lookup(series.dataKB, name).value_or(0);
  if (dataKB == kDataKBFromMainSize) dataKB = chip.MainFlashKB <= 1024 ? 32 : 64;
  chip.DataFlashKB = dataKB;
  // Built after the derivation above, so the range matches the final data flash size.
  chip.DataRange = AreaOf(kRh850DataFlashStart, chip.DataFlashKB * 1024u);

  switch (series.ext) {
    case ExtAreaRule::UserBootArea:
      chip.ExtFlashUnits = kUserBootAreaUnits;
      chip.ExtRange = AreaOf(kUserBootAreaStart, kUserBootAreaUnits * 256u);
      chip.UserBootAreaFlag = true;
      break;
    case ExtAreaRule::P1xExtendedArea:
      // Only R7F70137 and R7F70139 get 128 units (32 KB at 0xFF300000); other P1X names get 0
      // units and the default range.
      chip.ExtFlashUnits = Lookup(kP1xExtUnits, name).value_or(0);
      chip.ExtRange = AreaOf(kP1xExtendedAreaStart, chip.ExtFlashUnits * 256u);
      chip.UserBootAreaFlag = false;
      break;
  }
}

// ---- RA ----

struct RaFlashCode {
  char code;
  std::uint16_t kb;
};
// Maps the ninth character of an RA order code to main flash KB.
constexpr RaFlashCode kRaFlashCodes[] = {{'5', 32},   {'7', 64},   {'B', 256},  {'C', 384}, {'D', 512},
                                         {'E', 768},  {'F', 1024}, {'G', 1536}, {'H', 2048}};
constexpr std::uint16_t kRaFlashDefaultKB = 128;

constexpr std::uint32_t kRaDataAt4010 = 0x40100000;
constexpr std::uint32_t kRaDataAt0800 = 0x08000000;
constexpr AddressRange kRaOption2A1{0x01010008, 0x01010033};
constexpr AddressRange kRaOption2{0x01010010, 0x01010033};
constexpr AddressRange kRaOptionImage{0x0100A100, 0x0100A2FF};
constexpr AddressRange kRaOption6M1{0x0100A150, 0x0100A167};

// One RA group: a name prefix and the values SelectChipRA copies into the settings and the chip
// record when a name starts with that prefix.
struct RaGroupRule {
  std::string_view prefix;
  std::uint8_t chipCtrl;
  std::uint8_t fillCtrl;
  std::uint8_t optionRows;
  AddressRange option;
  bool supply3V3Only;
  std::uint16_t dataFlashKB;
  std::uint32_t dataFlashStart;
};

// Tested in order; the RA2 sub-groups come before the "R7FA2" group they refine.
constexpr RaGroupRule kRaGroups[] = {
    {"R7FA2A1", 1, 3, 4, kRaOption2A1, false, 8, kRaDataAt4010},
    {"R7FA2E1", 0, 3, 4, kRaOption2, false, 4, kRaDataAt4010},
    {"R7FA2E2", 0, 3, 4, kRaOption2, false, 2, kRaDataAt4010},
    {"R7FA2E3", 1, 3, 4, kRaOption2, false, 2, kRaDataAt4010},
    {"R7FA2", 0, 3, 4, kRaOption2, false, 8, kRaDataAt4010},
    {"R7FA4M1", 1, 1, 4, kRaOption2A1, false, 8, kRaDataAt4010},
    {"R7FA4W1", 1, 1, 4, kRaOption2A1, false, 8, kRaDataAt4010},
    {"R7FA4M2", 6, 0, 32, kRaOptionImage, true, 8, kRaDataAt0800},
    {"R7FA4M3", 6, 0, 32, kRaOptionImage, true, 8, kRaDataAt0800},
    {"R7FA4E1", 6, 0, 32, kRaOptionImage, false, 8, kRaDataAt0800},
    {"R7FA4E2", 6, 0, 32, kRaOptionImage, false, 4, kRaDataAt0800},
    {"R7FA4T1", 6, 0, 32, kRaOptionImage, false, 4, kRaDataAt0800},
    {"R7FA6M1", 2, 0, 2, kRaOption6M1, true, 8, kRaDataAt4010},
    {"R7FA6M3", 2, 0, 2, kRaOption6M1, true, 64, kRaDataAt4010},
    {"R7FA6T1", 2, 0, 2, kRaOption6M1, true, 8, kRaDataAt4010},
    {"R7FA6M2", 2, 0, 2, kRaOption6M1, true, 32, kRaDataAt4010},
    {"R7FA6M4", 6, 0, 32, kRaOptionImage, false, 8, kRaDataAt0800},
    {"R7FA6M5", 6, 0, 32, kRaOptionImage, false, 8, kRaDataAt0800},
    {"R7FA6E1", 6, 0, 32, kRaOptionImage, false, 8, kRaDataAt0800},
    {"R7FA6E2", 6, 0, 32, kRaOptionImage, false, 4, kRaDataAt0800},
    {"R7FA6T2", 6, 0, 32, kRaOptionImage, false, 16, kRaDataAt0800},
    {"R7FA6T3", 6, 0, 32, kRaOptionImage, false, 4, kRaDataAt0800},
};

// The values every selection of a family starts from.
struct FamilyCommon {
  std::uint8_t chipParam45;
  std::uint16_t chipParam1;
  std::uint16_t chipParam2;
  std::uint8_t protectCtrl;
  std::uint8_t optionRows;
};
// RH850 starts from 8 option rows and RA from 1; the series and group rules may replace these.
constexpr FamilyCommon kRh850Common{30, 1024, 4, 3, 8};
constexpr FamilyCommon kRaCommon{10, 2048, 1024, 1, 1};

// Resets the fields both families share before the family rules run. ChipParam3, MainBase,
// ClockIndex, IdCodeLength and the remaining control bytes take fixed values here.
void ApplyCommonValues(Job& job, const FamilyCommon& common) {
  TChipRecord& chip = job.chip;
  ControlSetting& cs = job.settings;
  chip.Supply3V3Only = false;
  chip.ChipParam4 = common.chipParam45;
  chip.ChipParam5 = common.chipParam45;
  chip.ChipParam3 = 500;
  chip.MainBase = 0;
  cs.ClockIndex = 2;
  cs.OptionCtrl = 0xFF;
  cs.InterfaceCtrl = 0;
  cs.AreaCtrl = 0;
  cs.ProtectCtrl = common.protectCtrl;
  cs.FillCtrl = 0;
  cs.OptionRows = common.optionRows;
  chip.IdCodeLength = 16;
  chip.ChipParam1 = common.chipParam1;
  chip.ChipParam2 = common.chipParam2;
}

// Finishing values shared by both families: main range, BIN offset and derived sizes.
void FinishChipRecord(TChipRecord& chip) {
  // The main range starts at 0. For example, 1024 KB gives 0x00000000..0x000FFFFF, and 0 KB gives
  // the default range.
  chip.MainRange = AreaOf(0, chip.MainFlashKB * 1024u);
  chip.BinOffset = 0;
  chip.MainKBToProcess = chip.MainFlashKB;
  // Four units per KB: 64 KB of data flash gives 256 units, the same 256-byte unit that
  // ExtFlashUnits counts in.
  chip.DataFlashUnits = static_cast<std::uint16_t>(chip.DataFlashKB * 4);
}

// One byte to write at an offset of the option buffer.
struct OptionDefault {
  std::uint16_t offset;
  std::uint8_t value;
};
// Every offset must lie inside the option buffer.
constexpr OptionDefault kRh850P1xOptionDefaults[] = {
    {0x23, 0x7F}, {0x24, 0x38}, {0x25, 0xC9}, {0x27, 0xBF}, {0x2B, 0xBF},
    {0x54, 0x9F}, {0x58, 0xFE}, {0x59, 0xFC}, {0x5C, 0xBC},
};

}  // namespace

// Any unlisted character, including the '\0' of a short name, gives 128 KB.
std::uint16_t RaFlashKBFromCode(char code) {
  for (const auto& c : kRaFlashCodes) {
    if (c.code == code) return c.kb;
  }
  return kRaFlashDefaultKB;
}

// ChipCtrl is 0 for every RH850 series. A ChipFamily without a series row skips the series rules,
// so the chip fields those rules write keep what the job held before, and FinishChipRecord works
// from those values.
void SelectChipRH850(Job& job, std::string_view partName) {
  ApplyCommonValues(job, kRh850Common);
  job.settings.ChipCtrl = 0;
  if (const Rh850Series* series = FindRh850Series(job.settings.ChipFamily)) ApplyRh850Series(job, *series, partName);
  FinishChipRecord(job.chip);
}

// The extended-area fields are cleared for every RA part. Only the first group whose prefix the
// name starts with applies; with no match, the group fields keep their earlier values.
void SelectChipRA(Job& job, std::string_view partName) {
  TChipRecord& chip = job.chip;
  ControlSetting& cs = job.settings;

  ApplyCommonValues(job, kRaCommon);
  chip.UserBootAreaFlag = false;
  chip.ExtFlashUnits = 0;
  chip.ExtRange = AddressRange{};

  for (const auto& g : kRaGroups) {
    if (!partName.starts_with(g.prefix)) continue;
    // Example: a name whose ninth character is 'H' gets 2048 KB.
    chip.MainFlashKB = RaFlashKBFromCode(NinthChar(partName));
    cs.ChipCtrl = g.chipCtrl;
    cs.FillCtrl = g.fillCtrl;
    cs.OptionRows = g.optionRows;
    chip.OptionRange = g.option;
    chip.Supply3V3Only = g.supply3V3Only;
    chip.DataFlashKB = g.dataFlashKB;
    chip.DataRange = AreaOf(g.dataFlashStart, g.dataFlashKB * 1024u);
    break;
  }

  FinishChipRecord(chip);
  // Runs after the common values and replaces their option control of 0xFF for class A families.
  if (IsRaClassA(cs.ChipFamily)) cs.OptionCtrl = 2;
}

// Walks kRaGroups in the same order as SelectChipRA, so both give the same option range for a
// name.
std::optional<AddressRange> RaOptionRange(std::string_view partName) {
  for (const auto& g : kRaGroups)
    if (partName.starts_with(g.prefix)) return g.option;
  return std::nullopt;
}

void ApplyOptionDefaults(Job& job, std::string_view partName) {
  // The buffer is blanked first so that no bytes from an earlier part remain.
  job.option.Fill(kBlank);
  // This prefix takes in every name starting with R7F7013, including all the P1X prefixes listed
  // in the tables above.
  if (partName.starts_with("R7F7013")) {
    for (const auto& d : kRh850P1xOptionDefaults) job.option[d.offset] = d.value;
  }
  const ByteView bytes = job.option.span();
  // Both sums cover the whole buffer, from 0 to kOptionBufferSize - 1 inclusive. They are taken
  // after the defaults are written, so they describe the stored bytes.
  job.chip.OptionCrc16 = PacketCrc16(bytes, 0, kOptionBufferSize - 1);
  job.chip.OptionSum16 = ByteSum16(bytes, 0, kOptionBufferSize - 1);
}

}  // namespace ravel
