#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/operator_console.h"
#include "job/job.h"
#include "job/region_table.h"

namespace ravel {

// Line error codes of the HEX and S-record readers, shown as "Line %d Data Error : %d.".
enum class LineError : std::uint8_t {
  None = 0,
  NoStartMark = 1,     // no ':' (HEX) or 'S' (S-record) at the start
  RecordType = 2,      // S-record type 4 or not a digit
  AddressField = 3,    // HEX type 02 or 04 with an address field other than 0000
  Checksum = 4,        // wrong record checksum, or a line too short for its byte count
  HexRecordType = 5,   // HEX type 06 and above
};

// Per-load results kept by the caller: the lowest data address (set to 0xFFFFFFFF when a
// record file starts), the inclusive end of the last data record, and a wrapping byte sum
// of every data byte read, stored or not (the caller starts it at 0).
struct LoadTotals {
  std::uint32_t lowest = kNoAddress;
  std::uint32_t end = 0;
  std::uint32_t sum = 0;
};

// The extended address state of an Intel HEX file.
struct HexBases {
  std::uint32_t linear = 0;
  std::uint32_t segment = 0;
};

enum class LoadStatus : std::uint8_t {
  Loaded,      // read to the end (line errors passed with OK included)
  Aborted,     // the operator chose Abort at a line error; what was read stays
  CannotOpen,  // a message box named the file; the job is unchanged
};

struct [[nodiscard]] LoadResult {
  LoadStatus status = LoadStatus::Loaded;
  std::uint32_t lineErrors = 0;
  std::uint64_t droppedBytes = 0;  // bytes beyond a buffer, reported in one memo line
  std::uint64_t unroutedBytes = 0;  // bytes of records that no region took
  std::uint32_t fileCrc32 = 0;       // FileCrc32 of the whole file, read along with the load
};

enum class RecordFormat : std::uint8_t { Hex, Mot };

// Largest part of a BIN file that is read.
inline constexpr std::uint32_t kBinFileLimit = 0xA00000;

// Intel HEX and S-record files: records are routed by address into the job's regions; the
// main row stores at mainBuffer[address - mainBase]. A line error asks the operator (OK goes
// on, Abort stops); the block being filled is closed in either case.
LoadResult LoadHexFile(Job& job, OperatorConsole& console, const std::filesystem::path& file, std::uint32_t mainBase,
                       std::span<std::uint8_t> mainBuffer, LoadTotals& totals);
LoadResult LoadMotFile(Job& job, OperatorConsole& console, const std::filesystem::path& file, std::uint32_t mainBase,
                       std::span<std::uint8_t> mainBuffer, LoadTotals& totals);

// An option data file: records at 0..scratch.size()-1 (offsets into the option buffer) and in
// the chip's option range are stored in `scratch`; the job is not touched. Bytes anywhere else
// show in droppedBytes or unroutedBytes, so the caller can refuse the file whole.
LoadResult LoadOptionRecordFile(Job& job, OperatorConsole& console, const std::filesystem::path& file,
                                RecordFormat format, std::span<std::uint8_t> scratch, LoadTotals& totals);

// One line without its line end. A zero-length data record is accepted and ignored.
[[nodiscard]] LineError ParseHexRecord(TRegionTable& regions, std::string_view line, HexBases& bases,
                                       LoadTotals& totals);
[[nodiscard]] LineError ParseMotRecord(TRegionTable& regions, std::string_view line, std::uint32_t& recordAddress,
                                       LoadTotals& totals);

// Copies a raw binary file (at most kBinFileLimit bytes, and no more than dest holds) to
// dest from its byte 0. lastOffset := bytes copied - 1 (0xFFFFFFFF for an empty file);
// every copied byte is added to sum. Block lists are the caller's (AddBinBlock).
LoadResult LoadBinFile(OperatorConsole& console, const std::filesystem::path& file, std::span<std::uint8_t> dest,
                       std::uint32_t& lastOffset, std::uint32_t& sum);

// Records the block start..start + lastOffset of a BIN load in the region's list; an empty
// file (lastOffset 0xFFFFFFFF) adds nothing.
void AddBinBlock(Job& job, OperatorConsole& console, BlockRegion region, std::uint32_t start,
                 std::uint32_t lastOffset);

// RA chips after a main flash load: ends the main flash range at the last programmed block
// and sets MainKBToProcess, with two memo lines and an empty one.
void TrimMainFlashEnd(Job& job, OperatorConsole& console);

}  // namespace ravel
