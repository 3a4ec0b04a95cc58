/*
 * Checks the object file readers and writers against the srec_cat and objcopy commands, so these
 * tests need both tools. Random segments written by the tools must load through LoadHexFile or
 * LoadMotFile into the same flash bytes, block lists, byte sum and lowest address. Files written
 * by DoSaveBuffer*RT must read back through srec_cat, and through our readers, to the same bytes.
 * Exact record lines pin which record kinds the writers choose for each address width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "object_file_fixture.h"
#include "recording_console.h"
#include "job/conversion_library.h"
#include "job/object_reader.h"

namespace ravel {
namespace {

using testing::Entries;
using testing::RunCommand;
using Bytes = std::vector<std::uint8_t>;

struct Segment {
  std::uint32_t address;
  Bytes bytes;
};

// Random segments from `start`, separated by holes of 16..maxHole bytes, filling about `span`.
std::vector<Segment> RandomSegments(std::uint32_t seed, std::uint32_t start, std::uint32_t span, int count) {
  std::mt19937 rng(seed);
  const std::uint32_t share = span / static_cast<std::uint32_t>(count);
  std::vector<Segment> segments;
  std::uint32_t at = start;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t hole = 16 + rng() % (share / 4);
    const std::uint32_t length = 1 + rng() % (share - share / 4 - 16);
    Segment s{at + hole, Bytes(length)};
    for (auto& b : s.bytes) b = static_cast<std::uint8_t>(rng());
    at = s.address + length;
    segments.push_back(std::move(s));
  }
  return segments;
}

// Writes the segments with srec_cat in the given output format.
void SrecCat(const testing::TempFolder& folder, const std::vector<Segment>& segments, const std::string& output) {
  // Each segment becomes its own binary file placed by -offset, and srec_cat merges them into one
  // output.
  std::string command = "srec_cat";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto bin = folder / ("seg" + std::to_string(i) + ".bin");
    testing::WriteFile(bin, segments[i].bytes);
    command += " " + bin.string() + Format(" -binary -offset 0x%x", segments[i].address);
  }
  ASSERT_EQ(RunCommand(command + " -o " + output), 0) << command;
}

LoadResult LoadByExtension(Job& job, OperatorConsole& console, const std::filesystem::path& file, LoadTotals& totals) {
  // .hex goes to the HEX reader, and every other extension (.s19, .mot, .srec) goes to the
  // S-record reader.
  const auto load = file.extension() == ".hex" ? &LoadHexFile : &LoadMotFile;
  return load(job, console, file, job.chip.MainBase, job.mainFlash.span(), totals);
}

class ObjectFileInterop : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  testing::RecordingConsole console;

  // Loads the file into a fresh RH850-like job (main flash widened to `mainKB`) and checks
  // that every segment landed, the holes stayed blank and the blocks are the segments.
  void ExpectLoadsTo(const std::filesystem::path& file, const std::vector<Segment>& segments, std::uint32_t mainKB) {
    auto job = testing::MakeJob();
    // Main flash is widened so the multi-megabyte spans fit, starting at address 0.
    job->chip.MainFlashKB = static_cast<std::uint16_t>(mainKB);
    job->chip.MainRange = {0, mainKB * 1024 - 1};
    LoadTotals totals;
    const auto result = LoadByExtension(*job, console, file, totals);
    ASSERT_EQ(result.status, LoadStatus::Loaded) << file;
    EXPECT_EQ(result.lineErrors, 0u) << file;
    // An empty memo means the load printed nothing, not even a warning.
    EXPECT_TRUE(console.memo.empty()) << console.MemoText();

    // The expected images start blank. Segments inside DataRange land at their offset from
    // DataRange.start, and all others land at their own address.
    Bytes main(mainKB * 1024, kBlank);
    Bytes data(job->dataFlash.size(), kBlank);
    std::vector<std::uint32_t> mainBlocks, dataBlocks;
    std::uint32_t sum = 0;
    for (const auto& s : segments) {
      const bool inData = job->chip.DataRange.Contains(s.address);
      auto& image = inData ? data : main;
      const std::uint32_t index = inData ? s.address - job->chip.DataRange.start : s.address;
      std::copy(s.bytes.begin(), s.bytes.end(), image.begin() + index);
      auto& blocks = inData ? dataBlocks : mainBlocks;
      blocks.push_back(s.address);
      blocks.push_back(s.address + static_cast<std::uint32_t>(s.bytes.size()) - 1);
      // The sum runs through all segments in order, each call continuing from the previous total.
      sum = ByteSum32(s.bytes.data(), s.bytes.size(), sum);
    }
    EXPECT_TRUE(std::equal(main.begin(), main.end(), job->mainFlash.data())) << file;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), job->dataFlash.data())) << file;
    EXPECT_EQ(Entries(job->mainBlocks), mainBlocks) << file;
    EXPECT_EQ(Entries(job->dataBlocks), dataBlocks) << file;
    EXPECT_EQ(totals.sum, sum) << file;
    // Main segments are generated first and in ascending order, so the first segment holds the
    // lowest address.
    EXPECT_EQ(totals.lowest, segments.front().address) << file;
  }
};

TEST_F(ObjectFileInterop, FilesWrittenBySrecCatAndObjcopyLoadToTheSameBytes) {
  struct Case {
    const char* name;
    const char* file;
    const char* srecCatOutput;        // srec_cat's output format options
    const char* objcopy;              // when set, objcopy converts srec_cat's HEX file into `file`
    std::uint32_t start, span;
    std::uint32_t dataFlashSegments;  // extra segments in data flash (0xFF200000)
  } cases[] = {
      {"Intel HEX with 04 records", "a.hex", "-intel", nullptr, 0x100, 3u << 20, 0},
      {"Intel HEX with 02 records", "b.hex", "-intel -address-length=3", nullptr, 0x40, 0xF0000, 0},
      {"S-records with 16-bit addresses", "c.s19", "-motorola -address-length=2", nullptr, 0x10, 0xF000, 0},
      {"S-records with 24-bit addresses", "d.mot", "-motorola -address-length=3", nullptr, 0x1000, 0x3F0000, 0},
      {"S-records with 32-bit addresses", "e.srec", "-motorola -address-length=4", nullptr, 0x0, 0x100000, 3},
      {"objcopy Intel HEX", "f.hex", "-intel", "-O ihex", 0x800, 0x200000, 0},
      {"objcopy S-records", "g.srec", "-intel", "-O srec", 0x0, 0x180000, 2},
  };
  // The seed goes up with each RandomSegments call, so every case and each data flash set differs
  // but stays reproducible.
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto segments = RandomSegments(seed++, c.start, c.span, 8);
    if (c.dataFlashSegments != 0) {
      auto data = RandomSegments(seed++, 0xFF200000, 0x10000, static_cast<int>(c.dataFlashSegments));
      segments.insert(segments.end(), data.begin(), data.end());
    }
    const auto file = folder / c.file;
    if (c.objcopy == nullptr) {
      SrecCat(folder, segments, file.string() + " " + c.srecCatOutput);
    } else {
      const auto hex = folder / "via.hex";
      SrecCat(folder, segments, hex.string() + " " + c.srecCatOutput);
      // objcopy converts srec_cat's Intel HEX file into the case's format.
      ASSERT_EQ(RunCommand(std::string("objcopy -I ihex ") + c.objcopy + " " + hex.string() + " " + file.string()), 0);
    }
    // 4096 KB of main flash covers the largest span here, 3 MB.
    ExpectLoadsTo(file, segments, 4096);
  }
}

TEST_F(ObjectFileInterop, EightMegabyteImagesWithHoles) {
  const auto segments = RandomSegments(77, 0x20, 8u << 20, 40);
  // The last segment must end below 8 MB to fit the 8192 KB main flash.
  ASSERT_LT(segments.back().address + segments.back().bytes.size(), 8u << 20);
  for (const char* output : {"big.hex -intel", "big.mot -motorola -address-length=3"}) {
    SCOPED_TRACE(output);
    SrecCat(folder, segments, (folder / output).string());
    // The file name is the output text up to its first space.
    const std::string name(output, std::string_view(output).find(' '));
    ExpectLoadsTo(folder / name, segments, 8192);
  }
}

// Our writers' files read back by srec_cat (and by our own readers) to identical bytes.
TEST_F(ObjectFileInterop, WrittenFilesReadBackIdentically) {
  struct Case {
    const char* name;
    const char* file;
    const char* srecCatFormat;
    std::uint32_t addressOfByte0, first, last;
  } cases[] = {
      {"HEX across 64 KB boundaries", "a.hex", "-intel", 0x0, 0x5, 0x2FF00},
      {"HEX of data flash", "b.hex", "-intel", 0xFF200000, 0x0, 0xFFFF},
      {"HEX at an unaligned address", "c.hex", "-intel", 0x1003, 0x7, 0x1234},
      {"S1 records", "d.mot", "-motorola", 0x0, 0x0, 0xFFFF},
      {"S2 records", "e.mot", "-motorola", 0x10000, 0x3, 0x20000},
      {"S3 records", "f.mot", "-motorola", 0xFF200000, 0x10, 0x7FFFF},
      {"BIN", "g.bin", "-binary", 0x0, 0x11, 0x2345},
      {"8 MB HEX", "h.hex", "-intel", 0x0, 0x0, 0x7FFFFF},
      {"2 MB S-records without a count record", "i.mot", "-motorola", 0x0, 0x0, 0x1FFFFF},
  };
  Bytes buffer(0x800000);
  std::mt19937 rng(5);
  // About a third of the bytes are 0xFF, so the writers meet blank runs mixed with data.
  for (auto& b : buffer) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / c.file;
    const bool bin = std::string_view(c.srecCatFormat) == "-binary";
    const FileResult saved = bin ? DoSaveBufferToBinFileRT(file, buffer, c.first, c.last)
                             : file.extension() == ".hex"
                                 ? DoSaveBufferToHexFileRT(file, buffer, c.addressOfByte0, c.first, c.last)
                                 : DoSaveBufferToMotFileRT(file, buffer, c.addressOfByte0, c.first, c.last);
    ASSERT_TRUE(saved.ok()) << saved.message;
    // low is the address of the first written byte. srec_cat's -offset −low moves it to 0 in
    // back.bin. A BIN file carries no addresses, so its low is 0. For example, the unaligned case
    // gives 0x1003 + 7 = 0x100A.
    const std::uint32_t low = bin ? 0 : c.addressOfByte0 + c.first;
    const auto back = folder / "back.bin";
    ASSERT_EQ(RunCommand(Format("srec_cat %s %s -offset -0x%x -o %s -binary 2>/dev/null", file.string(), c.srecCatFormat, low,
                         back.string())),
              0);
    const Bytes expected(buffer.begin() + c.first, buffer.begin() + c.last + 1);
    EXPECT_TRUE(testing::ReadBytes(back) == expected);
    if (bin) continue;

    auto job = testing::MakeJob();
    // Main flash is set to exactly the written range, and the data and ext. ranges are emptied, so
    // every record lands in main flash. The single expected block shows that adjacent records load
    // as one block.
    job->chip.MainRange = {low, c.addressOfByte0 + c.last};
    job->chip.MainBase = low;
    job->chip.DataRange = job->chip.ExtRange = AddressRange{};
    LoadTotals totals;
    ASSERT_EQ(LoadByExtension(*job, console, file, totals).lineErrors, 0u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), job->mainFlash.data()));
    EXPECT_EQ(Entries(job->mainBlocks), (std::vector<std::uint32_t>{low, c.addressOfByte0 + c.last}));
  }
}

TEST_F(ObjectFileInterop, WrittenFilesUseTheRecordKindsUsersExpect) {
  // 0x30 bytes of 0xAB are placed at four bases to select the record kinds. At 0xFFF8, the first
  // HEX record stops at the 64 KB boundary and an 04 record follows. At 0, the file uses S1/S9; at
  // 0xFFFFC0, S2/S8; at 0xFF200000, S3/S7.
  const Bytes buffer(0x30, 0xAB);
  struct Case {
    const char* file;
    std::uint32_t addressOfByte0;
    std::vector<std::string> expectedLines;  // first lines, then the last line
  } cases[] = {
      {"a.hex", 0x0000FFF8,
       {":08FFF800ABABABABABABABABA9", ":020000040001F9", ":10000000ABABABABABABABABABABABABABABABAB40", ":00000001FF"}},
      {"b.mot", 0x00000000, {"S0080000622E6D6F7417", "S1130000ABABABABABABABABABABABABABABABAB3C", "S9030000FC"}},
      {"c.mot", 0x00FFFFC0, {"S0080000632E6D6F7416", "S214FFFFC0ABABABABABABABABABABABABABABABAB7D", "S804000000FB"}},
      {"d.mot", 0xFF200000, {"S0080000642E6D6F7415", "S315FF200000ABABABABABABABABABABABABABABABAB1B", "S70500000000FA"}},
  };
  for (const auto& c : cases) {
    const auto file = folder / c.file;
    const FileResult saved = file.extension() == ".hex" ? DoSaveBufferToHexFileRT(file, buffer, c.addressOfByte0, 0, 0x2F)
                                                        : DoSaveBufferToMotFileRT(file, buffer, c.addressOfByte0, 0, 0x2F);
    ASSERT_TRUE(saved.ok()) << saved.message;
    const auto bytes = testing::ReadBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    // The text is split at '\n', so the lines are compared without it.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    // Only the file's leading lines and its final line are compared, so the records in between go
    // unchecked.
    for (std::size_t i = 0; i + 1 < c.expectedLines.size(); ++i) EXPECT_EQ(lines[i], c.expectedLines[i]) << c.file;
    EXPECT_EQ(lines.back(), c.expectedLines.back()) << c.file;
  }
}

}  // namespace
}  // namespace ravel
