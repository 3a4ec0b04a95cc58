/*
 * Checks the conversion library's buffer checksums, its Bin, Hex and Mot save routines and its
 * firmware-file open routine. The checksum tests cover inclusive first..last ranges, the refused
 * ranges, a 32-bit total and agreement with PacketCrc16 and ByteSum16. The save tests check that a
 * good save replaces the target completely. They also check that a refused or half-written save
 * leaves the old file and the folder exactly as they were, with no extra entries. Each test makes
 * its own TempFolder, so no test depends on another.
 */
#include "job/conversion_library.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "object_file_fixture.h"

namespace ravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Ranges are inclusive: 0..8 covers all nine digits. The ASCII codes 0x31..0x39 add up to 477 =
// 0x01DD.
TEST(ConversionLibrary, BufferChecksums) {
  const std::string digits = "123456789";
  const ByteView nine(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
  EXPECT_EQ(GetBinaryCheckSumRT(nine, 0, 8), 0x01DDu);
  EXPECT_EQ(GetOrvaneCheckSumRT(nine, 0, 8), 0x1D8Fu);
  // A range of one byte, 2..2, gives that byte's value, here '3'.
  EXPECT_EQ(GetBinaryCheckSumRT(nine, 2, 2), std::uint32_t{'3'});

  // 0x800000 bytes of 0xFF add up to 0x800000 × 0xFF = 0x7F800000. A 16-bit sum would wrap, so
  // this value proves the sum is kept in 32 bits.
  const Bytes big(0x800000, 0xFF);
  EXPECT_EQ(GetBinaryCheckSumRT(big, 0, 0x7FFFFF), 0x7F800000u);  // 32 bits, not 16

  struct Range {
    std::uint32_t first, last;
  } refused[] = {{5, 4}, {0, 9}, {9, 9}, {0, 0xFFFFFFFF}};
  for (const auto& r : refused) {
    EXPECT_EQ(GetBinaryCheckSumRT(nine, r.first, r.last), 0u) << r.first << ".." << r.last;
    EXPECT_EQ(GetOrvaneCheckSumRT(nine, r.first, r.last), 0u) << r.first << ".." << r.last;
  }
}

TEST(ConversionLibrary, OrvaneSumAgreesWithThePacketChecksumOnOptionData) {
  // A fixed seed makes every round reproducible. Round 0 leaves all 1024 bytes at 0xFF, and later
  // rounds overwrite up to round×10 random positions.
  std::mt19937 rng(3);
  for (int round = 0; round < 20; ++round) {
    Bytes option(1024, 0xFF);
    for (int i = 0; i < round * 10; ++i) option[rng() % 1024] = static_cast<std::uint8_t>(rng());
    // The Orvane sum equals the packet CRC over the same inclusive range. The low 16 bits of the
    // binary sum equal ByteSum16.
    EXPECT_EQ(GetOrvaneCheckSumRT(option, 0, 1023), PacketCrc16(option, 0, 1023));
    EXPECT_EQ(GetBinaryCheckSumRT(option, 0, 1023) & 0xFFFF, ByteSum16(option, 0, 1023));
  }
}

TEST(ConversionLibrary, SavesReplaceTheOldFile) {
  testing::TempFolder folder;
  const Bytes buffer = testing::Bytes(64, 0);
  const auto file = folder / "out.bin";
  // The old file is 1000 bytes long, so a save that wrote in place without truncating would leave
  // stale 'x' bytes behind.
  testing::WriteFile(file, std::string(1000, 'x'));
  ASSERT_TRUE(DoSaveBufferToBinFileRT(file, buffer, 4, 7).ok());
  // Only buffer bytes 4..7 are written. A single directory entry afterwards shows that no
  // temporary file is left.
  EXPECT_EQ(testing::ReadBytes(file), (Bytes{4, 5, 6, 7}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// Whatever goes wrong, the old file stays and no temporary file is left behind.
TEST(ConversionLibrary, FailedSavesLeaveTheOldFile) {
  testing::TempFolder folder;
  const Bytes buffer(0x40000, 0x5A);
  const std::string old = "old contents";
  const auto file = folder / "keep.mot";
  // The directory lets one case aim a save at a folder. The folder must survive that save, which
  // is why the expected entry count is 2: keep.mot and "a folder".
  std::filesystem::create_directory(folder / "a folder");

  using Save = FileResult (*)(const std::filesystem::path&);
  struct Case {
    const char* name;
    std::filesystem::path target;
    FileStatus status;
    Save save;
  } cases[] = {
      {"range past the buffer", file, FileStatus::BadRange,
       [](const std::filesystem::path& f) { return DoSaveBufferToMotFileRT(f, Bytes(16), 0, 0, 16); }},
      {"last below first", file, FileStatus::BadRange,
       [](const std::filesystem::path& f) { return DoSaveBufferToBinFileRT(f, Bytes(16), 5, 4); }},
      {"addresses past 0xFFFFFFFF", file, FileStatus::BadRange,
       [](const std::filesystem::path& f) { return DoSaveBufferToHexFileRT(f, Bytes(16), 0xFFFFFFF8, 0, 15); }},
      {"missing folder", folder / "none" / "x.hex", FileStatus::CannotWrite,
       [](const std::filesystem::path& f) { return DoSaveBufferToHexFileRT(f, Bytes(16), 0, 0, 15); }},
      {"target is a folder", folder / "a folder", FileStatus::CannotWrite,
       [](const std::filesystem::path& f) { return DoSaveBufferToBinFileRT(f, Bytes(16), 0, 15); }},
  };
  for (const auto& c : cases) {
    // Each case rewrites the old contents first, so every case starts from the same file.
    testing::WriteFile(file, old);
    const FileResult result = c.save(c.target);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Every error message must name the target path.
    EXPECT_NE(result.message.find(c.target.string()), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(testing::ReadBytes(file), Bytes(old.begin(), old.end())) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a folder")) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << c.name;
  }

  // A write that fails half-way (the file size limit stands in for a full disk).
  testing::WriteFile(file, old);
  // With SIGXFSZ ignored, going over RLIMIT_FSIZE makes the write fail instead of ending the
  // process. The signal handler and the limit are both restored before any expectation is checked.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // 4096 bytes is far below the 0x40000-byte buffer, so both saves fail part-way through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const FileResult hex = DoSaveBufferToHexFileRT(file, buffer, 0, 0, 0x3FFFF);
  const FileResult bin = DoSaveBufferToBinFileRT(file, buffer, 0, 0x3FFFF);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(hex.status, FileStatus::CannotWrite) << hex.message;
  EXPECT_EQ(bin.status, FileStatus::CannotWrite) << bin.message;
  EXPECT_EQ(testing::ReadBytes(file), Bytes(old.begin(), old.end()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(ConversionLibrary, OpensTheFirmwareFileIntoItsBuffer) {
  testing::TempFolder folder;
  const auto file = folder / "Ravel300RHX.FWR";
  testing::WriteFile(file, testing::Bytes(100, 1));
  Bytes small(64, 0);
  std::uint32_t read = 0;
  // The file holds 100 bytes, but only the 64 that fit the buffer are read.
  ASSERT_TRUE(DoOpenBinFileOrvRT(file, small, read).ok());
  EXPECT_EQ(read, 64u);
  EXPECT_EQ(small, testing::Bytes(64, 1));

  Bytes large(256, 0xEE);
  ASSERT_TRUE(DoOpenBinFileOrvRT(file, large, read).ok());
  EXPECT_EQ(read, 100u);
  // Bytes past the 100 read keep their 0xEE fill.
  EXPECT_EQ(large[99], 100);
  EXPECT_EQ(large[100], 0xEE);

  // A failed open leaves `read` untouched, so a value set in advance stays as it was.
  read = 7;
  const FileResult missing = DoOpenBinFileOrvRT(folder / "none.FWR", large, read);
  EXPECT_EQ(missing.status, FileStatus::CannotOpen);
  EXPECT_NE(missing.message.find("none.FWR"), std::string::npos) << missing.message;
  EXPECT_EQ(read, 7u);
}

}  // namespace
}  // namespace ravel
