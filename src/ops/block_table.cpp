#include "ops/block_table.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/format.h"
#include "base/little_endian.h"
#include "job/checksums.h"

namespace ravel {
namespace {

struct MergedBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// At most one block per range: 64 main, 128 data flash and 64 ext. ranges.
constexpr std::size_t kMostBlocks =
    MainBlockList::kCapacity / 2 + DataBlockList::kCapacity / 2 + ExtBlockList::kCapacity / 2;

// Joined and reopened blocks are rounded to 256 bytes in every area; the first block of an
// area and the join test use the area's own grain (256 bytes main, 16 bytes data and ext.).
constexpr std::uint32_t kPageMask = 0xFF;
constexpr std::uint32_t kMainGrainMask = 0xFF;
constexpr std::uint32_t kAreaGrainMask = 0xF;

struct LoadedRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The lists keep the load order for the load listing, but the merge only looks forward: a
// range below the open block would vanish into it unprogrammed. Equal starts keep their load
// order, so a list already in address order merges unchanged.
template <std::size_t N>
std::size_t SortedRanges(const BlockList<N>& list, std::array<LoadedRange, N / 2>& sorted) {
  const std::size_t ranges = std::min<std::size_t>(list.count, N) / 2;
  for (std::size_t i = 0; i < ranges; ++i) sorted[i] = {list.entries[2 * i], list.entries[2 * i + 1]};
  std::stable_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(ranges),
                   [](const LoadedRange& a, const LoadedRange& b) { return a.start < b.start; });
  return ranges;
}

template <std::size_t N>
std::size_t MergeRanges(const BlockList<N>& list, std::uint32_t grainMask, std::span<MergedBlock> out) {
  std::array<LoadedRange, N / 2> sorted;
  const std::size_t ranges = SortedRanges(list, sorted);
  if (ranges == 0) return 0;
  std::size_t written = 0;
  MergedBlock open{sorted[0].start & ~grainMask, sorted[0].end | grainMask};
  for (std::size_t i = 1; i < ranges; ++i) {
    const std::uint32_t start = sorted[i].start;
    const std::uint32_t end = sorted[i].end;
    const std::uint32_t s = start & ~grainMask;
    if (s - open.end <= grainMask || s <= open.end) {
      // A range that starts inside the block never pulls its end back.
      open.end = std::max(open.end, end | kPageMask);
    } else {
      out[written++] = open;
      open = {start & ~kPageMask, end | kPageMask};
    }
  }
  out[written++] = open;
  return written;
}

void StoreEntry(std::uint8_t* entry, const MergedBlock& b) {
  StoreLe32(entry, b.end - b.start + 1);
  StoreLe32(entry + 4, b.start);
  StoreLe32(entry + 8, b.end);
}

struct AreaFormat {
  std::size_t countOffset;
  const char* label;
};
constexpr AreaFormat kAreas[] = {
    {block_table::kMainCount, "> Main Flash Programming Block %d : 0x%0.8x -"},
    {block_table::kDataCount, "> Data Flash Programming Block %d : 0x%0.8x -"},
    {block_table::kExtCount, "> Ext. Flash Programming Block %d : 0x%0.8x -"},
};

}  // namespace

BlockTableResult BuildBlockTable(Job& job, OperatorConsole& console) {
  std::array<MergedBlock, kMostBlocks> blocks{};
  BlockTableResult r;
  r.mainBlocks = MergeRanges(job.mainBlocks, kMainGrainMask, blocks);
  r.dataBlocks = MergeRanges(job.dataBlocks, kAreaGrainMask, std::span(blocks).subspan(r.mainBlocks));
  r.extBlocks = MergeRanges(job.extBlocks, kAreaGrainMask, std::span(blocks).subspan(r.mainBlocks + r.dataBlocks));

  auto& table = job.blockTable;
  table.fill(0);
  job.BlockTableOverflow = !r.fits();
  if (job.BlockTableOverflow) {
    console.AppendMemoLine(
        Format("> Too Many Programming Blocks: %d Main, %d Data Flash, %d Ext. Flash; At Most %d Fit. Nothing Can Be "
               "Programmed!",
               r.mainBlocks, r.dataBlocks, r.extBlocks, kMaxProgrammingBlocks));
    return r;
  }

  table[block_table::kMainCount] = static_cast<std::uint8_t>(r.mainBlocks);
  table[block_table::kDataCount] = static_cast<std::uint8_t>(r.dataBlocks);
  table[block_table::kExtCount] = static_cast<std::uint8_t>(r.extBlocks);
  for (std::size_t k = 0; k < r.total(); ++k)
    StoreEntry(table.data() + block_table::kEntries + block_table::kEntrySize * k, blocks[k]);

  PrintBlockTable(job, console);

  const ByteView bytes(table);
  StoreLe16(table.data() + block_table::kCrc16, PacketCrc16(bytes, 0, block_table::kCrc16 - 1));
  StoreLe16(table.data() + block_table::kSum16, ByteSum16(bytes, 0, block_table::kSum16 - 1));
  return r;
}

void PrintBlockTable(const Job& job, OperatorConsole& console) {
  const auto& table = job.blockTable;
  console.AppendMemoLine("");
  std::size_t k = 0;
  for (const AreaFormat& area : kAreas) {
    const std::size_t count = table[area.countOffset];
    for (std::size_t i = 0; i < count && k < kMaxProgrammingBlocks; ++i, ++k) {
      const std::uint8_t* entry = table.data() + block_table::kEntries + block_table::kEntrySize * k;
      const std::uint32_t length = LoadLe32(entry) & 0xFFFFFF;
      console.AppendMemoLine(Format(area.label, i + 1, LoadLe32(entry + 4)) + Format("0x%0.8x, ", LoadLe32(entry + 8)) +
                             Format("0x%0.6x/%d Bytes.", length, length));
    }
  }
}

}  // namespace ravel
