/*
 * Tests the loading of Intel HEX, S-record and binary object files into a job's flash, option and
 * area buffers, and the hex-text helpers those loaders use. The fixture gives each test a job, a
 * recording console, a temp folder and running load totals. Single-record parsers are driven
 * directly against a TRegionTable with base 0. Whole-file loaders write their text to the temp
 * folder first. Results are checked through buffer contents, the block lists read as start/end
 * pairs by Entries, totals, console boxes and memo text, and file CRCs.
 */
#include "job/object_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "object_file_fixture.h"
#include "recording_console.h"
#include "job/checksums.h"
#include "job/hex_text.h"
#include "job/load_listing.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::Entries;
using testing::HexLine;
using testing::Lines;
using testing::SrecLine;
using Span = std::vector<std::uint8_t>;

// Each case feeds its lines through one region table and checks the last line's code and
// where the data went.
struct RecordCase {
  const char* name;
  std::vector<std::string> lines;
  LineError code;
  std::uint32_t address;  // main flash index of the expected bytes
  // Expected contents at address; cases that store nothing expect 0xFF, the value these checks
  // take the refilled buffer to hold.
  Span bytes;
};

// Fixture shared by the loader tests; gtest builds a fresh instance, and so a fresh job, console,
// folder and totals, for each TEST_F.
class ObjectReader : public ::testing::Test {
 protected:
  // Some tests replace this with a job built for other chip areas; the load helpers dereference it
  // at call time, so they use the replacement.
  std::unique_ptr<Job> job = testing::MakeJob();
  testing::RecordingConsole console;
  testing::TempFolder folder;
  // Passed by reference to every LoadHex/LoadMot call, so sums and addresses accumulate across
  // several files loaded in one test.
  LoadTotals totals;

  // Writes the text under the temp folder and returns its path; reusing a name overwrites the
  // earlier file.
  std::filesystem::path Write(const std::string& name, const std::string& text) {
    const auto file = folder / name;
    testing::WriteFile(file, text);
    return file;
  }
  // Loads relative to the chip's main base into the whole main flash buffer; records outside it
  // are routed or dropped by the loader.
  LoadResult LoadHex(const std::string& text, const char* name = "a.hex") {
    return LoadHexFile(*job, console, Write(name, text), job->chip.MainBase, job->mainFlash.span(), totals);
  }
  LoadResult LoadMot(const std::string& text, const char* name = "a.mot") {
    return LoadMotFile(*job, console, Write(name, text), job->chip.MainBase, job->mainFlash.span(), totals);
  }
  // Copies n bytes from buffer index at, so checks compare by value against Span literals.
  Span Main(std::uint32_t at, std::size_t n) const { return {&job->mainFlash[at], &job->mainFlash[at] + n}; }
  Span Data(std::uint32_t at, std::size_t n) const { return {&job->dataFlash[at], &job->dataFlash[at] + n}; }

  // Runs each case against a blank main flash, a new region table with base 0 (record address
  // equals main flash index) and new totals, so no case sees another's bytes.
  template <std::size_t N, class Parse>
  void ExpectRecords(const RecordCase (&cases)[N], Parse parse) {
    for (const auto& c : cases) {
      job->mainFlash.Fill(kBlank);
      TRegionTable regions(*job, 0, job->mainFlash.span());
      LoadTotals t;
      EXPECT_EQ(parse(regions, c.lines, t), c.code) << c.name;
      EXPECT_EQ(Main(c.address, c.bytes.size()), c.bytes) << c.name;
    }
  }
};

TEST_F(ObjectReader, IntelHexRecords) {
  // Bytes(n, first) counts up from first, so this is 0x10 through 0x1F.
  const Span sixteen = Bytes(16, 0x10);
  // Worked bases: type 04 data 0x0010 gives linear 0x00100000; type 02 data 0x1000 gives segment
  // 0x1000 << 4 = 0x10000, plus offset 0x10 is 0x10010; linear 0x0001 (0x10000) plus segment
  // 0x0100 (0x1000) plus offset 4 is 0x11004. A bad checksum still stores its data, while a line
  // shorter than its count (0x10 declared, 4 present) stores nothing; a zero count is accepted
  // before its type is looked at.
  const RecordCase cases[] = {
      {"linear base", {":020000040010EA", HexLine(0, 0x0000, sixteen)}, LineError::None, 0x00100000, sixteen},
      {"segment base", {":020000021000EC", HexLine(0, 0x0010, {1, 2})}, LineError::None, 0x00010010, {1, 2}},
      {"linear plus segment", {":020000040001F9", ":020000020100FB", HexLine(0, 0x0004, {9})}, LineError::None,
       0x00011004, {9}},
      {"bad checksum still stores", {":04000000AABBCCDD00"}, LineError::Checksum, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"line shorter than its count stores nothing", {":10002000AABBCCDD"}, LineError::Checksum, 0x20, {0xFF, 0xFF}},
      {"count 0 is ignored before its type", {":00000007F9"}, LineError::None, 0, {0xFF}},
      {"type 06 and above", {":01000006AA4F"}, LineError::HexRecordType, 0, {0xFF}},
      {"no colon", {"0100000011EE"}, LineError::NoStartMark, 0, {0xFF}},
      {"lower-case digits", {":02000800abcd7e"}, LineError::None, 8, {0xAB, 0xCD}},
      {"end of file record", {":00000001FF"}, LineError::None, 0, {0xFF}},
      {"start linear address is ignored", {":0400000500000000F7"}, LineError::None, 0, {0xFF}},
  };
  // The HexBases live across all lines of one case, so an extended-address record shifts the data
  // records after it; only the last line's code is returned.
  ExpectRecords(cases, [](TRegionTable& regions, const std::vector<std::string>& lines, LoadTotals& t) {
    HexBases bases;
    LineError code = LineError::None;
    for (const auto& line : lines) code = ParseHexRecord(regions, line, bases, t);
    return code;
  });
}

