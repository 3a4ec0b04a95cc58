/*
 * Reads Intel HEX, S-record and raw binary object files into a job's memory images. For record
 * files, TextLineSource yields lines and runs the file CRC-32 over the same chunks. LoadRecordFile
 * passes each line to a format-specific skip test and parser, and the parsers route data bytes
 * through TRegionTable::Route while updating the shared LoadTotals. BeginFile comes before the
 * first line and FinishFile after the last, even after an Abort. LoadBinFile copies BIN files
 * directly, AddBinBlock records their block, and TrimMainFlashEnd narrows the main range.
 */
#include "job/object_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "base/file_io.h"
#include "base/format.h"
#include "job/checksums.h"
#include "job/hex_text.h"

namespace ravel {
namespace {

// Continues the file CRC-32 over what is left of the file, read through buf.
std::uint32_t CrcOfRest(InputFile& file, std::uint32_t crc, std::uint8_t* buf, std::size_t size) {
  for (std::size_t got; (got = file.Read(buf, size)) != 0;) crc = Crc32ReflectedUpdate(crc, buf, got);
  return crc;
}

// Lines of a text file with LF or CR LF ends, read in large chunks into one buffer. A line
// longer than the buffer is cut to its head: no record needs more than a few hundred characters.
// The file CRC-32 follows the chunks, so the file is read only once.
class TextLineSource {
 public:
  explicit TextLineSource(InputFile& file) : file_(file), buf_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

  // The CRC-32 of the whole file, reading what the lines did not reach.
  std::uint32_t FileCrc32() {
    auto* bytes = reinterpret_cast<std::uint8_t*>(buf_.get());
    if (!atEnd_) crc_ = CrcOfRest(file_, crc_, bytes, kCapacity);
    atEnd_ = true;
    // Drops the buffered bytes and marks the end, so a later Next returns false and a second call
    // returns the same CRC.
    begin_ = end_ = 0;
    return ~crc_;
  }

