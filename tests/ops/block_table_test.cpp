/*
 * Tests for BuildBlockTable, which merges a job's main, data flash and ext. flash range lists into
 * aligned blocks and writes them into the job's 1024-byte block table. As the checks read it,
 * bytes 0, 4 and 8 hold the three block counts. Entries of 16 bytes follow from byte 16, holding
 * length, start, end and a zero word, with main first, then data, then ext. The last four bytes
 * hold a CRC and a byte sum. The builder also prints each block, and it refuses more than 62
 * blocks with one message, a zeroed table and the overflow flag set.
 */
#include "ops/block_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_console.h"
#include "job/checksums.h"

namespace ravel {
namespace {

struct Range {
  std::uint32_t start;
  std::uint32_t end;
  bool operator==(const Range&) const = default;
};
using Ranges = std::vector<Range>;

// A BlockList holds flat start and end pairs, so count is twice the number of ranges; Clear first
// drops whatever an earlier case left.
template <std::size_t N>
void SetList(BlockList<N>& list, const Ranges& ranges) {
  list.Clear();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    list.entries[2 * i] = ranges[i].start;
    list.entries[2 * i + 1] = ranges[i].end;
  }
  list.count = static_cast<std::uint8_t>(2 * ranges.size());
}

std::uint32_t Le32(const std::array<std::uint8_t, 1024>& t, std::size_t at) {
  // The top byte is cast to 32 bits before the shift by 24, since shifting a byte promoted to int
  // would overflow int for values of 0x80 and up.
  return t[at] | (t[at + 1] << 8) | (t[at + 2] << 16) | (static_cast<std::uint32_t>(t[at + 3]) << 24);
}

// Entries k = first .. first + count - 1 of the table, checked for their length field.
Ranges Entries(const std::array<std::uint8_t, 1024>& t, std::size_t first, std::size_t count) {
  Ranges r;
  for (std::size_t k = first; k < first + count; ++k) {
    // Entry k starts past the 16-byte header, at 16 + 16k.
    const std::size_t at = 16 + 16 * k;
    const Range b{Le32(t, at + 4), Le32(t, at + 8)};
    // The length word counts both ends, so 0x000 to 0x1FF gives 0x200.
    EXPECT_EQ(Le32(t, at), b.end - b.start + 1) << "entry " << k;
    EXPECT_EQ(Le32(t, at + 12), 0u) << "entry " << k;
    r.push_back(b);
  }
  return r;
}

class BlockTableTest : public ::testing::Test {
 protected:
  // All three lists are set on every call, so nothing from a previous case survives.
  BlockTableResult Build(const Ranges& main, const Ranges& data = {}, const Ranges& ext = {}) {
    SetList(job.mainBlocks, main);
    SetList(job.dataBlocks, data);
    SetList(job.extBlocks, ext);
    return BuildBlockTable(job, console);
  }