TEST_F(ObjectReader, BadExtendedAddressRecordKeepsTheSegmentBaseCleared) {
  TRegionTable regions(*job, 0, job->mainFlash.span());
  HexBases bases;
  LoadTotals t;
  EXPECT_EQ(ParseHexRecord(regions, ":020000021000EC", bases, t), LineError::None);
  // Segment data 0x1000 shifted left by 4.
  EXPECT_EQ(bases.segment, 0x10000u);
  // This extended linear record carries a non-zero address field (0x0010), which is refused.
  EXPECT_EQ(ParseHexRecord(regions, ":020010040010DA", bases, t), LineError::AddressField);
  // The refused record resets both bases instead of leaving the earlier segment in force.
  EXPECT_EQ(bases.segment, 0u);
  EXPECT_EQ(bases.linear, 0u);
  // A segment record with a non-zero address field is refused the same way and sets no segment.
  EXPECT_EQ(ParseHexRecord(regions, ":020010021000DC", bases, t), LineError::AddressField);
  EXPECT_EQ(bases.segment, 0u);
}

TEST_F(ObjectReader, SRecords) {
  // The count covers address, data and checksum: S1 count 07 is 2 address bytes, 4 data bytes and
  // 1 checksum. A count of 02 leaves no room for a 2-byte address plus checksum, and an S3 count
  // of 04 none for 4 address bytes. The data-less S1 at 0x40 stores nothing around it; S0, S5 and
  // S6 are accepted without storing, and type 4 or a non-digit type is a RecordType error.
  const RecordCase cases[] = {
      {"S1 with four bytes", {"S1070000AABBCCDDEA"}, LineError::None, 0, {0xAA, 0xBB, 0xCC, 0xDD}},
      {"S2 address", {SrecLine(2, 0x012345, {7, 8})}, LineError::None, 0x012345, {7, 8}},
      {"S3 address", {SrecLine(3, 0x00200010, {5})}, LineError::None, 0x00200010, {5}},
      {"bad checksum still stores", {"S1070010AABBCCDD00"}, LineError::Checksum, 0x10, {0xAA, 0xBB}},
      {"count leaves no room for the address", {"S1020000FD"}, LineError::Checksum, 0, {0xFF}},
      {"S3 count below its address", {"S30400000000FB"}, LineError::Checksum, 0, {0xFF}},
      {"line shorter than its count", {"S1070030AABB"}, LineError::Checksum, 0x30, {0xFF, 0xFF}},
      {"record without data", {"S1030040BC"}, LineError::None, 0x3F, {0xFF, 0xFF}},
      {"type 4", {"S4070000AABBCCDDEA"}, LineError::RecordType, 0, {0xFF}},
      {"type not a digit", {"SX070000AABBCCDDEA"}, LineError::RecordType, 0, {0xFF}},
      {"24-bit record count", {"S6040100003E"}, LineError::None, 0, {0xFF}},
      {"16-bit record count", {"S5030004F8"}, LineError::None, 0, {0xFF}},
      {"header", {"S00600004844521B"}, LineError::None, 0, {0xFF}},
      {"no S", {"T1070000AABBCCDDEA"}, LineError::NoStartMark, 0, {0xFF}},
  };
  // The address out-parameter is shared by a case's lines; each record overwrites it with its own
  // start.
  ExpectRecords(cases, [](TRegionTable& regions, const std::vector<std::string>& lines, LoadTotals& t) {
    std::uint32_t address = 0;
    LineError code = LineError::None;
    for (const auto& line : lines) code = ParseMotRecord(regions, line, address, t);
    return code;
  });
}

// Long records go in runs of digits until a character is no digit; stored bytes, the file sum
// and the record check come out as pair by pair, also for a record cut by its buffer's end.
TEST_F(ObjectReader, LongRecordsDecodeAsTheirPairs) {
  // Stepping 7 through the 22 digit characters, coprime with 22, mixes upper and lower case over
  // 40 characters, giving 20 bytes.
  std::string mixed;
  for (int i = 0; i < 40; ++i) mixed += "0123456789ABCDEFabcdef"[i * 7 % 22];
  struct Case {
    const char* name;
    std::uint32_t address;
    std::string data;  // hex text of the data bytes
    // Bytes expected to land in a buffer; the rest must show up as dropped.
    std::uint32_t stored;
  } cases[] = {
      {"upper case", 0x100, "00112233445566778899AABBCCDDEEFF0123456789ABCDEF", 24},
      {"mixed case", 0x200, mixed, 20},
      {"a letter past F in the second step", 0x300,
       "00112233445566778899AABBCCDDEEFF"
       "0011223344556677G899AABBCCDDEEFF01",
       33},
      {"a space in the first step", 0x400, "00112233 4556677", 8},
      {"cut by the data flash buffer's end", 0xFF27FFFD, "0123456789ABCDEF0123", 3},
  };
  // Sets the data flash range to the size of its buffer, so the last case's record starts 3 bytes
  // before the buffer's end: 0xFF27FFFD, FE and FF are stored and 7 of its 10 bytes are dropped.
  job->chip.DataRange = {0xFF200000, 0xFF27FFFF};
  for (const auto& c : cases) {
    TRegionTable regions(*job, 0, job->mainFlash.span());
    const auto count = static_cast<std::uint32_t>(c.data.size() / 2);
    std::vector<std::uint8_t> bytes;
    // The S3 check byte is the complement of the low byte of the count byte (count + 1 + 4), the
    // four address bytes and the data bytes.
    std::uint8_t recordSum = static_cast<std::uint8_t>(count + 1 + 4 + (c.address >> 24) + (c.address >> 16) +
                                                       (c.address >> 8) + c.address);
    // The file sum starts from the same 7 as the totals below and gains only data bytes, not
    // count, address or check bytes.
    std::uint32_t fileSum = 7;
    for (std::uint32_t i = 0; i < count; ++i) {
      bytes.push_back(HexPairValue(c.data[2 * i], c.data[2 * i + 1]));
      recordSum = static_cast<std::uint8_t>(recordSum + bytes.back());
      fileSum += bytes.back();
    }
    // The check byte is computed over bytes from HexPairValue, so records holding a non-digit
    // still decode as LineError::None.
    const std::string line =
        Format("S3%0.2x%0.8x", count + 5, c.address) + c.data + Format("%0.2x", static_cast<std::uint8_t>(~recordSum));
    std::uint32_t address = 0;
    // Starts with no lowest address and a file sum of 7, so the check shows the parser adds to the
    // sum rather than replacing it.
    LoadTotals t{kNoAddress, 0, 7};
    EXPECT_EQ(ParseMotRecord(regions, line, address, t), LineError::None) << c.name;
    EXPECT_EQ(t.sum, fileSum) << c.name;
    // Addresses from 0xFF200000 up index data flash from the range start; lower ones index main
    // flash directly.
    const std::uint8_t* at =
        c.address < 0xFF200000 ? &job->mainFlash[c.address] : &job->dataFlash[c.address - 0xFF200000];
    EXPECT_EQ(Span(at, at + c.stored), Span(bytes.begin(), bytes.begin() + c.stored)) << c.name;
    EXPECT_EQ(regions.droppedBytes(), count - c.stored) << c.name;
  }
}

