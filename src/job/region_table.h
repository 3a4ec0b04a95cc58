#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "base/operator_console.h"
#include "job/job.h"

namespace ravel {

using BlockRegion = Job::OpenRegion;

// The readers' view of the job while one file loads: the four regions in the order records
// are routed (data flash, ext. flash, option, main flash), their buffers and block lists,
// LastBlockEnd and the data-present flags.
//
// Block lists always hold well-formed start/end pairs in the order met: the open block
// remembers its region and closes into that region's list, a record that starts before the
// open block or leaves a gap opens a new block, and a list with no room for another pair
// widens its last block instead. The main row keeps the main block list only when the main
// destination is the job's main flash buffer; an area load that places main-range records
// into its own buffer leaves the main list alone.
class TRegionTable {
 public:
  // The main row stores at mainBuffer[address - mainBase].
  TRegionTable(Job& job, std::uint32_t mainBase, std::span<std::uint8_t> mainBuffer);
  // An option data file: records at 0..1023 (offsets into the option buffer) and records in
  // the chip's option range both land in `scratch`; nothing else is routed.
  struct OptionFile {};
  TRegionTable(Job& job, OptionFile, std::span<std::uint8_t> scratch);
  TRegionTable(const TRegionTable&) = delete;
  TRegionTable& operator=(const TRegionTable&) = delete;

  // Where the bytes of one data record go: the first `stored` bytes at `dest`; any further
  // bytes of the record lie beyond the destination buffer and are dropped.
  struct Destination {
    std::uint8_t* dest = nullptr;
    std::uint32_t stored = 0;
  };

  void BeginFile();
  // Routes a record of `count` bytes at `start` by its start address, keeps the block list of
  // its region and sets the region's data-present flag. No region: nothing is stored.
  [[nodiscard]] Destination Route(std::uint32_t start, std::uint32_t count);
  // Records a whole block (a BIN file) in the region's list.
  void AddBlock(BlockRegion region, std::uint32_t start, std::uint32_t end);
  void NoteDropped(std::uint64_t firstAddress, std::uint64_t count);
  // Closes the open block and writes one memo line per widened list and one for dropped bytes.
  void FinishFile(OperatorConsole& console);

  [[nodiscard]] std::uint64_t droppedBytes() const { return droppedCount_; }
  // Data bytes of records that no region took.
  [[nodiscard]] std::uint64_t unroutedBytes() const { return unroutedCount_; }

  // A list may hold pairs up to this many entries; the 8-bit count never wraps.
  template <std::size_t N>
  static constexpr std::uint8_t PairLimit() {
    return static_cast<std::uint8_t>((N < 255 ? N : 255) & ~std::size_t{1});
  }

 private:
  struct ListView {
    std::span<std::uint32_t> entries;
    std::uint8_t* count = nullptr;
    std::uint8_t limit = 0;
  };
  struct Row {
    BlockRegion region = BlockRegion::None;  // None: no block bookkeeping
    AddressRange range;
    std::uint32_t base = 0;
    std::span<std::uint8_t> buffer;
    std::uint32_t gap = 0;
    bool* present = nullptr;
  };

  template <std::size_t N>
  static ListView ViewOf(BlockList<N>& list);
  ListView& List(BlockRegion region);
  void Track(const Row& row, std::uint32_t start, std::uint32_t end);
  void OpenBlock(BlockRegion region, std::uint32_t start, std::uint32_t end);
  void CloseOpenBlock();

  Job& job_;
  std::array<Row, 4> rows_;
  std::array<ListView, 3> lists_;  // Main, Data, Ext
  std::array<bool, 3> widened_{};
  std::uint64_t droppedCount_ = 0;
  std::uint64_t unroutedCount_ = 0;
  std::uint64_t droppedLow_ = 0;
  std::uint64_t droppedHigh_ = 0;
};

}  // namespace ravel