  Job job;
  testing::RecordingConsole console;
};

struct MergeCase {
  const char* what;
  Ranges main, data, ext;
  Ranges mainBlocks, dataBlocks, extBlocks;
};

TEST_F(BlockTableTest, MergesRangesIntoAlignedBlocks) {
  // Main blocks widen to 256-byte pages, so 0x123..0x456 becomes 0x100..0x4FF. The first data or
  // ext. block widens to 16 bytes (0xFF200004..09 becomes 0xFF200000..0F), while later blocks and
  // joins widen to 256. Input order never changes the ascending result.
  const MergeCase cases[] = {
      {"adjacent main pages merge", {{0x000, 0x0FF}, {0x100, 0x1FF}}, {}, {}, {{0x000, 0x1FF}}, {}, {}},
      {"a gap of one page keeps two blocks",
       {{0x000, 0x0FF}, {0x200, 0x2FF}},
       {},
       {},
       {{0x000, 0x0FF}, {0x200, 0x2FF}},
       {},
       {}},
      {"main rounds to 256 bytes", {{0x123, 0x456}}, {}, {}, {{0x100, 0x4FF}}, {}, {}},
      {"a range inside the block never shrinks it",
       {{0x0000, 0x2FFF}, {0x1000, 0x10FF}, {0x3000, 0x30FF}},
       {},
       {},
       {{0x0000, 0x30FF}},
       {},
       {}},
      {"overlap extends the block", {{0x000, 0x1FF}, {0x150, 0x3FF}}, {}, {}, {{0x000, 0x3FF}}, {}, {}},
      {"first data flash block rounds to 16 bytes",
       {{0x000, 0x0FF}},
       {{0xFF200004, 0xFF200009}},
       {},
       {{0x000, 0x0FF}},
       {{0xFF200000, 0xFF20000F}},
       {}},
      {"a later separate data flash block rounds to 256 bytes",
       {{0x000, 0x0FF}},
       {{0xFF200004, 0xFF200009}, {0xFF200105, 0xFF200120}},
       {},
       {{0x000, 0x0FF}},
       {{0xFF200000, 0xFF20000F}, {0xFF200100, 0xFF2001FF}},
       {}},
      {"a data flash join ends on a 256-byte page",
       {{0x000, 0x0FF}},
       {{0xFF200000, 0xFF200007}, {0xFF200010, 0xFF200011}},
       {},
       {{0x000, 0x0FF}},
       {{0xFF200000, 0xFF2000FF}},
       {}},
      {"ext. area follows the data flash rules",
       {{0x000, 0x0FF}},
       {},
       {{0x01000008, 0x01000017}, {0x01000020, 0x0100003F}, {0x01000500, 0x01000501}},
       {{0x000, 0x0FF}},
       {},
       {{0x01000000, 0x010000FF}, {0x01000500, 0x010005FF}}},
      {"a lower range loaded after a higher one gets its own block",
       {{0x1000, 0x10FF}, {0x0000, 0x00FF}},
       {},
       {},
       {{0x0000, 0x00FF}, {0x1000, 0x10FF}},
       {},
       {}},
      {"descending adjacent pages merge",
       {{0x200, 0x2FF}, {0x100, 0x1FF}, {0x000, 0x0FF}},
       {},
       {},
       {{0x000, 0x2FF}},
       {},
       {}},
      {"an overlapping lower range moves the block start down",
       {{0x1000, 0x1FFF}, {0x0F20, 0x10FF}},
       {},
       {},
       {{0x0F00, 0x1FFF}},
       {},
       {}},
      {"data flash in descending order gives the ascending blocks",
       {{0x000, 0x0FF}},
       {{0xFF200105, 0xFF200120}, {0xFF200004, 0xFF200009}},
       {},
       {{0x000, 0x0FF}},
       {{0xFF200000, 0xFF20000F}, {0xFF200100, 0xFF2001FF}},
       {}},
      {"ext. area in descending order gives the ascending blocks",
       {{0x000, 0x0FF}},
       {},
       {{0x01000500, 0x01000501}, {0x01000020, 0x0100003F}, {0x01000008, 0x01000017}},
       {{0x000, 0x0FF}},
       {},
       {{0x01000000, 0x010000FF}, {0x01000500, 0x010005FF}}},
      {"empty lists give no blocks", {}, {{0xFF200000, 0xFF2000FF}}, {}, {}, {{0xFF200000, 0xFF2000FF}}, {}},
  };
  for (const MergeCase& c : cases) {
    const BlockTableResult r = Build(c.main, c.data, c.ext);
    const auto& t = job.blockTable;
    ASSERT_TRUE(r.fits()) << c.what;
    EXPECT_EQ(t[0], c.mainBlocks.size()) << c.what;
    EXPECT_EQ(t[4], c.dataBlocks.size()) << c.what;
    EXPECT_EQ(t[8], c.extBlocks.size()) << c.what;
    EXPECT_EQ(Entries(t, 0, t[0]), c.mainBlocks) << c.what;
    EXPECT_EQ(Entries(t, t[0], t[4]), c.dataBlocks) << c.what;
    EXPECT_EQ(Entries(t, t[0] + t[4], t[8]), c.extBlocks) << c.what;
    // Each count is a single byte, so the bytes beside the counts (1 to 3, 5 to 7, 9 and 15) stay
    // zero.
    EXPECT_EQ(t[1] | t[2] | t[3] | t[5] | t[6] | t[7] | t[9] | t[15], 0) << c.what;
    EXPECT_EQ(t[1020] | (t[1021] << 8), PacketCrc16(t, 0, 1019)) << c.what;
    // Both words are stored low byte first. The byte sum's span includes the CRC at 1020, so the
    // CRC has to be written before the sum.
    EXPECT_EQ(t[1022] | (t[1023] << 8), ByteSum16(t, 0, 1021)) << c.what;
  }
}

Ranges Separate(std::size_t n, std::uint32_t base) {
  Ranges r;
  // Ranges 16 bytes long and 0x1000 apart never merge, so n ranges give n blocks.
  for (std::uint32_t i = 0; i < n; ++i) r.push_back({base + 0x1000 * i, base + 0x1000 * i + 0xF});
  return r;
}

TEST_F(BlockTableTest, DataFlashEntriesFollowTheMainEntries) {
  (void)Build(Separate(20, 0), {{0xFF200000, 0xFF2000FF}});
  const auto& t = job.blockTable;
  EXPECT_EQ(t[0], 20);
  // Main entry 19 starts at 19 * 0x1000 = 0x13000. The 20 main entries fill bytes 16 to 335, so
  // the data entry begins at 336 with length 0x100.
  EXPECT_EQ(Le32(t, 16 + 16 * 19 + 4), 0x13000u);
  EXPECT_EQ(Le32(t, 336), 0x100u);
  EXPECT_EQ(Le32(t, 336 + 4), 0xFF200000u);
}

TEST_F(BlockTableTest, SixtyTwoBlocksFitAndSixtyThreeAreRefused) {
  // 40 main plus 22 data blocks make exactly 62. The last, entry 61, is data range 21 at
  // 0xFF215000, widened to a 256-byte page.
  BlockTableResult r = Build(Separate(40, 0), Separate(22, 0xFF200000));
  EXPECT_TRUE(r.fits());
  EXPECT_FALSE(job.BlockTableOverflow);
  EXPECT_EQ(Entries(job.blockTable, 61, 1), (Ranges{{0xFF215000, 0xFF2150FF}}));

  console.memo.clear();
  // One more ext. block makes 63, which is over the limit.
  r = Build(Separate(40, 0), Separate(22, 0xFF200000), {{0x01000000, 0x0100000F}});
  EXPECT_FALSE(r.fits());
  EXPECT_EQ(r.total(), 63u);
  EXPECT_TRUE(job.BlockTableOverflow);
  ASSERT_EQ(console.memo.size(), 1u) << "no table printout";
  EXPECT_EQ(console.memo[0],
            "> Too Many Programming Blocks: 40 Main, 22 Data Flash, 1 Ext. Flash; At Most 62 Fit. Nothing Can Be "
            "Programmed!");
  EXPECT_EQ(job.blockTable, (std::array<std::uint8_t, 1024>{})) << "never a cut table";

  // 64 main blocks alone exceed 62 and set the flag too.
  r = Build(Separate(64, 0));  // the whole main list
  EXPECT_EQ(r.mainBlocks, 64u);
  EXPECT_TRUE(job.BlockTableOverflow);

  // A build that fits clears the flag that the refused build set.
  r = Build({{0, 0xFF}});
  EXPECT_FALSE(job.BlockTableOverflow);
}

TEST_F(BlockTableTest, Printout) {
  (void)Build({{0x000, 0x0FF}, {0x100, 0x1FF}, {0x100000, 0x2FFFFF}}, {{0xFF200004, 0xFF200009}},
              {{0x01000000, 0x010000FF}});
  EXPECT_EQ(console.MemoText(),
            "\n"
            "> Main Flash Programming Block 1 : 0x00000000 -0x000001FF, 0x000200/512 Bytes.\n"
            "> Main Flash Programming Block 2 : 0x00100000 -0x002FFFFF, 0x200000/2097152 Bytes.\n"
            "> Data Flash Programming Block 1 : 0xFF200000 -0xFF20000F, 0x000010/16 Bytes.\n"
            "> Ext. Flash Programming Block 1 : 0x01000000 -0x010000FF, 0x000100/256 Bytes.\n");

  console.memo.clear();
  (void)Build({{0x0000000, 0x1FFFFFF}});
  EXPECT_EQ(console.MemoText(), "\n> Main Flash Programming Block 1 : 0x00000000 -0x01FFFFFF, 0x000000/0 Bytes.\n")
      << "the printout shows the low 24 bits of the length";
}

}  // namespace
}  // namespace ravel