// An S1 record overwrites the address out-parameter with its start (1 becomes 0), sets lowest to
// it, sets end to its last byte 0x0000 + 4 - 1 = 3, and adds only its data bytes to the sum.
TEST_F(ObjectReader, S1RecordSetsTheEndAddressAndSums) {
  TRegionTable regions(*job, 0, job->mainFlash.span());
  std::uint32_t address = 1;
  LoadTotals t{kNoAddress, 0, 5};
  EXPECT_EQ(ParseMotRecord(regions, "S1070000AABBCCDDEA", address, t), LineError::None);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(t.lowest, 0u);
  EXPECT_EQ(t.end, 3u);
  EXPECT_EQ(t.sum, 5u + 0xAA + 0xBB + 0xCC + 0xDD);
}

TEST_F(ObjectReader, RoutesRecordsByTheirStartAddress) {
  // Routing goes by a record's start address: the record at 0xFF20FFF8 is stored whole in data
  // flash, 0x01000010 goes to the ext buffer, and 0x70000000 lands in no region.
  ASSERT_EQ(LoadHex(Lines({
                         HexLine(4, 0, {0xFF, 0x20}), HexLine(0, 0xFFF8, Bytes(16, 1)),  // runs past data flash end
                         HexLine(4, 0, {0x01, 0x00}), HexLine(0, 0x0010, {0x42}),        // boot area
                         HexLine(4, 0, {0x70, 0x00}), HexLine(0, 0x0000, {0x99}),        // no region: only summed
                         HexLine(4, 0, {0x00, 0x00}), HexLine(0, 0x0100, {0x11}),
                     }))
                .status,
            LoadStatus::Loaded);
  EXPECT_EQ(Data(0xFFF8, 16), Bytes(16, 1));
  EXPECT_EQ(job->extFlash[0x10], 0x42);
  EXPECT_EQ(job->mainFlash[0x100], 0x11);
  EXPECT_TRUE(job->settings.DataFlashUsed);
  EXPECT_TRUE(job->settings.ExtAreaUsed);
  // 136 is 1 + 2 + ... + 16 from Bytes(16, 1); the unplaced 0x99 is summed too, while the
  // extended-address records' data is not.
  EXPECT_EQ(totals.sum, 136u + 0x42 + 0x99 + 0x11);
  // Lowest and end follow only the one-byte main flash record at 0x100, not the data, ext or
  // unplaced records.
  EXPECT_EQ(totals.lowest, 0x100u);
  EXPECT_EQ(totals.end, 0x100u);
  // The unplaced record leaves no memo line.
  EXPECT_TRUE(console.memo.empty()) << console.MemoText();
}

TEST_F(ObjectReader, OptionRecordsGoToTheOptionBufferWithoutBlocks) {
  job = testing::MakeJob(testing::SetRaAreas);
  // Under RA areas 0x0100A110 lands at option index 0x10, so the buffer starts at 0x0100A100; only
  // the record at 0x1000 opens a main block.
  ASSERT_EQ(LoadMot(Lines({SrecLine(3, 0x0100A110, {1, 2, 3}), SrecLine(3, 0x1000, {4})})).status, LoadStatus::Loaded);
  EXPECT_EQ(job->option[0x10], 1);
  EXPECT_EQ(job->option[0x12], 3);
  EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{0x1000, 0x1000}));
}

TEST_F(ObjectReader, EndOfFileRecordDoesNotStopReading) {
  // Data after the end-of-file record is still stored, and the trailing end record with address
  // FFFF raises no error box.
  ASSERT_EQ(LoadHex(Lines({HexLine(0, 0, {1}), ":00000001FF", HexLine(0, 1, {2}), ":00FFFF0101"})).status,
            LoadStatus::Loaded);
  EXPECT_EQ(Main(0, 2), (Span{1, 2}));
  EXPECT_TRUE(console.boxes.empty());
}

TEST_F(ObjectReader, AcceptsLfAndCrLfLineEnds) {
  // The empty middle line is skipped without an error.
  const std::vector<std::string> lines = {HexLine(0, 0x10, {1, 2}), "", HexLine(0, 0x20, {3})};
  for (const char* end : {"\n", "\r\n"}) {
    // Restores a blank job with RH850 areas before each pass so the second pass is not satisfied
    // by the first's bytes.
    job->ResetToStartup();
    testing::SetRh850Areas(*job);
    ASSERT_EQ(LoadHex(Lines(lines, end)).status, LoadStatus::Loaded);
    EXPECT_EQ(Main(0x10, 2), (Span{1, 2}));
    EXPECT_EQ(job->mainFlash[0x20], 3);
    EXPECT_TRUE(console.boxes.empty());
  }
  ASSERT_EQ(LoadMot("S1050050AABB4A").status, LoadStatus::Loaded);  // last line without a line end
  EXPECT_EQ(Main(0x50, 2), (Span{0xAA, 0xBB}));
}

