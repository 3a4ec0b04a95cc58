/*
 * Routes each record of a file being loaded into the job's buffers and keeps each region's block
 * list as start/end pairs. Route takes the first row whose range holds the record's start, so an
 * address inside two ranges goes to the earlier row. It then lets Track extend the open block or
 * OpenBlock start a new one. While a block is open, its start is the last entry of its list and
 * its end waits in job.LastBlockEnd until CloseOpenBlock appends it. Callers run BeginFile, then
 * Route or AddBlock for each record, then FinishFile.
 */
#include "job/region_table.h"

#include <algorithm>

#include "base/format.h"

namespace ravel {
namespace {

constexpr std::array<const char*, 3> kListNames = {"Main Flash", "Data Flash", "Ext. Flash"};

std::size_t ListIndex(BlockRegion region) { return static_cast<std::size_t>(region) - 1; }

}  // namespace

template <std::size_t N>
TRegionTable::ListView TRegionTable::ViewOf(BlockList<N>& list) {
  // The limit is min(N, 255) rounded down to even, so for N = 256 it is 254 and starts and ends
  // always pair up.
  constexpr std::uint8_t limit = PairLimit<N>();
  // A count restored from elsewhere may exceed what the list holds; never index past it.
  if (list.count > limit) list.count = limit;
  return {list.entries, &list.count, limit};
}

TRegionTable::TRegionTable(Job& job, std::uint32_t mainBase, std::span<std::uint8_t> mainBuffer) : job_(job) {
  lists_ = {ViewOf(job.mainBlocks), ViewOf(job.dataBlocks), ViewOf(job.extBlocks)};

  const TChipRecord& chip = job.chip;
  // Only records landing in the job's own main flash keep the main list; any other buffer gets a
  // None row that stores bytes without block bookkeeping.
  const bool mainIsMainFlash = mainBuffer.data() == job.mainFlash.data();
  // Gaps: a data flash record joins the open block only when it touches or overlaps it, while ext.
  // and main records may leave up to 3 bytes between them.
  rows_ = {{
      {BlockRegion::Data, chip.DataRange, chip.DataRange.start, job.dataFlash.span(), 1, &job.settings.DataFlashUsed},
      {BlockRegion::Ext, chip.ExtRange, chip.ExtRange.start, job.extFlash.span(), 4, &job.settings.ExtAreaUsed},
      {BlockRegion::None, chip.OptionRange, chip.OptionRange.start, job.option.span(), 0, nullptr},
      {mainIsMainFlash ? BlockRegion::Main : BlockRegion::None, chip.MainRange, mainBase, mainBuffer, 4, nullptr},
  }};
}

TRegionTable::TRegionTable(Job& job, OptionFile, std::span<std::uint8_t> scratch) : job_(job) {
  lists_ = {ViewOf(job.mainBlocks), ViewOf(job.dataBlocks), ViewOf(job.extBlocks)};
  // Both rows store into scratch: option-range addresses at address minus the range start, plain
  // offsets 0..size-1 as they are; the option row is checked first.
  const AddressRange offsets{0, static_cast<std::uint32_t>(scratch.size() - 1)};
  const AddressRange option = job.chip.OptionRange;
  rows_ = {{
      {BlockRegion::None, option, option.start, scratch, 0, nullptr},
      {BlockRegion::None, offsets, 0, scratch, 0, nullptr},
      {},
      {},
  }};
}

TRegionTable::ListView& TRegionTable::List(BlockRegion region) { return lists_[ListIndex(region)]; }

void TRegionTable::BeginFile() {
  // A block left open by an interrupted caller still belongs to its list.
  CloseOpenBlock();
  job_.LastBlockEnd = 0;
}

TRegionTable::Destination TRegionTable::Route(std::uint32_t start, std::uint32_t count) {
  for (const Row& row : rows_) {
    if (!row.range.Contains(start)) continue;
    const std::uint32_t offset = start - row.base;
    const std::uint64_t room = offset < row.buffer.size() ? row.buffer.size() - offset : 0;
    const std::uint64_t addressable = std::uint64_t{1} << 32;
    // The 2^32 - start cap keeps start + stored - 1 within 32 bits: 32 bytes at 0xFFFFFFF0 store
    // 16 and note 16 dropped at 0x100000000.
    const auto stored =
        static_cast<std::uint32_t>(std::min<std::uint64_t>({count, room, addressable - start}));
    if (stored < count) NoteDropped(std::uint64_t{start} + stored, count - stored);
    // A record with no room counts as dropped, not unrouted, and sets no block or present flag.
    if (stored == 0) return {};
    if (row.region != BlockRegion::None) Track(row, start, start + stored - 1);
    if (row.present != nullptr) *row.present = true;
    return {row.buffer.data() + offset, stored};
  }
  unroutedCount_ += count;
  return {};
}

void TRegionTable::Track(const Row& row, std::uint32_t start, std::uint32_t end) {
  ListView& list = List(row.region);
  if (job_.openRegion == row.region) {
    const std::uint32_t blockStart = list.entries[*list.count - 1];
    // The 64-bit sum keeps an end near 0xFFFFFFFF from wrapping. With gap 4 and an open block
    // ending at 0x10FF, a record at 0x1103 joins it, one at 0x1104 opens a new block, and so does
    // one starting before the block's start.
    if (start >= blockStart && start <= std::uint64_t{job_.LastBlockEnd} + row.gap) {
      job_.LastBlockEnd = std::max(job_.LastBlockEnd, end);
      return;
    }
  }
  OpenBlock(row.region, start, end);
}

void TRegionTable::OpenBlock(BlockRegion region, std::uint32_t start, std::uint32_t end) {
  CloseOpenBlock();
  ListView& list = List(region);
  std::uint8_t& count = *list.count;
  // Two free entries are needed: this start now, and the end that CloseOpenBlock appends later.
  if (count + 2 <= list.limit) {
    list.entries[count++] = start;
    job_.openRegion = region;
    job_.LastBlockEnd = end;
    return;
  }
  // No room for another pair: reopen the last block and widen it over the new one.
  --count;
  list.entries[count - 1] = std::min(list.entries[count - 1], start);
  job_.LastBlockEnd = std::max(list.entries[count], end);
  job_.openRegion = region;
  widened_[ListIndex(region)] = true;
}

void TRegionTable::CloseOpenBlock() {
  if (job_.openRegion == BlockRegion::None) return;
  ListView& list = List(job_.openRegion);
  // Opening a block keeps room for its end; a job that arrives otherwise is not written past.
  if (*list.count < list.limit) list.entries[(*list.count)++] = job_.LastBlockEnd;
  job_.openRegion = BlockRegion::None;
}

void TRegionTable::AddBlock(BlockRegion region, std::uint32_t start, std::uint32_t end) {
  if (region == BlockRegion::None) return;
  // Closing at once means the next routed record never joins this block.
  OpenBlock(region, start, end);
  CloseOpenBlock();
}

void TRegionTable::NoteDropped(std::uint64_t firstAddress, std::uint64_t count) {
  if (count == 0) return;
  const std::uint64_t last = firstAddress + count - 1;
  if (droppedCount_ == 0) {
    droppedLow_ = firstAddress;
    droppedHigh_ = last;
  } else {
    droppedLow_ = std::min(droppedLow_, firstAddress);
    droppedHigh_ = std::max(droppedHigh_, last);
  }
  droppedCount_ += count;
}

void TRegionTable::FinishFile(OperatorConsole& console) {
  CloseOpenBlock();
  for (std::size_t i = 0; i < lists_.size(); ++i) {
    if (!widened_[i]) continue;
    const ListView& list = lists_[i];
    const std::uint8_t count = *list.count;
    console.AppendMemoLine(Format("> %s block list is full (%d blocks): its last block was widened to 0x%0.8x-0x%0.8x.",
                                  kListNames[i], count / 2, list.entries[count - 2], list.entries[count - 1]));
    widened_[i] = false;
  }
  if (droppedCount_ != 0) {
    // Drop addresses can pass 32 bits and are shown clamped; neither FinishFile nor BeginFile
    // resets the drop totals.
    const std::uint64_t top = 0xFFFFFFFFu;
    console.AppendMemoLine(Format("> %u data bytes beyond the buffer were dropped (0x%0.8x-0x%0.8x).", droppedCount_,
                                  std::min(droppedLow_, top), std::min(droppedHigh_, top)));
  }
}

}  // namespace ravel
