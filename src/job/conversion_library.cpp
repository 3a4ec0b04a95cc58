/*
 * Writes an inclusive slice of an image buffer to a file as raw bytes, Intel HEX or S-records,
 * reads a binary file into a caller's span, and computes an area's checksums. Each save first
 * checks the range with InBuffer, then writes through AtomicFileWriter. The two text formats share
 * SaveText, which opens the writer, lets a body emit lines into one RecordText buffer, then
 * flushes and commits. ForEachRecord splits the range into data records, and HexRecord or
 * MotRecord formats each line, with RecordText keeping the running byte sum that becomes the
 * line's checksum.
 */
#include "job/conversion_library.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/file_io.h"
#include "base/format.h"

namespace ravel {
namespace {

constexpr std::uint32_t kRecordBytes = 16;

// True only when first <= last and last indexes a byte of the buffer, so an empty buffer refuses
// every range; first = 2, last = 5 needs at least 6 bytes.
bool InBuffer(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  return first <= last && last < buffer.size();
}

// Takes 64-bit addresses so a range that passes 0xFFFFFFFF is reported with its real end rather
// than a wrapped one.
FileResult RangeRefused(const std::filesystem::path& file, std::uint64_t first, std::uint64_t last) {
  return {FileStatus::BadRange,
          Format("\"%s\" was not written: the range 0x%0.8x-0x%0.8x does not fit the buffer.", file.string(), first,
                 last)};
}

FileResult WriteFailed(const AtomicFileWriter& out) { return {FileStatus::CannotWrite, out.error()}; }

// Upper-case hex text written through one fixed buffer.
class RecordText {
 public:
  explicit RecordText(AtomicFileWriter& out) : out_(out), buf_(std::make_unique_for_overwrite<char[]>(kSize)) {}

  void Byte(std::uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    buf_[used_++] = kDigits[b >> 4];
    buf_[used_++] = kDigits[b & 0xF];
    // The sum wraps at 8 bits and covers every byte since the last Start, which is what both
    // record formats checksum.
    sum_ = static_cast<std::uint8_t>(sum_ + b);
  }
  void Start(char mark, char type) {
    buf_[used_++] = mark;
    if (type != '\0') buf_[used_++] = type;
    // Resetting here keeps the mark and type characters, written raw, out of the sum.
    sum_ = 0;
  }
  [[nodiscard]] std::uint8_t sum() const { return sum_; }
  // Ends the line; flushes when the buffer could not take another full record.
  [[nodiscard]] bool EndLine() {
    buf_[used_++] = '\n';
    // kMaxLine bounds any line (mark, type, 256 hex pairs, newline), so flushing once less than
    // that is free keeps the next line inside the 64 KB buffer; a failed flush returns false.
    return used_ + kMaxLine <= kSize || Flush();
  }
  [[nodiscard]] bool Flush() {
    const bool ok = out_.Write(buf_.get(), used_);
    used_ = 0;
    return ok;
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  static constexpr std::size_t kMaxLine = 2 + 2 * 256 + 1;

  AtomicFileWriter& out_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  std::uint8_t sum_ = 0;
};

// Calls put(address, bytes, count) for each data record: at most 16 bytes, never crossing a
// 16-byte address line, so no record crosses a 64 KB boundary either.
template <class Put>
bool ForEachRecord(ByteView buffer, std::uint32_t addressOfByte0, std::uint32_t first, std::uint32_t last, Put put) {
  // offset is 64-bit so last = 0xFFFFFFFF still ends the loop instead of wrapping.
  for (std::uint64_t offset = first; offset <= last;) {
    const auto address = static_cast<std::uint32_t>(addressOfByte0 + offset);
    // The first record runs only to the next 16-byte line: with addressOfByte0 = 0x1008, first = 0
    // and last = 0x20 the counts are 8 (at 0x1008), 16 (0x1010) and 9 (0x1020).
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kRecordBytes - (address % kRecordBytes), std::uint64_t{last} - offset + 1));
    if (!put(address, buffer.data() + offset, count)) return false;
    offset += count;
  }
  return true;
}

template <class Body>
FileResult SaveText(const std::filesystem::path& file, Body body) {
  AtomicFileWriter out(file);
  if (!out.Open()) return WriteFailed(out);
  RecordText text(out);
  // The flush writes the lines still buffered; a failure in any step, including inside body,
  // reports the writer's error.
  if (!body(text) || !text.Flush() || !out.Commit()) return WriteFailed(out);
  return {};
}

bool HexRecord(RecordText& text, std::uint8_t type, std::uint16_t address, const std::uint8_t* data,
               std::uint32_t count) {
  text.Start(':', '\0');
  text.Byte(static_cast<std::uint8_t>(count));
  text.Byte(static_cast<std::uint8_t>(address >> 8));
  text.Byte(static_cast<std::uint8_t>(address));
  text.Byte(type);
  for (std::uint32_t i = 0; i < count; ++i) text.Byte(data[i]);
  // Intel HEX checksum: the two's complement of the byte sum of count, address, type and data, so
  // all of them plus it sum to 0 mod 256.
  text.Byte(static_cast<std::uint8_t>(-text.sum()));
  return text.EndLine();
}

bool MotRecord(RecordText& text, char type, unsigned addressBytes, std::uint32_t address, const std::uint8_t* data,
               std::uint32_t count) {
  text.Start('S', type);
  // The S-record count byte covers the address bytes, the data and the checksum byte itself.
  text.Byte(static_cast<std::uint8_t>(addressBytes + count + 1));
  // Address bytes go high first; for 3 bytes and 0x012345 the order is 01, 23, 45.
  for (unsigned i = addressBytes; i-- > 0;) text.Byte(static_cast<std::uint8_t>(address >> (8 * i)));
  for (std::uint32_t i = 0; i < count; ++i) text.Byte(data[i]);
  // S-record checksum: the ones' complement of the low byte of the sum of count, address and data.
  text.Byte(static_cast<std::uint8_t>(~text.sum()));
  return text.EndLine();
}

}  // namespace