TEST_F(ObjectReader, LineErrorAsksAndAbortStopsReading) {
  console.answers = {MessageAnswer::Ok, MessageAnswer::Abort};
  const auto result = LoadHex(Lines({
      HexLine(0, 0x00, {1}),
      ":01000100AA00",  // checksum
      HexLine(0, 0x02, {3}),
      "01000300AA",  // no colon
      HexLine(0, 0x04, {5}),
  }));
  EXPECT_EQ(result.status, LoadStatus::Aborted);
  EXPECT_EQ(result.lineErrors, 2u);
  ASSERT_EQ(console.boxes.size(), 2u);
  EXPECT_EQ(console.boxes[0].text, "Line 2 Data Error : 4.");
  EXPECT_EQ(console.boxes[0].kind, MessageKind::Error);
  EXPECT_EQ(console.boxes[0].buttons, MessageButtons::OkAbort);
  EXPECT_EQ(console.boxes[1].text, "Line 4 Data Error : 1.");
  EXPECT_EQ(Main(0, 5), (Span{1, 0xAA, 3, 0xFF, 0xFF}));
  // The block being filled is still closed.
  EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(job->openRegion, BlockRegion::None);
}

// The file CRC-32 comes from the load's own reading, over the whole file however the load ends.
TEST_F(ObjectReader, LoadsReportTheWholeFilesCrc32) {
  std::string longTail;
  // Builds over 3 MiB of records; the uint16_t cast wraps their addresses every 4096 lines.
  for (std::uint32_t i = 0; longTail.size() < (3u << 20); ++i)
    longTail += HexLine(0, static_cast<std::uint16_t>(i * 16), Bytes(16, static_cast<std::uint8_t>(i))) + "\n";
  struct Case {
    const char* name;
    bool hex;
    std::string text;
    std::deque<MessageAnswer> answers;
    LoadStatus status;
  } cases[] = {
      {"HEX with CR LF", true, Lines({HexLine(0, 0x10, {1, 2}), ":00000001FF"}), {}, LoadStatus::Loaded},
      {"S-record without a last line end", false, "S1050050AABB4A", {}, LoadStatus::Loaded},
      {"abort leaves 3 MB unread", true, ":01000000AA00\n" + longTail, {MessageAnswer::Abort}, LoadStatus::Aborted},
      {"line longer than the read buffer", true, HexLine(0, 0, {1}) + std::string(3 << 20, 'x') + "\n" + longTail,
       {}, LoadStatus::Loaded},
      {"empty file", false, "", {}, LoadStatus::Loaded},
  };
  for (const auto& c : cases) {
    console.answers = c.answers;
    const auto result = c.hex ? LoadHex(c.text) : LoadMot(c.text);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Compared with FileCrc32 computed separately over the written file, for loaded, aborted and
    // empty files alike.
    EXPECT_EQ(result.fileCrc32, FileCrc32(folder / (c.hex ? "a.hex" : "a.mot"))) << c.name;
  }
}

TEST_F(ObjectReader, LineNumbersCountPast65535) {
  std::string text;
  for (std::uint32_t i = 0; i < 70000; ++i) text += i % 2 ? "\n" : HexLine(0, static_cast<std::uint16_t>(i), {7}) + "\n";
  text += "S1070000AABBCCDDEA\n";
  // To the HEX loader the S-record is a no-colon error, code 1.
  EXPECT_EQ(LoadHex(text).lineErrors, 1u);
  ASSERT_EQ(console.boxes.size(), 1u);
  EXPECT_EQ(console.boxes[0].text, "Line 70001 Data Error : 1.");
}

TEST_F(ObjectReader, OverlongLineIsReadByItsHead) {
  const std::string head = HexLine(0, 0x40, {1, 2});
  // The head's record is parsed and the 3 MiB of 'x' after it on the same line raise no error; the
  // next line at 0x42 is still read.
  const auto result = LoadHex(head + std::string(3 << 20, 'x') + "\n" + HexLine(0, 0x42, {3}) + "\n");
  EXPECT_EQ(result.lineErrors, 0u);
  EXPECT_EQ(Main(0x40, 3), (Span{1, 2, 3}));
}

TEST_F(ObjectReader, UnreadableFileIsRefusedAndTheJobUnchanged) {
  ASSERT_EQ(LoadHex(Lines({HexLine(0, 0x10, {1})})).status, LoadStatus::Loaded);
  const auto blocks = Entries(job->mainBlocks);
  const LoadTotals before{1, 2, 3};
  // A missing file and a directory both fail to open.
  const std::filesystem::path paths[] = {folder / "missing.hex", folder.path()};
  for (const auto& path : paths) {
    console.boxes.clear();
    totals = before;
    job->LastBlockEnd = 0x1234;
    // Both text loaders share one signature and are run in turn against the same path.
    for (auto* load : {&LoadHexFile, &LoadMotFile})
      EXPECT_EQ(load(*job, console, path, 0, job->mainFlash.span(), totals).status, LoadStatus::CannotOpen);
    std::uint32_t last = 5;
    std::uint32_t sum = 6;
    // LoadBinFile must leave its last and sum out-parameters as they were on failure.
    EXPECT_EQ(LoadBinFile(console, path, job->mainFlash.span(), last, sum).status, LoadStatus::CannotOpen);
    EXPECT_EQ(last, 5u);
    EXPECT_EQ(sum, 6u);
    ASSERT_EQ(console.boxes.size(), 3u);
    EXPECT_EQ(console.boxes[0].kind, MessageKind::Error);
    // The error box quotes the path in double quotes.
    EXPECT_NE(console.boxes[0].text.find('"' + path.string() + '"'), std::string::npos) << console.boxes[0].text;
    EXPECT_EQ(totals.lowest, before.lowest);
    EXPECT_EQ(totals.sum, before.sum);
    EXPECT_EQ(job->LastBlockEnd, 0x1234u);
    EXPECT_EQ(Entries(job->mainBlocks), blocks);
  }
}

