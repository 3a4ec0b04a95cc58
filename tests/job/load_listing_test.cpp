/*
 * Checks the text that ListLoadedBlocks writes to the console. Each of the main, data and ext.
 * areas numbers its own start–end blocks from 1. A data or ext. area with no blocks prints a "No
 * ... Data!" line, while an empty main area prints nothing. The listing always ends with a blank
 * line.
 */
#include "job/load_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_console.h"

namespace ravel {
namespace {

using Pairs = std::vector<std::uint32_t>;

// Entries hold addresses flat, as start/end pairs. count is the number of addresses, two per
// block, stored in a uint8_t.
template <std::size_t N>
void SetList(BlockList<N>& list, const Pairs& pairs) {
  list.Clear();
  for (std::size_t i = 0; i < pairs.size(); ++i) list.entries[i] = pairs[i];
  list.count = static_cast<std::uint8_t>(pairs.size());
}

TEST(LoadListing, EachAreaNumbersItsOwnRangesOrSaysItHasNone) {
  struct Case {
    const char* what;
    Pairs main, data, ext;
    std::string text;
  };
  const Case cases[] = {
      {"all three areas",
       {0x0, 0xFF, 0x1000, 0x1FFF},
       {0xFF200000, 0xFF20000F, 0xFF200100, 0xFF2001FF},
       {0x01000000, 0x0100003F, 0x01000400, 0x010004FF},
       "> Load File Main Flash Block 1 : 0x00000000-0x000000FF.\n"
       "> Load File Main Flash Block 2 : 0x00001000-0x00001FFF.\n"
       "> Load File Data Flash Block 1 : 0xFF200000-0xFF20000F.\n"
       "> Load File Data Flash Block 2 : 0xFF200100-0xFF2001FF.\n"
       "> Load File Ext. Flash Block 1 : 0x01000000-0x0100003F.\n"
       "> Load File Ext. Flash Block 2 : 0x01000400-0x010004FF.\n"
       "\n"},
      {"ext. area without data flash",
       {0xABC0, 0xABCF},
       {},
       {0x01000010, 0x0100001F},
       "> Load File Main Flash Block 1 : 0x0000ABC0-0x0000ABCF.\n"
       "> Target File No Data Flash Data!\n"
       "> Load File Ext. Flash Block 1 : 0x01000010-0x0100001F.\n"
       "\n"},
      {"no main flash range prints no main line",
       {},
       {0xFF200000, 0xFF2000FF},
       {},
       "> Load File Data Flash Block 1 : 0xFF200000-0xFF2000FF.\n"
       "> Target File No Extend Flash Data!\n"
       "\n"},
  };
  for (const Case& c : cases) {
    // A fresh Job and console per case keep lists and text from earlier cases out.
    Job job;
    SetList(job.mainBlocks, c.main);
    SetList(job.dataBlocks, c.data);
    SetList(job.extBlocks, c.ext);
    testing::RecordingConsole console;
    ListLoadedBlocks(job, console);
    EXPECT_EQ(console.MemoText(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace ravel