  // The returned view points into the shared buffer and stays valid only until the next Next or
  // FileCrc32 call.
  bool Next(std::string_view& line) {
    for (;;) {
      char* data = buf_.get();
      if (const void* nl = std::memchr(data + begin_, '\n', end_ - begin_)) {
        const auto stop = static_cast<std::size_t>(static_cast<const char*>(nl) - data);
        const std::string_view text(data + begin_, stop - begin_);
        begin_ = stop + 1;
        // A newline found while skipRest_ is set ends an overlong line whose head was already
        // returned, so this tail is dropped.
        if (std::exchange(skipRest_, false)) continue;
        line = WithoutCr(text);
        return true;
      }
      // At end of file, the bytes after the last newline form a final line.
      if (atEnd_) {
        if (begin_ == end_) return false;
        const std::string_view text(data + begin_, end_ - begin_);
        begin_ = end_;
        if (std::exchange(skipRest_, false)) return false;
        line = WithoutCr(text);
        return true;
      }
      // A full buffer with no newline is an overlong line: its first 1 MiB is returned once, and
      // the rest is skipped up to its newline.
      if (begin_ == 0 && end_ == kCapacity) {
        begin_ = end_;
        if (!std::exchange(skipRest_, true)) {
          line = std::string_view(data, kCapacity);
          return true;
        }
      }
      // Moves the unconsumed bytes to the front and refills behind them; the CRC takes only the
      // new bytes, so each file byte enters it once.
      std::memmove(data, data + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      const std::size_t got = file_.Read(data + end_, kCapacity - end_);
      if (got == 0) atEnd_ = true;
      crc_ = Crc32ReflectedUpdate(crc_, reinterpret_cast<const std::uint8_t*>(data + end_), got);
      end_ += got;
    }
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  static std::string_view WithoutCr(std::string_view s) {
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }

  InputFile& file_;
  std::unique_ptr<char[]> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;
  bool skipRest_ = false;
  std::uint32_t crc_ = 0xFFFFFFFF;
};

// position indexes the pair's second character: PairAt(p, 2) reads p[1] and p[2], the count after
// ':'.
inline std::uint8_t PairAt(const char* line, std::size_t position) {
  return HexPairValue(line[position - 1], line[position]);
}

std::uint32_t InclusiveEnd(std::uint32_t start, std::uint32_t count) {
  // Computed in 64 bits and capped: start 0xFFFFFFF0 with 32 bytes gives 0xFFFFFFFF instead of
  // wrapping to 0x0000000F.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{start} + count - 1, 0xFFFFFFFFu));
}

// Decodes count data bytes from hex text into the record's destination, adding each byte to
// the record sum and to the file sum. Returns the record sum.
std::uint8_t StoreData(const char* text, std::uint32_t count, TRegionTable::Destination to, std::uint8_t recordSum,
                       std::uint32_t& fileSum) {
  std::uint32_t sum = 0;
  // A record kept whole (nearly all) goes in runs of digits; the rest pair by pair.
  const std::uint32_t run = to.stored == count ? DecodeHexDigitRun(text, count, to.dest, sum) : 0;
  for (std::uint32_t i = run; i < count; ++i) {
    const std::uint8_t b = HexPairValue(text[2 * i], text[2 * i + 1]);
    // Bytes past to.stored are summed but not stored, so the checksum and the file sum still cover
    // them.
    if (i < to.stored) to.dest[i] = b;
    sum += b;
  }
  fileSum += sum;
  return static_cast<std::uint8_t>(recordSum + sum);
}

bool CannotOpen(OperatorConsole& console, const std::filesystem::path& file, InputFile& in) {
  if (in.Open(file)) return false;
  (void)console.ShowMessageBox(MessageKind::Error, Format("Cannot open the file \"%s\": %s.", file.string(), in.error()),
                               MessageButtons::Ok);
  return true;
}

// The loop shared by both record formats: every line counts, short lines are skipped, and a
// line error asks the operator whether to go on.
template <class SkipLine, class ParseLine>
LoadResult LoadRecordFile(OperatorConsole& console, const std::filesystem::path& file, TRegionTable& regions,
                          LoadTotals& totals, SkipLine skip, ParseLine parse) {
  InputFile in;
  if (CannotOpen(console, file, in)) return {LoadStatus::CannotOpen};
  TextLineSource lines(in);
  regions.BeginFile();
  // lowest restarts for each file while local carries the running sum on, so sums accumulate
  // across files loaded with one LoadTotals; end starts at 0.
  totals.lowest = kNoAddress;
  LoadTotals local{kNoAddress, 0, totals.sum};
  LoadResult result;
  std::uint32_t lineNumber = 0;
  std::string_view line;
  while (lines.Next(line)) {
    ++lineNumber;
    if (skip(line)) continue;
    const LineError error = parse(regions, line, local);
    // Copied after every parsed line, so totals hold what was read even when the loop stops at an
    // Abort.
    totals = local;
    if (error == LineError::None) continue;
    ++result.lineErrors;
    const auto answer = console.ShowMessageBox(
        MessageKind::Error, Format("Line %d Data Error : %d.", lineNumber, static_cast<int>(error)),
        MessageButtons::OkAbort);
    if (answer == MessageAnswer::Abort) {
      result.status = LoadStatus::Aborted;
      break;
    }
  }
  // Runs after an Abort too, closing the block being filled before the counters are read.
  regions.FinishFile(console);
  result.droppedBytes = regions.droppedBytes();
  result.unroutedBytes = regions.unroutedBytes();
  // Reads whatever the loop did not reach, so the CRC covers the whole file even after an Abort.
  result.fileCrc32 = lines.FileCrc32();
  return result;
}

LoadResult LoadRecords(RecordFormat format, OperatorConsole& console, const std::filesystem::path& file,
                       TRegionTable& regions, LoadTotals& totals) {
  if (format == RecordFormat::Hex) {
    HexBases bases;
    // Skipped lines are those shorter than 5 characters and the two exact end-of-file lines; bases
    // start at 0 for each file.
    return LoadRecordFile(
        console, file, regions, totals,
        [](std::string_view line) { return line.size() < 5 || line == ":00000001FF" || line == ":00FFFF0101"; },
        [&bases](TRegionTable& r, std::string_view line, LoadTotals& t) { return ParseHexRecord(r, line, bases, t); });
  }
  // Holds the address of the last S1..S3 record read in this file.
  std::uint32_t recordAddress = 0;
  return LoadRecordFile(
      console, file, regions, totals, [](std::string_view line) { return line.size() < 3; },
      [&recordAddress](TRegionTable& r, std::string_view line, LoadTotals& t) {
        return ParseMotRecord(r, line, recordAddress, t);
      });
}

}  // namespace

// A line is ':', count, a 4-digit address, type, data and checksum, each byte as two hex digits,
// and these bytes must add to 0 mod 256. Example ":0300300002337A1E": count 3, address 0x0030,
// type 00, data 02 33 7A; the bytes before the checksum sum to 0xE2, and 0xE2 + 0x1E wraps to 0.
LineError ParseHexRecord(TRegionTable& regions, std::string_view line, HexBases& bases, LoadTotals& totals) {
  const char* p = line.data();
  const std::size_t length = line.size();
  if (length == 0 || p[0] != ':') return LineError::NoStartMark;
  if (length < 3) return LineError::Checksum;
  const std::uint8_t count = PairAt(p, 2);
  // Returned before the type is read, so any zero-count line is accepted.
  if (count == 0) return LineError::None;
  if (length < 9) return LineError::Checksum;
  const std::uint8_t addressHigh = PairAt(p, 4);
  const std::uint8_t addressLow = PairAt(p, 6);
  const std::uint8_t type = PairAt(p, 8);
  auto sum = static_cast<std::uint8_t>(count + addressHigh + addressLow + type);

  switch (type) {
    case 0x00: {
      // Needs ':', 8 digits, 2 digits per data byte and 2 for the checksum: 17 characters for
      // count 3.
      if (length < 11 + 2 * std::size_t{count}) return LineError::Checksum;
      // Example: a type 04 value 0x0001 sets linear to 0x00010000, so offset 0x0030 maps to
      // 0x00010030; a type 02 value 0x1200 instead sets segment to 0x12000.
      const std::uint32_t start = bases.linear + bases.segment + (std::uint32_t{addressHigh} << 8 | addressLow);
      totals.lowest = std::min(totals.lowest, start);
      totals.end = InclusiveEnd(start, count);
      sum = StoreData(p + 9, count, regions.Route(start, count), sum, totals.sum);
      sum = static_cast<std::uint8_t>(sum + PairAt(p, 10 + 2 * std::size_t{count}));
      return sum == 0 ? LineError::None : LineError::Checksum;
    }
    case 0x02:
    case 0x04: {
      // Type 04 clears the segment base before any check, so later data records use the linear
      // base alone until another type 02.
      if (type == 0x04) bases.segment = 0;
      if (addressHigh != 0 || addressLow != 0) return LineError::AddressField;
      if (length < 15) return LineError::Checksum;
      const std::uint8_t high = PairAt(p, 10);
      const std::uint8_t low = PairAt(p, 12);
      const std::uint32_t value = std::uint32_t{high} << 8 | low;
      if (type == 0x02) {
        bases.segment = value * 16;
      } else {
        bases.linear = value << 16;
      }
      sum = static_cast<std::uint8_t>(sum + high + low + PairAt(p, 14));
      return sum == 0 ? LineError::None : LineError::Checksum;
    }
    // Types 01, 03 and 05 pass without their fields being read or checked.
    case 0x01:
    case 0x03:
    case 0x05:
      return LineError::None;
    default:
      return LineError::HexRecordType;
  }
}

// A line is 'S', a type digit, count, a 2-, 3- or 4-byte address for S1, S2 or S3, data and
// checksum; count, address, data and checksum must add to 0xFF mod 256. Example "S104001001EA":
// count 4, address 0x0010, one data byte 01; 0x04 + 0x10 + 0x01 = 0x15, and 0x15 + 0xEA = 0xFF.
LineError ParseMotRecord(TRegionTable& regions, std::string_view line, std::uint32_t& recordAddress,
                         LoadTotals& totals) {
  const char* p = line.data();
  const std::size_t length = line.size();
  if (length == 0 || p[0] != 'S') return LineError::NoStartMark;
  const char type = length >= 2 ? p[1] : '\0';
  switch (type) {
    case '0':
    case '5':
    case '6':  // 24-bit record count, written by srec_cat for large files
    case '7':
    case '8':
    case '9':
      return LineError::None;
    case '1':
    case '2':
    case '3':
      break;
    default:
      return LineError::RecordType;
  }
  const std::size_t addressBytes = static_cast<std::size_t>(type - '0') + 1;
  if (length < 4) return LineError::Checksum;
  const std::uint8_t count = PairAt(p, 3);
  // The count covers address, data and checksum; a count that leaves no room is refused.
  if (count < addressBytes + 1 || length < 4 + 2 * std::size_t{count}) return LineError::Checksum;
  const auto dataBytes = static_cast<std::uint32_t>(count - addressBytes - 1);

  std::uint8_t sum = count;
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < addressBytes; ++i) {
    const std::uint8_t b = PairAt(p, 5 + 2 * i);
    start = start << 8 | b;
    sum = static_cast<std::uint8_t>(sum + b);
  }
  recordAddress = start;
  const char* data = p + 4 + 2 * addressBytes;
  // A record with no data leaves totals and regions unchanged but still has its checksum checked.
  if (dataBytes != 0) {
    totals.lowest = std::min(totals.lowest, start);
    totals.end = InclusiveEnd(start, dataBytes);
    sum = StoreData(data, dataBytes, regions.Route(start, dataBytes), sum, totals.sum);
  }
  sum = static_cast<std::uint8_t>(sum + HexPairValue(data[2 * dataBytes], data[2 * dataBytes + 1]));
  return sum == 0xFF ? LineError::None : LineError::Checksum;
}

LoadResult LoadHexFile(Job& job, OperatorConsole& console, const std::filesystem::path& file, std::uint32_t mainBase,
                       std::span<std::uint8_t> mainBuffer, LoadTotals& totals) {
  TRegionTable regions(job, mainBase, mainBuffer);
  return LoadRecords(RecordFormat::Hex, console, file, regions, totals);
}

LoadResult LoadMotFile(Job& job, OperatorConsole& console, const std::filesystem::path& file, std::uint32_t mainBase,
                       std::span<std::uint8_t> mainBuffer, LoadTotals& totals) {
  TRegionTable regions(job, mainBase, mainBuffer);
  return LoadRecords(RecordFormat::Mot, console, file, regions, totals);
}

LoadResult LoadOptionRecordFile(Job& job, OperatorConsole& console, const std::filesystem::path& file,
                                RecordFormat format, std::span<std::uint8_t> scratch, LoadTotals& totals) {
  TRegionTable regions(job, TRegionTable::OptionFile{}, scratch);
  return LoadRecords(format, console, file, regions, totals);
}

LoadResult LoadBinFile(OperatorConsole& console, const std::filesystem::path& file, std::span<std::uint8_t> dest,
                       std::uint32_t& lastOffset, std::uint32_t& sum) {
  InputFile in;
  if (CannotOpen(console, file, in)) return {LoadStatus::CannotOpen};
  // Example: a 12 MiB file with a larger dest takes 0xA00000 bytes, and the other 0x200000 count
  // as dropped.
  const std::uint64_t take = std::min<std::uint64_t>({in.size(), kBinFileLimit, dest.size()});
  const std::size_t copied = in.ReadFull(dest.data(), static_cast<std::size_t>(take));
  sum = ByteSum32(dest.data(), copied, sum);
  // Unsigned wrap makes an empty file give 0xFFFFFFFF, the value AddBinBlock skips.
  lastOffset = static_cast<std::uint32_t>(copied) - 1;
  LoadResult result;
  result.fileCrc32 = Crc32ReflectedUpdate(0xFFFFFFFF, dest.data(), copied);
  // Only when the whole take was read does the CRC go on over the rest of the file.
  if (copied == take) {
    std::array<std::uint8_t, 65536> rest;
    result.fileCrc32 = CrcOfRest(in, result.fileCrc32, rest.data(), rest.size());
  }
  result.fileCrc32 = ~result.fileCrc32;
  result.droppedBytes = in.size() - take;
  if (result.droppedBytes != 0) {
    console.AppendMemoLine(Format("> %u bytes beyond the buffer were dropped (file offsets 0x%0.8x-0x%0.8x).",
                                  result.droppedBytes, take, in.size() - 1));
  }
  return result;
}

void AddBinBlock(Job& job, OperatorConsole& console, BlockRegion region, std::uint32_t start,
                 std::uint32_t lastOffset) {
  if (lastOffset == 0xFFFFFFFFu) return;
  TRegionTable regions(job, job.chip.MainBase, job.mainFlash.span());
  // The end is start + lastOffset, capped at 0xFFFFFFFF by InclusiveEnd; FinishFile then closes
  // the block just added.
  regions.AddBlock(region, start, static_cast<std::uint32_t>(InclusiveEnd(start, lastOffset + 1)));
  regions.FinishFile(console);
}

void TrimMainFlashEnd(Job& job, OperatorConsole& console) {
  TChipRecord& chip = job.chip;
  // A chip with no main flash size keeps its range and KB count, and nothing is printed.
  if (chip.MainFlashKB == 0) return;
  const std::uint32_t top =
      std::min<std::uint32_t>(std::uint32_t{chip.MainFlashKB} * 1024 - 1, static_cast<std::uint32_t>(job.mainFlash.size() - 1));
  std::uint32_t n = top;
  while (n > 0x3FE && job.mainFlash[n] == kBlank) --n;
  const std::uint8_t family = job.settings.ChipFamily;
  if (family >= 0xA0 && family <= 0xAF) {
    n |= top >= 0x10000 ? 0x7FFFu : 0x1FFFu;
  } else {
    n |= 0xFFFu;
  }
  // Rounding up never reaches past the chip's flash.
  n = std::min(n, top);
  chip.MainRange.end = n;
  chip.MainKBToProcess = static_cast<std::uint16_t>((n + 1) / 1024);
  console.AppendMemoLine(Format("> 芯片有效数据大小 ：%dKB.", chip.MainKBToProcess));
  console.AppendMemoLine(Format("> 有效数据尾地址为 ：0x%0.8x.", n));
  console.AppendMemoLine("");
}

}  // namespace ravel