// Blocks: a record continues the block within the region's gap, else opens a new one.
TEST_F(ObjectReader, BlockGapsPerRegion) {
  struct Case {
    const char* name;
    std::uint32_t first, second;  // starts of two 4-byte records
    std::vector<std::uint32_t> main, data;
  } cases[] = {
      {"main end+4 continues", 0x100, 0x107, {0x100, 0x10A}, {}},
      {"main end+5 opens", 0x100, 0x108, {0x100, 0x103, 0x108, 0x10B}, {}},
      {"data end+1 continues", 0xFF200000, 0xFF200004, {}, {0xFF200000, 0xFF200007}},
      {"data end+2 opens", 0xFF200000, 0xFF200005, {}, {0xFF200000, 0xFF200003, 0xFF200005, 0xFF200008}},
      {"a record before the block opens", 0x200, 0x1FC, {0x200, 0x203, 0x1FC, 0x1FF}, {}},
      {"an overlapping record never shrinks the block", 0x300, 0x300, {0x300, 0x303}, {}},
  };
  for (const auto& c : cases) {
    job->ResetToStartup();
    testing::SetRh850Areas(*job);
    ASSERT_EQ(LoadMot(Lines({SrecLine(3, c.first, {1, 2, 3, 4}), SrecLine(3, c.second, {5, 6, 7, 8})})).status,
              LoadStatus::Loaded);
    EXPECT_EQ(Entries(job->mainBlocks), c.main) << c.name;
    EXPECT_EQ(Entries(job->dataBlocks), c.data) << c.name;
  }
}

TEST_F(ObjectReader, BlockListsOfARegionByRegionFile) {
  ASSERT_EQ(LoadMot(Lines({
                SrecLine(3, 0x0, Bytes(32, 0)), SrecLine(3, 0x20, Bytes(32, 0)), SrecLine(3, 0x1000, Bytes(16, 0)),
                SrecLine(3, 0x01000000, Bytes(16, 0)), SrecLine(3, 0xFF200000, Bytes(16, 0)),
                SrecLine(3, 0xFF200100, Bytes(16, 0)),
            }))
                .status,
            LoadStatus::Loaded);
  EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{0x0, 0x3F, 0x1000, 0x100F}));
  EXPECT_EQ(Entries(job->extBlocks), (std::vector<std::uint32_t>{0x01000000, 0x0100000F}));
  EXPECT_EQ(Entries(job->dataBlocks), (std::vector<std::uint32_t>{0xFF200000, 0xFF20000F, 0xFF200100, 0xFF20010F}));
}

// Loading more files, extended areas above data flash, and interleaved regions keep every
// block as a well-formed pair in its own list.
TEST_F(ObjectReader, BlockListsStayWellFormedAcrossFilesAndRegions) {
  struct Case {
    const char* name;
    void (*areas)(Job&);
    std::vector<std::vector<std::string>> files;
    std::vector<std::uint32_t> main, data, ext;
  } cases[] = {
      {"second file opens its first block cleanly",
       testing::SetRh850Areas,
       {{SrecLine(3, 0x100, Bytes(16, 0))}, {SrecLine(3, 0x8000, Bytes(16, 0))}},
       {0x100, 0x10F, 0x8000, 0x800F},
       {},
       {}},
      {"second file into data flash after a main file",
       testing::SetRh850Areas,
       {{SrecLine(3, 0x100, Bytes(16, 0))}, {SrecLine(3, 0xFF200000, Bytes(16, 0))}},
       {0x100, 0x10F},
       {0xFF200000, 0xFF20000F},
       {}},
      {"extended area above data flash closes into its own list",
       testing::SetP1xAreas,
       {{SrecLine(3, 0x100, Bytes(16, 0)), SrecLine(3, 0xFF300000, Bytes(16, 0))}},
       {0x100, 0x10F},
       {},
       {0xFF300000, 0xFF30000F}},
      {"interleaved regions",
       testing::SetRh850Areas,
       {{SrecLine(3, 0x100, Bytes(16, 0)), SrecLine(3, 0xFF200000, Bytes(16, 0)), SrecLine(3, 0x110, Bytes(16, 0)),
         SrecLine(3, 0x01000000, Bytes(4, 0)), SrecLine(3, 0xFF200010, Bytes(16, 0))}},
       {0x100, 0x10F, 0x110, 0x11F},
       {0xFF200000, 0xFF20000F, 0xFF200010, 0xFF20001F},
       {0x01000000, 0x01000003}},
  };
  for (const auto& c : cases) {
    job = testing::MakeJob(c.areas);
    for (const auto& file : c.files) ASSERT_EQ(LoadMot(Lines(file)).status, LoadStatus::Loaded) << c.name;
    EXPECT_EQ(Entries(job->mainBlocks), c.main) << c.name;
    EXPECT_EQ(Entries(job->dataBlocks), c.data) << c.name;
    EXPECT_EQ(Entries(job->extBlocks), c.ext) << c.name;
  }
}

// Stride 0x100 (main, data) or 0x40 (ext) always exceeds the gap, so every record opens a block
// until the list is full. Main holds 64 blocks: the 64th starts at 63 * 0x100 = 0x3F00 and widens
// to the last record 69 * 0x100 + 3 = 0x4503. Data holds 127: 126 * 0x100 = 0x7E00 to 139 * 0x100
// + 3 = 0x8B03. Ext: 63 * 0x40 = 0xFC0 to 99 * 0x40 + 3 = 0x18C3.
TEST_F(ObjectReader, FullBlockListWidensItsLastBlock) {
  struct Case {
    const char* name;
    std::uint32_t base, stride;
    int blocks;
    std::size_t limit;  // entries a full list holds
    const char* line;
  } cases[] = {
      {"main", 0x0, 0x100, 70, 128,
       "> Main Flash block list is full (64 blocks): its last block was widened to 0x00003F00-0x00004503."},
      {"data flash: 8-bit count", 0xFF200000, 0x100, 140, 254,
       "> Data Flash block list is full (127 blocks): its last block was widened to 0xFF207E00-0xFF208B03."},
      {"ext. flash", 0x01000000, 0x40, 100, 128,
       "> Ext. Flash block list is full (64 blocks): its last block was widened to 0x01000FC0-0x010018C3."},
  };
  for (const auto& c : cases) {
    job->ResetToStartup();
    testing::SetRh850Areas(*job);
    console.memo.clear();
    std::vector<std::string> lines;
    for (int i = 0; i < c.blocks; ++i) lines.push_back(SrecLine(3, c.base + c.stride * i, {1, 2, 3, 4}));
    ASSERT_EQ(LoadMot(Lines(lines)).status, LoadStatus::Loaded);
    // Data is the only case with a 254-entry list, and main the only one based at 0.
    const auto& entries = c.limit == 254 ? Entries(job->dataBlocks)
                          : c.base == 0  ? Entries(job->mainBlocks)
                                         : Entries(job->extBlocks);
    ASSERT_EQ(entries.size(), c.limit) << c.name;
    // Each pair, widened or not, still has start at or below end.
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) EXPECT_LE(entries[i], entries[i + 1]) << c.name;
    EXPECT_EQ(console.MemoText(), std::string(c.line) + "\n") << c.name;
  }
}

