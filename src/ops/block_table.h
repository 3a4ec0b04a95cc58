#pragma once
#include <cstddef>
#include <cstdint>

#include "base/operator_console.h"
#include "job/job.h"

namespace ravel {

// Entries fit between byte 16 and byte 1019 of the table.
inline constexpr std::size_t kMaxProgrammingBlocks = 62;

namespace block_table {
inline constexpr std::size_t kMainCount = 0;
inline constexpr std::size_t kDataCount = 4;
inline constexpr std::size_t kExtCount = 8;
inline constexpr std::size_t kEntries = 16;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kCrc16 = 1020;  // PacketCrc16 over 0..1019
inline constexpr std::size_t kSum16 = 1022;  // ByteSum16 over 0..1021
}  // namespace block_table

struct [[nodiscard]] BlockTableResult {
  std::size_t mainBlocks = 0;
  std::size_t dataBlocks = 0;
  std::size_t extBlocks = 0;
  [[nodiscard]] std::size_t total() const { return mainBlocks + dataBlocks + extBlocks; }
  [[nodiscard]] bool fits() const { return total() <= kMaxProgrammingBlocks; }
};

// Merges the three range lists into aligned programming blocks, writes the table with its
// check values and prints it. A job that needs more than 62 blocks gets an empty table, a memo
// line saying so and job.BlockTableOverflow, which download, program and Auto refuse to start on.
BlockTableResult BuildBlockTable(Job& job, OperatorConsole& console);

// The printout of the table as it stands: an empty line, then one line per block.
void PrintBlockTable(const Job& job, OperatorConsole& console);

}  // namespace ravel