FileResult DoSaveBufferToBinFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t first,
                                   std::uint32_t last) {
  if (!InBuffer(buffer, first, last)) return RangeRefused(file, first, last);
  AtomicFileWriter out(file);
  // The length is computed in size_t so first = 0, last = 0xFFFFFFFF does not wrap to zero bytes
  // as 32-bit arithmetic would.
  if (!out.Open() || !out.Write(buffer.data() + first, std::size_t{last} - first + 1) || !out.Commit())
    return WriteFailed(out);
  return {};
}

FileResult DoSaveBufferToHexFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t addressOfByte0,
                                   std::uint32_t first, std::uint32_t last) {
  // The 64-bit sum refuses ranges whose highest address would pass the 32-bit address space.
  if (!InBuffer(buffer, first, last) || std::uint64_t{addressOfByte0} + last > 0xFFFFFFFFu)
    return RangeRefused(file, std::uint64_t{addressOfByte0} + first, std::uint64_t{addressOfByte0} + last);
  return SaveText(file, [&](RecordText& text) {
    // upper starts at 0, so data below 0x10000 gets no extended address record; the first record
    // at 0x0001FFF0 is preceded by one carrying bytes 00 01.
    std::uint32_t upper = 0;
    return ForEachRecord(buffer, addressOfByte0, first, last,
                         [&](std::uint32_t address, const std::uint8_t* data, std::uint32_t count) {
                           if (address >> 16 != upper) {
                             upper = address >> 16;
                             const std::array<std::uint8_t, 2> value = {static_cast<std::uint8_t>(upper >> 8),
                                                                        static_cast<std::uint8_t>(upper)};
                             if (!HexRecord(text, 0x04, 0, value.data(), 2)) return false;
                           }
                           return HexRecord(text, 0x00, static_cast<std::uint16_t>(address), data, count);
                         }) &&
           HexRecord(text, 0x01, 0, nullptr, 0);
  });
}

FileResult DoSaveBufferToMotFileRT(const std::filesystem::path& file, ByteView buffer, std::uint32_t addressOfByte0,
                                   std::uint32_t first, std::uint32_t last) {
  if (!InBuffer(buffer, first, last) || std::uint64_t{addressOfByte0} + last > 0xFFFFFFFFu)
    return RangeRefused(file, std::uint64_t{addressOfByte0} + first, std::uint64_t{addressOfByte0} + last);
  const std::uint32_t top = addressOfByte0 + last;
  // The top address picks the width: up to 0xFFFF uses 2 address bytes (S1 data, S9 end), up to
  // 0xFFFFFF uses 3 (S2, S8), anything higher 4 (S3, S7).
  const unsigned addressBytes = top <= 0xFFFF ? 2 : top <= 0xFFFFFF ? 3 : 4;
  const char dataType = static_cast<char>('0' + addressBytes - 1);
  const char endType = static_cast<char>('9' + 2 - addressBytes);
  return SaveText(file, [&](RecordText& text) {
    // The S0 header carries at most 64 characters of the file name, without its directory, at
    // address 0.
    const std::string name = file.filename().string().substr(0, 64);
    if (!MotRecord(text, '0', 2, 0, reinterpret_cast<const std::uint8_t*>(name.data()),
                   static_cast<std::uint32_t>(name.size())))
      return false;
    std::uint32_t records = 0;
    const bool data = ForEachRecord(buffer, addressOfByte0, first, last,
                                    [&](std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) {
                                      ++records;
                                      return MotRecord(text, dataType, addressBytes, address, bytes, count);
                                    });
    // The S5 record is left out when more than 0xFFFF data records were written, since the count
    // travels in its 2-byte address field.
    if (!data || (records <= 0xFFFF && !MotRecord(text, '5', 2, records, nullptr, 0))) return false;
    return MotRecord(text, endType, addressBytes, 0, nullptr, 0);
  });
}

FileResult DoOpenBinFileOrvRT(const std::filesystem::path& file, std::span<std::uint8_t> dest,
                              std::uint32_t& bytesRead) {
  InputFile in;
  if (!in.Open(file))
    return {FileStatus::CannotOpen, Format("Cannot open the file \"%s\": %s.", file.string(), in.error())};
  // The count is whatever ReadFull returned, at most dest.size(); a short file is not an error
  // here.
  bytesRead = static_cast<std::uint32_t>(in.ReadFull(dest.data(), dest.size()));
  return {};
}

std::uint32_t GetBinaryCheckSumRT(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  if (!InBuffer(buffer, first, last)) return 0;
  return ByteSum32(buffer.data() + first, std::size_t{last} - first + 1);
}

std::uint32_t GetOrvaneCheckSumRT(ByteView buffer, std::uint32_t first, std::uint32_t last) {
  return PacketCrc16(buffer, first, last);
}

AreaChecksums ComputeAreaChecksums(ByteView buffer, std::uint32_t first, std::uint32_t last, bool crc) {
  AreaChecksums s;
  const std::uint32_t binary = GetBinaryCheckSumRT(buffer, first, last);
  // The additive sum is computed once and serves both as chip32 when crc is false and, truncated,
  // as binary16.
  s.chip32 = crc ? CalcCrc32Range(buffer, first, last) : binary;
  s.binary16 = static_cast<std::uint16_t>(binary);
  s.orvane16 = static_cast<std::uint16_t>(GetOrvaneCheckSumRT(buffer, first, last));
  return s;
}

}  // namespace ravel