TEST_F(ObjectReader, SecondFileIntoAFullListStillCoversItsData) {
  std::vector<std::string> lines;
  // 64 one-byte records 0x100 apart fill the 128-entry main list.
  for (int i = 0; i < 64; ++i) lines.push_back(SrecLine(3, 0x100u * i, {1}));
  ASSERT_EQ(LoadMot(Lines(lines)).status, LoadStatus::Loaded);
  ASSERT_EQ(job->mainBlocks.count, 128);
  // The new file's record 0x10000-0x10001 widens the last block from 0x3F00 instead of adding a
  // block.
  ASSERT_EQ(LoadMot(Lines({SrecLine(3, 0x10000, {2, 3})})).status, LoadStatus::Loaded);
  EXPECT_EQ(job->mainBlocks.count, 128);
  EXPECT_EQ(job->mainBlocks.entries[126], 0x3F00u);
  EXPECT_EQ(job->mainBlocks.entries[127], 0x10001u);
}

TEST_F(ObjectReader, ACountFromElsewhereNeverIndexesPastItsList) {
  // Counts above capacity (200 > 128, 255 > 254) and an open region, as if left by other code.
  job->mainBlocks.count = 200;
  job->dataBlocks.count = 255;
  job->openRegion = BlockRegion::Main;
  // The load clamps each count to its list's capacity and still stores both records.
  ASSERT_EQ(LoadMot(Lines({SrecLine(3, 0x5000, {1}), SrecLine(3, 0xFF200000, {2})})).status, LoadStatus::Loaded);
  EXPECT_EQ(job->mainBlocks.count, 128);
  EXPECT_EQ(job->dataBlocks.count, 254);
  EXPECT_EQ(job->mainFlash[0x5000], 1);
  EXPECT_EQ(job->dataFlash[0], 2);
}

TEST_F(ObjectReader, MainRangeRecordInADataFlashLoadIsDropped) {
  // Loaded as a data flash file, so the main-range record at 0x10 has no place in the buffer.
  const auto file = Write("d.hex", Lines({HexLine(0, 0x0010, Bytes(8, 1)), HexLine(4, 0, {0xFF, 0x20}),
                                          HexLine(0, 0x0000, {0x55})}));
  const auto result =
      LoadHexFile(*job, console, file, job->chip.DataRange.start, job->dataFlash.span(), totals);
  EXPECT_EQ(result.status, LoadStatus::Loaded);
  // The 8 bytes at 0x10-0x17 are dropped, reported in the memo, and still summed: 36 = 1 + ... +
  // 8, plus 0x55.
  EXPECT_EQ(result.droppedBytes, 8u);
  EXPECT_EQ(job->dataFlash[0], 0x55);
  // Data flash indexes 1 through 16 stay blank: the dropped record did not land at index 0x10.
  EXPECT_EQ(Data(1, 0x10), Span(0x10, 0xFF));
  EXPECT_EQ(Entries(job->mainBlocks), std::vector<std::uint32_t>{});
  EXPECT_EQ(Entries(job->dataBlocks), (std::vector<std::uint32_t>{0xFF200000, 0xFF200000}));
  EXPECT_EQ(console.MemoText(), "> 8 data bytes beyond the buffer were dropped (0x00000010-0x00000017).\n");
  EXPECT_EQ(totals.sum, 36u + 0x55);
}

TEST_F(ObjectReader, RecordsNeverWritePastTheirBuffer) {
  // Data flash range as large as its buffer; a record at its last 8 bytes carries 16.
  job->chip.DataRange = {0xFF200000, 0xFF27FFFF};
  job->chip.MainRange = {0, 0xFFFFFFF};
  // The data record keeps its first 8 bytes and drops 8; main keeps 0xA0000C-0xA0000F and drops 4.
  // The memo reports 12 dropped bytes over the span from the lowest dropped address to the
  // highest.
  ASSERT_EQ(LoadMot(Lines({SrecLine(3, 0xFF27FFF8, Bytes(16, 1)), SrecLine(3, 0xA0000C, Bytes(8, 0x40))})).status,
            LoadStatus::Loaded);
  EXPECT_EQ(Data(0x7FFF8, 8), Bytes(8, 1));
  EXPECT_EQ(Main(0xA0000C, 4), Bytes(4, 0x40));
  EXPECT_EQ(Entries(job->dataBlocks), (std::vector<std::uint32_t>{0xFF27FFF8, 0xFF27FFFF}));
  EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{0xA0000C, 0xA0000F}));
  EXPECT_EQ(console.MemoText(), "> 12 data bytes beyond the buffer were dropped (0x00A00010-0xFF280007).\n");
}

TEST_F(ObjectReader, OptionFileAtAddressZeroFillsOnlyTheOptionBuffer) {
  job = testing::MakeJob(testing::SetRaAreas);
  std::vector<std::string> lines;
  for (std::uint32_t a = 0; a < 0x800; a += 16) lines.push_back(HexLine(0, static_cast<std::uint16_t>(a), Bytes(16, 3)));
  const auto file = Write("o.hex", Lines(lines));
  // Base 0 with the option buffer: the expected values show it holds 0x400 bytes, so half of the
  // 0x800-byte file is dropped.
  const auto result = LoadHexFile(*job, console, file, 0, job->option.span(), totals);
  EXPECT_EQ(result.droppedBytes, 0x400u);
  // The last kept byte is the final one of the record at 0x3F0, 3 + 15.
  EXPECT_EQ(job->option[0x3FF], static_cast<std::uint8_t>(3 + 15));
  EXPECT_EQ(job->mainFlash[0], kBlank);
  EXPECT_EQ(job->mainBlocks.count, 0);
}

