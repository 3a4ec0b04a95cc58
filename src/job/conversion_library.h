#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "job/checksums.h"
#include "job/job.h"

namespace ravel {

enum class FileStatus : std::uint8_t {
  Done,
  BadRange,     // the byte range is not inside the buffer (or its addresses pass 0xFFFFFFFF)
  CannotOpen,
  CannotWrite,  // the old file, if any, is left as it was
};

struct [[nodiscard]] FileResult {
  FileStatus status = FileStatus::Done;
  std::string message;  // names the file; empty when done
  [[nodiscard]] bool ok() const { return status == FileStatus::Done; }
};

// Buffer bytes first..last (inclusive) as raw binary.
FileResult DoSaveBufferToBinFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t first,
                                   std::uint32_t last);
// Buffer bytes first..last as Intel HEX at addresses addressOfByte0 + offset: 16-byte data
// records on 16-byte address lines, an extended linear address record (04) whenever the upper
// 16 address bits change, and an end-of-file record.
FileResult DoSaveBufferToHexFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t addressOfByte0,
                                   std::uint32_t first, std::uint32_t last);
// The same as S-records: an S0 header with the file name, S1, S2 or S3 data records as the
// highest address needs, an S5 record count when it fits 16 bits, and the matching S9/S8/S7.
FileResult DoSaveBufferToMotFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t addressOfByte0,
                                   std::uint32_t first, std::uint32_t last);

// Reads a programmer firmware file into dest (at most dest.size() bytes); bytesRead receives
// how many bytes were read. The caller checks the contents.
FileResult DoOpenBinFileOrvRT(const std::filesystem::path& file, std::span<std::uint8_t> dest,
                              std::uint32_t& bytesRead);

// The additive sum of buffer[first..last], 32 bits wrapping; 0 for a range outside the buffer.
[[nodiscard]] std::uint32_t GetBinaryCheckSumRT(ByteView buffer, std::uint32_t first, std::uint32_t last);
// The vendor sum of buffer[first..last]: the units' 16-bit shift checksum (PacketCrc16), so
// the option pair agrees whichever routine computed it; 0 for a range outside the buffer.
[[nodiscard]] std::uint32_t GetOrvaneCheckSumRT(ByteView buffer, std::uint32_t first, std::uint32_t last);

// The checksums the units get for an area: the chip checksum of the chosen kind (CRC-32 or
// the additive sum) and the library's two 16-bit sums.
[[nodiscard]] AreaChecksums ComputeAreaChecksums(ByteView buffer, std::uint32_t first, std::uint32_t last, bool crc);

}  // namespace ravel
