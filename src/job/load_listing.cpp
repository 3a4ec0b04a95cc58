/*
 * Prints the main, data and extended block lists to the operator console, one numbered start-end
 * line per pair, notes when the data or extended area is empty, and ends with a blank line.
 */
#include "job/load_listing.h"

#include <algorithm>

#include "base/format.h"

namespace ravel {
namespace {

template <std::size_t N>
std::size_t ListBlocks(const BlockList<N>& list, const char* format, OperatorConsole& console) {
  // Entries alternate start and end, and an odd last entry is dropped, so count 5 gives 2 lines
  // numbered 1 and 2.
  const std::size_t pairs = std::min<std::size_t>(list.count, N) / 2;
  for (std::size_t i = 0; i < pairs; ++i)
    console.AppendMemoLine(Format(format, i + 1, list.entries[2 * i], list.entries[2 * i + 1]));
  return pairs;
}

}  // namespace

void ListLoadedBlocks(const Job& job, OperatorConsole& console) {
  ListBlocks(job.mainBlocks, "> Load File Main Flash Block %d : 0x%0.8x-0x%0.8x.", console);
  if (ListBlocks(job.dataBlocks, "> Load File Data Flash Block %d : 0x%0.8x-0x%0.8x.", console) == 0)
    console.AppendMemoLine("> Target File No Data Flash Data!");
  if (ListBlocks(job.extBlocks, "> Load File Ext. Flash Block %d : 0x%0.8x-0x%0.8x.", console) == 0)
    console.AppendMemoLine("> Target File No Extend Flash Data!");
  console.AppendMemoLine("");
}

}  // namespace ravel