TEST_F(ObjectReader, BinFilesAreCutToTheirBuffer) {
  struct Case {
    const char* name;
    std::size_t fileSize;
    std::span<std::uint8_t> dest;
    std::uint32_t lastOffset;
    const char* memo;
  } cases[] = {
      {"12 MB into main flash", 12u << 20, job->mainFlash.span(), 0x9FFFFF,
       "> 2097152 bytes beyond the buffer were dropped (file offsets 0x00A00000-0x00BFFFFF).\n"},
      {"1 MB into data flash", 1u << 20, job->dataFlash.span(), 0x7FFFF,
       "> 524288 bytes beyond the buffer were dropped (file offsets 0x00080000-0x000FFFFF).\n"},
      {"main flash at an offset near its end", 0x400, job->mainFlash.span().subspan(0xA00000), 0xF,
       "> 1008 bytes beyond the buffer were dropped (file offsets 0x00000010-0x000003FF).\n"},
      {"empty file", 0, job->mainFlash.span(), 0xFFFFFFFF, ""},
  };
  for (const auto& c : cases) {
    console.memo.clear();
    std::vector<std::uint8_t> bytes(c.fileSize);
    // The i >> 16 term shifts the 7-step pattern each 64 KiB, so a copy from the wrong offset does
    // not repeat the same bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 16));
    const auto file = folder / "x.bin";
    testing::WriteFile(file, bytes);
    std::uint32_t last = 0;
    std::uint32_t sum = 0;
    const auto result = LoadBinFile(console, file, c.dest, last, sum);
    EXPECT_EQ(result.status, LoadStatus::Loaded) << c.name;
    EXPECT_EQ(last, c.lastOffset) << c.name;
    // For the empty file 0xFFFFFFFF + 1 is 0x100000000, and masking below brings the count to 0.
    const std::size_t taken = last + std::size_t{1};
    EXPECT_EQ(sum, ByteSum32(bytes.data(), taken & 0xFFFFFFFF)) << c.name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken & 0xFFFFFFFF),
                           c.dest.begin()))
        << c.name;
    EXPECT_EQ(console.MemoText(), c.memo) << c.name;
    EXPECT_EQ(result.fileCrc32, FileCrc32(file)) << c.name;
  }
}

TEST_F(ObjectReader, BinBlocksAndEmptyBinFiles) {
  // AddBinBlock takes a region start and a last offset: 0x1008 + 0x3FF ends at 0x1407.
  AddBinBlock(*job, console, BlockRegion::Main, 0x1008, 0x3FF);
  AddBinBlock(*job, console, BlockRegion::Data, 0xFF200000, 0xFF);
  // A last offset of 0xFFFFFFFF, as from an empty bin file, adds no block.
  AddBinBlock(*job, console, BlockRegion::Ext, 0x01000000, 0xFFFFFFFF);
  EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{0x1008, 0x1407}));
  EXPECT_EQ(Entries(job->dataBlocks), (std::vector<std::uint32_t>{0xFF200000, 0xFF2000FF}));
  EXPECT_EQ(job->extBlocks.count, 0);
  for (std::uint32_t i = 1; i < 64; ++i) AddBinBlock(*job, console, BlockRegion::Main, 0x10000 * i, 0xF);
  EXPECT_TRUE(console.memo.empty());
  // The 65th main block widens the last from 0x3F0000 to 0x80000F and writes one memo line.
  AddBinBlock(*job, console, BlockRegion::Main, 0x800000, 0xF);
  EXPECT_EQ(job->mainBlocks.count, 128);
  EXPECT_EQ(job->mainBlocks.entries[126], 0x3F0000u);
  EXPECT_EQ(job->mainBlocks.entries[127], 0x80000Fu);
  EXPECT_EQ(console.memo.size(), 1u);
}

// The main range end becomes the last non-blank byte rounded up to the family's block size, but
// never past the flash end. RA (0x80) rounds 0x1234 to 0x1FFF with 4 KB blocks, and a blank buffer
// still yields one block, 0xFFF. Family 0xA4 rounds 0x12345 to 0x17FFF with 32 KB blocks, but with
// 32 KB flash it rounds 0x100 to 0x1FFF. With 72 KB flash, 32 KB rounding of 0x11000 is capped at
// the end 72 * 1024 - 1 = 0x11FFF.
TEST_F(ObjectReader, TrimMainFlashEndRoundsToTheFamilysBlock) {
  struct Case {
    const char* name;
    std::uint8_t family;
    std::uint16_t flashKB;
    std::uint32_t lastData;  // 0: blank buffer
    std::uint32_t end;
  } cases[] = {
      {"RA, 4 KB blocks", 0x80, 256, 0x1234, 0x1FFF},
      {"RA, blank buffer", 0x80, 256, 0, 0xFFF},
      {"RA6M4 class, 32 KB blocks", 0xA4, 1024, 0x12345, 0x17FFF},
      {"RA6M4 class, small flash rounds to 8 KB", 0xA4, 32, 0x100, 0x1FFF},
      {"data at the very end", 0x80, 64, 0xFFFF, 0xFFFF},
      {"rounding stops at the flash end", 0xA4, 40, 0x10, 0x1FFF},
      {"rounding stops at the flash end above 64 KB", 0xA4, 72, 0x11000, 0x11FFF},
  };
  for (const auto& c : cases) {
    job->mainFlash.Fill(kBlank);
    console.memo.clear();
    job->settings.ChipFamily = c.family;
    job->chip.MainFlashKB = c.flashKB;
    job->chip.MainRange = {0, c.flashKB * 1024u - 1};
    // Writes a 0, which is not the blank value, as the last data byte; lastData 0 leaves the
    // buffer blank.
    if (c.lastData != 0) job->mainFlash[c.lastData] = 0;
    TrimMainFlashEnd(*job, console);
    EXPECT_EQ(job->chip.MainRange.end, c.end) << c.name;
    // The KB to process is (end + 1) / 1024, which is also printed in the first memo line.
    EXPECT_EQ(job->chip.MainKBToProcess, (c.end + 1) / 1024) << c.name;
    EXPECT_EQ(console.MemoText(), Format("> 芯片有效数据大小 ：%dKB.\n> 有效数据尾地址为 ：0x%0.8x.\n\n",
                                         (c.end + 1) / 1024, c.end))
        << c.name;
  }
}

TEST_F(ObjectReader, LoadListing) {
  ASSERT_EQ(LoadMot(Lines({SrecLine(3, 0x0, Bytes(16, 0)), SrecLine(3, 0x1000, Bytes(16, 0)),
                           SrecLine(3, 0xFF200000, Bytes(16, 0))}))
                .status,
            LoadStatus::Loaded);
  ListLoadedBlocks(*job, console);
  // Blocks are numbered from 1 within each region; a region without blocks prints its "No ...
  // Data!" line, and a blank line ends the listing.
  EXPECT_EQ(console.MemoText(),
            "> Load File Main Flash Block 1 : 0x00000000-0x0000000F.\n"
            "> Load File Main Flash Block 2 : 0x00001000-0x0000100F.\n"
            "> Load File Data Flash Block 1 : 0xFF200000-0xFF20000F.\n"
            "> Target File No Extend Flash Data!\n"
            "\n");
  console.memo.clear();
  job->ResetToStartup();
  ListLoadedBlocks(*job, console);
  // After a reset an empty main list prints nothing at all, while data and ext still print their
  // lines.
  EXPECT_EQ(console.MemoText(), "> Target File No Data Flash Data!\n> Target File No Extend Flash Data!\n\n");
}

// HexPairValue reports no error: non-digit characters still give the values the table lists.
TEST(HexText, HexPairValueWrapsWithoutValidation) {
  struct Case {
    char high, low;
    std::uint8_t value;
  } cases[] = {{'1', 'F', 0x1F}, {'a', 'b', 0xAB}, {'F', 'f', 0xFF}, {'0', '0', 0x00},
               {'G', '1', 0x01}, {'0', 'G', 0x10}, {'Z', 'Z', 0x53}, {' ', '0', 0x00}};
  for (const auto& c : cases) EXPECT_EQ(HexPairValue(c.high, c.low), c.value) << c.high << c.low;
}

// Every character at every place of a 32-character step: a run takes only hex digits, stops
// before the step that holds another character, and gives what HexPairValue gives.
TEST(HexText, DigitRunsTakeOnlyDigitsAndAgreeWithHexPairValue) {
  const std::string digits = "0123456789ABCDEFabcdef";
  // Fixed seed, so a failure reproduces with the same text.
  std::mt19937 rng(5);
  // Probes whether DecodeHexDigitRun decodes at all; if 32 'a' do not give 16 bytes, every run
  // below is expected to give 0.
  const bool decodes = [&] {
    std::uint8_t out[16];
    std::uint32_t sum = 0;
    return DecodeHexDigitRun(std::string(32, 'a').data(), 16, out, sum) == 16;
  }();
  // Runs work in 32-character steps of 16 bytes. Of 40 bytes requested only two full steps fit, so
  // an all-digit run gives 32; a non-digit in the first step gives 0 and one in the second gives
  // 16.
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 64; ++at) {
      std::string text(80, '0');
      for (auto& ch : text) ch = digits[rng() % digits.size()];
      text[at] = static_cast<char>(c);
      std::uint8_t out[40] = {};
      std::uint32_t sum = 5;
      const std::uint32_t done = DecodeHexDigitRun(text.data(), 40, out, sum);
      const bool isDigit = digits.find(static_cast<char>(c)) != std::string::npos;
      const std::uint32_t expected = !decodes ? 0 : isDigit ? 32 : at < 32 ? 0 : 16;
      ASSERT_EQ(done, expected) << c << " at " << at;
      std::uint32_t expectedSum = 5;
      for (std::uint32_t k = 0; k < done; ++k) {
        ASSERT_EQ(out[k], HexPairValue(text[2 * k], text[2 * k + 1])) << text << " byte " << k;
        expectedSum += out[k];
      }
      ASSERT_EQ(sum, expectedSum) << text;
      // out starts zeroed, so a non-zero byte just past done shows a write beyond the run.
      ASSERT_EQ(out[done], 0) << "written past the run";
    }
  }
}

// Characters other than 0-9 and A-F add nothing, so "a1" gives 0x01, "3c" gives 0x03 and "G5"
// gives 0x05; a single digit is taken as the low nibble.
TEST(HexText, HexPairStrict) {
  struct Case {
    const char* text;
    std::uint8_t value;
  } cases[] = {{"A", 0x0A}, {"a1", 0x01}, {"5", 0x05}, {"5 ", 0x05}, {"FF", 0xFF},
               {"", 0x00},  {"G5", 0x05}, {"5G", 0x05}, {"3c", 0x03}, {"12", 0x12}};
  for (const auto& c : cases) EXPECT_EQ(HexPairStrict(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexText, NextTextTokenSkipsSeparatorsAndConsumesTheLastOne) {
  // The position counts from 1: in ", 12,34" the token "12" leaves position at 6, past its
  // trailing comma.
  std::uint16_t position = 1;
  EXPECT_EQ(NextTextToken(", 12,34", position), "12");
  EXPECT_EQ(position, 6);
  EXPECT_EQ(NextTextToken(", 12,34", position), "34");
  // At the last token the position moves to one past the string, 8 for a 7-character string.
  EXPECT_EQ(position, 8);

  position = 1;
  // Tabs and spaces separate tokens too.
  EXPECT_EQ(NextTextToken("\tAB CD", position), "AB");
  EXPECT_EQ(NextTextToken("\tAB CD", position), "CD");
  position = 3;
  // Position 3 is the comma in "ab,": the token is empty and the comma is consumed, giving 4.
  EXPECT_EQ(NextTextToken("ab,", position), "");
  EXPECT_EQ(position, 4);
}

}  // namespace
}  // namespace ravel
