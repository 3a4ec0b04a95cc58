/*
 * Loads object files into a job's main flash, data flash, ext. flash and option buffers, computes
 * and shows their checksums, and saves an area back as a BIN, HEX or Motorola file. The file's
 * extension picks the reader. AcceptFile and PrepareMainLoad refuse a file, and take a BIN offset,
 * before the job is touched; then ReadMainObjectFile or LoadAreaFile read into the buffers and
 * record the totals. Each checksum routine also records which 32-bit kind it used (CRC-32 or
 * additive, from ChkBoxCrcEN), so FollowCrcChoice recomputes only the sums of the other kind. The
 * Fill*View functions set view ranges and set the page's program and erase boxes when an area
 * holds any byte that is not blank.
 */
#include "app/main_data.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "base/edit_integer.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/message_line.h"
#include "job/address_rules.h"
#include "job/chip_catalogue.h"
#include "job/conversion_library.h"
#include "job/load_listing.h"
#include "job/object_reader.h"

namespace ravel {
namespace {

// Reader kinds picked by extension; SaveFormatFromExtension maps the same kinds to writers.
enum class Reader : std::uint8_t { Hex, Mot, Bin };

struct ReaderByExtension {
  std::string_view extension;
  Reader reader;
};
// ".S28" is left out on purpose although the open dialog's filter lists it.
constexpr std::array<ReaderByExtension, 5> kReaders = {{
    {".HEX", Reader::Hex}, {".BIN", Reader::Bin}, {".S19", Reader::Mot}, {".SREC", Reader::Mot}, {".MOT", Reader::Mot},
}};

// Matching is case-insensitive, so "a.hex" and "A.Hex" both give ".HEX"; the cast through unsigned
// char keeps std::toupper defined for bytes above 0x7F.
std::string UpperExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// Linear search of kReaders: "x.srec" gives ".SREC" and then Mot, while a name without an
// extension gives an empty string and no reader.
std::optional<Reader> ReaderFor(const std::filesystem::path& file) {
  const std::string ext = UpperExtension(file);
  for (const auto& r : kReaders)
    if (r.extension == ext) return r.reader;
  return std::nullopt;
}

// Refuses a file before anything changes: unknown extension or not a readable regular file.
std::optional<Reader> AcceptFile(AppCore& app, const std::filesystem::path& file) {
  const auto reader = ReaderFor(file);
  if (!reader) {
    (void)app.console.ShowMessageBox(MessageKind::Error, "File Format Error!", MessageButtons::Ok);
    return std::nullopt;
  }
  // The file is opened only to check that it can be read; nothing is loaded, so a refusal leaves
  // the job unchanged.
  InputFile probe;
  if (!probe.Open(file)) {
    (void)app.console.ShowMessageBox(MessageKind::Error,
                                     Format("Cannot open the file \"%s\": %s.", file.string(), probe.error()),
                                     MessageButtons::Ok);
    return std::nullopt;
  }
  return reader;
}

// CannotOpen, and any status not listed, become Refused.
LoadOutcome OutcomeOf(const LoadResult& r) {
  switch (r.status) {
    case LoadStatus::Loaded:
      return LoadOutcome::Loaded;
    case LoadStatus::Aborted:
      return LoadOutcome::Aborted;
    case LoadStatus::CannotOpen:
      break;
  }
  return LoadOutcome::Refused;
}

// Area size in bytes for checksums, views and saves, capped by the fixed buffer sizes for every
// area but main: DataFlashKB counts kilobytes, ExtFlashUnits counts 256-byte units and OptionRows
// counts 16-byte rows. For example, 8 KB of data flash gives 8192 unless kDataFlashBufferSize is
// smaller. Zero means the chip has no such area.
std::uint32_t AreaBytes(const Job& job, ImageArea area) {
  switch (area) {
    case ImageArea::Main:
      return job.chip.MainFlashKB * 1024u;
    case ImageArea::DataFlash:
      return std::min<std::uint32_t>(job.chip.DataFlashKB * 1024u, kDataFlashBufferSize);
    case ImageArea::ExtFlash:
      return std::min<std::uint32_t>(job.chip.ExtFlashUnits * 256u, kExtFlashBufferSize);
    case ImageArea::Option:
      return std::min<std::uint32_t>(job.settings.OptionRows * 16u, kOptionBufferSize);
  }
  return 0;
}

Sum32Kind KindOf(bool crc) { return crc ? Sum32Kind::Crc32 : Sum32Kind::Additive; }

AreaChecksums ComputeSums(ByteView buffer, std::uint32_t first, std::uint32_t last, bool crc) {
  return ComputeAreaChecksums(buffer, first, last, crc);
}

// Returns false for an empty view, so an area of size zero never counts as used.
bool AnyNonBlank(ByteView bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != kBlank; });
}

// Blanks the three images and drops their block lists, used flags and project name; the option
// buffer is left as it is.
void ClearImages(Job& job) {
  job.mainFlash.Fill(kBlank);
  job.extFlash.Fill(kBlank);
  job.dataFlash.Fill(kBlank);
  job.mainBlocks.Clear();
  job.dataBlocks.Clear();
  job.extBlocks.Clear();
  job.settings.DataFlashUsed = false;
  job.settings.ExtAreaUsed = false;
  job.ProjectFileName.clear();
}

// Member pointers let LoadAreaFile serve the data flash, ext. flash and option areas with one code
// path: the memo label, the job buffer, the chip range and the block list region.
struct AreaLoad {
  std::string_view label;
  ImageBuffer Job::*buffer;
  AddressRange TChipRecord::*range;
  BlockRegion region;  // None: no block list
};
// Main has no entry and falls to the option entry, which is why LoadAreaFile rejects Main before
// using this.
constexpr AreaLoad AreaLoadOf(ImageArea area) {
  switch (area) {
    case ImageArea::DataFlash:
      return {"Load Data Flash File of ", &Job::dataFlash, &TChipRecord::DataRange, BlockRegion::Data};
    case ImageArea::ExtFlash:
      return {"Load Ext. Data Flash File of ", &Job::extFlash, &TChipRecord::ExtRange, BlockRegion::Ext};
    default:
      return {"Load Option Data File of ", &Job::option, &TChipRecord::OptionRange, BlockRegion::None};
  }
}

// Refuses a main file, or takes its BIN offset, before anything changes. Without a reader,
// `stopped` says whether the file was refused or the offset dialog cancelled.
std::optional<Reader> PrepareMainLoad(AppCore& app, const std::filesystem::path& file, const BinOffsetPrompt& prompt,
                                      LoadOutcome& stopped) {
  // Set to Refused first; only the cancel path below changes it.
  stopped = LoadOutcome::Refused;
  const auto reader = AcceptFile(app, file);
  // Files that are not BIN need no offset, and a refused file returns empty with stopped still
  // Refused.
  if (!reader || *reader != Reader::Bin) return reader;
  TChipRecord& chip = app.job.chip;
  // The old offset is kept so that a cancel or a conversion error restores it, and the job is as
  // it was.
  const std::uint32_t before = chip.BinOffset;
  const std::string shown = ShowBinOffsetDialog(chip);
  try {
    const std::optional<std::string> confirmed = prompt(shown);
    if (!confirmed) {
      chip.BinOffset = before;
      stopped = LoadOutcome::OffsetCancelled;
      return std::nullopt;
    }
    // AcceptBinOffset throws ConversionError for text it cannot convert; the message is shown and
    // the load is refused.
    AcceptBinOffset(chip, *confirmed);
  } catch (const ConversionError& e) {
    chip.BinOffset = before;
    (void)app.console.ShowMessageBox(MessageKind::Error, e.what(), MessageButtons::Ok);
    return std::nullopt;
  }
  return reader;
}

LoadOutcome ReadMainObjectFile(AppCore& app, const std::filesystem::path& file, Reader reader) {
  Job& job = app.job;
  TChipRecord& chip = job.chip;
  // A known flash size resets the range end and the kilobytes to process: a start of 0xFFF00000
  // with 1024 KB gives an end of 0xFFFFFFFF. A size of zero keeps the range as set.
  if (chip.MainFlashKB != 0) {
    chip.MainRange.end = chip.MainRange.start + chip.MainFlashKB * 1024u - 1;
    chip.MainKBToProcess = chip.MainFlashKB;
  }
  LoadTotals totals{0, chip.MainRange.end, 0};
  // Set before reading, so an aborted or partly read file still lets SaveArea run.
  job.FileLoaded = true;
  app.console.SetStatusPanel(2, file.string());
  job.ObjectFileName = file.filename().string();
  job.ProjectFileName.clear();
  app.console.AppendMemoLine("");
  ShowMessageLine(app.console, app.clock, "Load Object File of \"" + file.string() + "\"!");

  LoadResult result;
  switch (reader) {
    case Reader::Hex:
      result = LoadHexFile(job, app.console, file, chip.MainBase, job.mainFlash.span(), totals);
      break;
    case Reader::Mot:
      result = LoadMotFile(job, app.console, file, chip.MainBase, job.mainFlash.span(), totals);
      break;
    case Reader::Bin: {
      // BIN data lands at the buffer index taken from BinOffset; an index past the buffer gives an
      // empty destination, so nothing is stored.
      const std::uint32_t index = BinBufferIndex(chip.BinOffset);
      auto dest = index < job.mainFlash.size() ? job.mainFlash.span().subspan(index) : std::span<std::uint8_t>{};
      std::uint32_t last = 0;
      result = LoadBinFile(app.console, file, dest, last, totals.sum);
      const AddressRange block = BinMainBlock(chip.BinOffset, last);
      AddBinBlock(job, app.console, BlockRegion::Main, block.start, last);
      // Only when the reader reports a last address do the totals become the block's range;
      // otherwise they keep their starting values.
      if (last != kNoAddress) {
        totals.lowest = block.start;
        totals.end = block.end;
      }
      break;
    }
  }
  job.FileChecksum = result.fileCrc32;
  job.MainFileLowAddress = totals.lowest;
  job.MainFileEndAddress = totals.end;

  app.console.AppendMemoLine(Format("   > 目标文件首地址 = 0x%0.8x.", totals.lowest));
  app.console.AppendMemoLine(Format("   > 目标文件尾地址 = 0x%0.8x.", totals.end));
  app.console.AppendMemoLine(Format("   > 目标文件校验和 = 0x%0.8x.", job.FileChecksum));
  app.console.AppendMemoLine("");
  // RA family chips trim the main flash end; other families list the loaded blocks instead.
  if (IsRaFamily(job.settings.ChipFamily))
    TrimMainFlashEnd(job, app.console);
  else
    ListLoadedBlocks(job, app.console);
  // The address and checksum memo lines above are written for every status, including an abort.
  return OutcomeOf(result);
}

// Option files hold offsets into the option buffer (0..1023) or addresses in the chip's option
// range. Anything else is most likely a main flash file chosen by mistake, whose first kilobyte
// would become ID and security bytes, so such a file is refused whole.
LoadResult ReadOptionFile(AppCore& app, const std::filesystem::path& file, Reader reader, LoadTotals& totals,
                          bool& refused) {
  Job& job = app.job;
  // Reads into a copy of the option buffer, so a refused file leaves the job's option data
  // untouched.
  std::array<std::uint8_t, kOptionBufferSize> scratch;
  std::copy_n(job.option.data(), scratch.size(), scratch.begin());
  LoadResult result;
  if (reader == Reader::Bin) {
    std::uint32_t last = 0;
    result = LoadBinFile(app.console, file, scratch, last, totals.sum);
  } else {
    const RecordFormat format = reader == Reader::Hex ? RecordFormat::Hex : RecordFormat::Mot;
    result = LoadOptionRecordFile(job, app.console, file, format, scratch, totals);
  }
  // Bytes dropped or not routed to the option data both count as outside; a single stray 16-byte
  // record is enough to refuse the whole file.
  const std::uint64_t outside = result.droppedBytes + result.unroutedBytes;
  // A file that cannot be opened is also refused, but without the message below.
  refused = result.status == LoadStatus::CannotOpen || outside != 0;
  if (outside != 0) {
    const std::string message = Format(
        "Option Data File Refused: %u data bytes lie outside the option data (offsets 0x%0.8x-0x%0.8x or "
        "0x%0.8x-0x%0.8x); the option data is unchanged.",
        outside, 0, kOptionBufferSize - 1, job.chip.OptionRange.start, job.chip.OptionRange.end);
    app.console.AppendMemoLine("> " + message);
    (void)app.console.ShowMessageBox(MessageKind::Error, message, MessageButtons::Ok);
    result.status = LoadStatus::CannotOpen;
    return result;
  }
  if (!refused) std::copy(scratch.begin(), scratch.end(), job.option.data());
  return result;
}

}  // namespace

LoadOutcome FirstLoad(AppCore& app, const std::optional<std::filesystem::path>& chosen, const BinOffsetPrompt& prompt) {
  Job& job = app.job;
  // Without a confirmed chip nothing is cleared or read.
  if (!job.ChipSelected) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "请选择并确认芯片型号！", MessageButtons::Ok);
    return LoadOutcome::NoChip;
  }
  // Stays Cancelled when no file was chosen; that case still blanks the images.
  LoadOutcome outcome = LoadOutcome::Cancelled;
  if (!chosen) {
    ClearImages(job);
  } else if (const auto reader = PrepareMainLoad(app, *chosen, prompt, outcome)) {
    ClearImages(job);
    job.ObjectFileName = chosen->filename().string();
    outcome = ReadMainObjectFile(app, *chosen, *reader);
    RefreshViews(app);
  } else if (outcome == LoadOutcome::OffsetCancelled) {
    return outcome;
  }
  // The page boxes follow the used flags, which ClearImages resets and a read may set again.
  app.page.ChkBoxEePg = job.settings.DataFlashUsed;
  app.page.ChkBoxPrgExF = job.settings.ExtAreaUsed;
  return outcome;
}

// Does not clear anything: the file is read over what the buffers already hold.
LoadOutcome LoadMainObjectFile(AppCore& app, const std::filesystem::path& file, const BinOffsetPrompt& prompt) {
  LoadOutcome stopped = LoadOutcome::Refused;
  const auto reader = PrepareMainLoad(app, file, prompt, stopped);
  return reader ? ReadMainObjectFile(app, file, *reader) : stopped;
}

LoadOutcome LoadMore(AppCore& app, const std::filesystem::path& file, const BinOffsetPrompt& prompt) {
  const LoadOutcome outcome = LoadMainObjectFile(app, file, prompt);
  // Views are refreshed only when something may have been read.
  if (outcome == LoadOutcome::Loaded || outcome == LoadOutcome::Aborted) RefreshViews(app);
  return outcome;
}

LoadOutcome LoadAreaFile(AppCore& app, ImageArea area, const std::filesystem::path& file) {
  Job& job = app.job;
  const AreaLoad how = AreaLoadOf(area);
  const AddressRange range = job.chip.*how.range;
  // A range that does not exist means the selected chip lacks the area.
  if (area == ImageArea::Main || !range.Exists()) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "The selected chip has no such memory area.",
                                     MessageButtons::Ok);
    return LoadOutcome::Refused;
  }
  const auto reader = AcceptFile(app, file);
  if (!reader) return LoadOutcome::Refused;

  app.console.AppendMemoLine("");
  ShowMessageLine(app.console, app.clock, std::string(how.label) + "\"" + file.string() + "\"!");
  ImageBuffer& buffer = job.*how.buffer;
  LoadTotals totals;
  LoadResult result;
  if (area == ImageArea::Option) {
    bool refused = false;
    result = ReadOptionFile(app, file, *reader, totals, refused);
    // A refused option file returns before any sums or views change.
    if (refused) return LoadOutcome::Refused;
  } else if (*reader == Reader::Bin) {
    std::uint32_t last = 0;
    result = LoadBinFile(app.console, file, buffer.span(), last, totals.sum);
    if (how.region != BlockRegion::None) AddBinBlock(job, app.console, how.region, range.start, last);
  } else {
    // HEX and MOT records are placed relative to the area range's start address.
    result = *reader == Reader::Hex ? LoadHexFile(job, app.console, file, range.start, buffer.span(), totals)
                                    : LoadMotFile(job, app.console, file, range.start, buffer.span(), totals);
  }

  // Sums and views are updated only when the chip has the area; the default case is the option
  // area.
  switch (area) {
    case ImageArea::DataFlash:
      job.DataFileSum = totals.sum;
      if (job.chip.DataFlashKB != 0) {
        ShowDataFlashChecksums(app);
        FillDataFlashView(app);
      }
      break;
    case ImageArea::ExtFlash:
      job.ExtFileSum = totals.sum;
      if (job.chip.ExtFlashUnits != 0) {
        ShowExtFlashChecksums(app);
        FillExtView(app);
      }
      break;
    default:
      FillOptionView(app);
      break;
  }
  return OutcomeOf(result);
}

void RefreshViews(AppCore& app) {
  const Job& job = app.job;
  if (job.chip.MainRange.Exists()) {
    ShowMainChecksums(app, job.chip.MainRange.start, job.chip.MainRange.end);
    FillMainView(app, job.chip.MainRange.start, job.chip.MainRange.end);
  }
  if (job.chip.DataFlashKB != 0) {
    ShowDataFlashChecksums(app);
    FillDataFlashView(app);
  }
  // RA family chips show the option view in place of ext. flash.
  if (IsRaFamily(job.settings.ChipFamily)) {
    FillOptionView(app);
  } else if (job.chip.ExtFlashUnits != 0) {
    ShowExtFlashChecksums(app);
    FillExtView(app);
  }
}

// Recomputes the sums over start..end and records their kind for FollowCrcChoice; status panels 0
// and 1 show the file and chip sums.
void ShowMainChecksums(AppCore& app, std::uint32_t start, std::uint32_t end) {
  Job& job = app.job;
  job.mainSums = ComputeSums(job.mainFlash.span(), start, end, app.page.ChkBoxCrcEN);
  job.mainSumKind = KindOf(app.page.ChkBoxCrcEN);
  app.console.AppendMemoLine(Format(app.page.ChkBoxCrcEN ? "   > 目标芯片CRC32校验和  = 0x%0.8x."
                                                         : "   > 目标芯片ACC32校验和  = 0x%0.8x.",
                                    job.mainSums.chip32));
  app.console.AppendMemoLine(
      Format("   > 目标芯片Orvane校验和 = 0x%0.4x/0x%0.4x.", job.mainSums.binary16, job.mainSums.orvane16));
  app.console.SetStatusPanel(0, Format("文件校验和：0x%0.8x", job.FileChecksum));
  app.console.SetStatusPanel(1, Format("芯片校验和：0x%0.8x", job.mainSums.chip32));
}

// The range comes from MainFlashKB rather than MainRange.end: 256 KB from 0 gives 0..0x3FFFF. A
// size of zero does nothing.
void RefreshMainAfterRead(AppCore& app) {
  Job& job = app.job;
  const std::uint32_t bytes = AreaBytes(job, ImageArea::Main);
  if (bytes == 0) return;
  const std::uint32_t start = job.chip.MainRange.start;
  const std::uint32_t end = start + bytes - 1;
  job.mainSums = ComputeSums(job.mainFlash.span(), start, end, app.page.ChkBoxCrcEN);
  job.mainSumKind = KindOf(app.page.ChkBoxCrcEN);
  FillMainView(app, start, end);
  app.console.AppendMemoLine(Format(app.page.ChkBoxCrcEN ? "   > 目标芯片CRC32校验和 = 0x%0.8x."
                                                         : "   > 目标芯片ACC32校验和 = 0x%0.8x.",
                                    job.mainSums.chip32));
  app.console.AppendMemoLine(
      Format("   > 目标芯片ACC16/CRC16校验和 = 0x%0.4x/0x%0.4x.", job.mainSums.binary16, job.mainSums.orvane16));
}

namespace {

// The two checksum lines of a data flash or ext. flash area.
struct AreaSumLines {
  ImageArea area;
  ImageBuffer Job::*buffer;
  AreaChecksums Job::*sums;
  Sum32Kind Job::*kind;
  // Data flash sums get a blank memo line before them; ext. flash sums do not.
  bool leadingBlankLine;
  const char* sum32;
  const char* orvane;
};
constexpr AreaSumLines kDataSumLines = {ImageArea::DataFlash, &Job::dataFlash, &Job::dataSums, &Job::dataSumKind, true,
                                        "> Data Flash CheckSum32 = 0x%0.8x.",
                                        "> Data Flash Orvane CheckSum = 0x%0.4x/0x%0.4x."};
constexpr AreaSumLines kExtSumLines = {ImageArea::ExtFlash, &Job::extFlash, &Job::extSums, &Job::extSumKind, false,
                                       "> Ext. Flash CheckSum32 = 0x%0.8x.",
                                       "> Ext. Flash Orvane CheckSum = 0x%0.4x/0x%0.4x."};

void ShowAreaChecksums(AppCore& app, const AreaSumLines& how) {
  Job& job = app.job;
  const std::uint32_t bytes = AreaBytes(job, how.area);
  if (bytes == 0) return;
  AreaChecksums& sums = job.*how.sums;
  // Offsets 0..bytes-1 into the buffer are used here, not chip addresses.
  sums = ComputeSums((job.*how.buffer).span(), 0, bytes - 1, app.page.ChkBoxCrcEN);
  job.*how.kind = KindOf(app.page.ChkBoxCrcEN);
  if (how.leadingBlankLine) app.console.AppendMemoLine("");
  app.console.AppendMemoLine(Format(how.sum32, sums.chip32));
  app.console.AppendMemoLine(Format(how.orvane, sums.binary16, sums.orvane16));
}

}  // namespace

void ShowDataFlashChecksums(AppCore& app) { ShowAreaChecksums(app, kDataSumLines); }
void ShowExtFlashChecksums(AppCore& app) { ShowAreaChecksums(app, kExtSumLines); }

void FollowCrcChoice(AppCore& app) {
  const Job& job = app.job;
  const Sum32Kind wanted = KindOf(app.page.ChkBoxCrcEN);
  // None means the sums were never computed, so they are not computed now either.
  const auto stale = [wanted](Sum32Kind kind) { return kind != Sum32Kind::None && kind != wanted; };
  if (stale(job.mainSumKind) && job.chip.MainRange.Exists())
    ShowMainChecksums(app, job.chip.MainRange.start, job.chip.MainRange.end);
  if (stale(job.dataSumKind)) ShowDataFlashChecksums(app);
  if (stale(job.extSumKind)) ShowExtFlashChecksums(app);
}

void CollectSettings(AppCore& app) {
  // Sums are brought in line with the CRC choice before the page settings are collected.
  FollowCrcChoice(app);
  CollectSettings(app.job, app.page, app.console);
}

void FillMainView(AppCore& app, std::uint32_t start, std::uint32_t end) {
  // One row per 16 bytes: start 0 and end 0x3FF give 64 rows, and an end below the start gives
  // none. The base is MainBase rounded down to a multiple of 16.
  app.mainView = {start, end >= start ? (end - start) / 16 + 1 : 0, app.job.chip.MainBase & ~0xFu};
}

void FillDataFlashView(AppCore& app) {
  Job& job = app.job;
  const std::uint32_t bytes = AreaBytes(job, ImageArea::DataFlash);
  // Rows are bytes / 16, rounded down.
  app.dataView = {job.chip.DataRange.start, bytes / 16, 0};
  // The data flash used flag, and both the program and erase boxes, follow whether any byte is not
  // blank.
  job.settings.DataFlashUsed = AnyNonBlank(job.dataFlash.span().first(bytes));
  app.page.ChkBoxEpEr = app.page.ChkBoxEePg = job.settings.DataFlashUsed;
}

void FillExtView(AppCore& app) {
  const Job& job = app.job;
  const std::uint32_t bytes = AreaBytes(job, ImageArea::ExtFlash);
  app.extView = {job.chip.ExtRange.start, bytes / 16, 0};
  app.page.ChkBoxErsExF = app.page.ChkBoxPrgExF = AnyNonBlank(job.extFlash.span().first(bytes));
}

void ComputeOptionChecksums(Job& job) {
  const ByteView option = job.option.span();
  // Sums cover the whole option buffer, not just OptionRows rows, and are cut to 16 bits.
  job.chip.OptionCrc16 = static_cast<std::uint16_t>(GetOrvaneCheckSumRT(option, 0, kOptionBufferSize - 1));
  job.chip.OptionSum16 = static_cast<std::uint16_t>(GetBinaryCheckSumRT(option, 0, kOptionBufferSize - 1));
}

void FillOptionView(AppCore& app) {
  Job& job = app.job;
  ComputeOptionChecksums(job);
  const ByteView option = job.option.span();
  const std::uint32_t bytes = AreaBytes(job, ImageArea::Option);
  app.extView = {job.chip.OptionRange.start, bytes / 16, 0};
  job.OptionDataPresent = AnyNonBlank(option.first(bytes));
  app.page.ChkBoxErsCFG = job.OptionDataPresent;
  // Bit 7 of AreaCtrl marks option data and the low seven bits are kept: 0x05 becomes 0x85 when
  // data is present.
  job.settings.AreaCtrl = static_cast<std::uint8_t>((job.settings.AreaCtrl & 0x7F) | (job.OptionDataPresent ? 0x80 : 0));
}

SaveOutcome SaveArea(AppCore& app, ImageArea area, const std::filesystem::path& file, SaveFormat format) {
  const Job& job = app.job;
  if (!job.FileLoaded) return SaveOutcome::NotLoaded;
  const std::uint32_t bytes = AreaBytes(job, area);
  if (bytes == 0) {
    (void)app.console.ShowMessageBox(MessageKind::Information, "The selected chip has no such memory area.",
                                     MessageButtons::Ok);
    return SaveOutcome::NoArea;
  }
  // The option area is always written as BIN, whatever format was asked for.
  if (area == ImageArea::Option) format = SaveFormat::Bin;

  ByteView buffer;
  std::uint32_t addressOfByte0 = 0;
  std::uint32_t first = 0;
  switch (area) {
    case ImageArea::Main:
      // A BIN save of main starts at buffer index MainBase rounded down to 16 and capped at the
      // buffer size, with first 0. HEX and MOT use the whole buffer, based at MainRange.start,
      // from offset MainBase.
      if (format == SaveFormat::Bin) {
        buffer = job.mainFlash.span().subspan(std::min<std::size_t>(job.chip.MainBase & ~0xFu, kMainBufferSize));
      } else {
        buffer = job.mainFlash.span();
        addressOfByte0 = job.chip.MainRange.start;
        first = job.chip.MainBase;
      }
      break;
    case ImageArea::DataFlash:
      buffer = job.dataFlash.span();
      addressOfByte0 = job.chip.DataRange.start;
      break;
    case ImageArea::ExtFlash:
      buffer = job.extFlash.span();
      addressOfByte0 = job.chip.ExtRange.start;
      break;
    case ImageArea::Option:
      buffer = job.option.span();
      break;
  }
  // With MainBase 0x100 and 256 KB, a HEX save covers offsets 0x100..0x400FF.
  const std::uint32_t last = first + bytes - 1;
  FileResult result;
  switch (format) {
    case SaveFormat::Bin:
      result = DoSaveBufferToBinFileRT(file, buffer, first, last);
      break;
    case SaveFormat::Hex:
      result = DoSaveBufferToHexFileRT(file, buffer, addressOfByte0, first, last);
      break;
    case SaveFormat::Mot:
      result = DoSaveBufferToMotFileRT(file, buffer, addressOfByte0, first, last);
      break;
  }
  if (!result.ok()) {
    (void)app.console.ShowMessageBox(MessageKind::Error, result.message, MessageButtons::Ok);
    return SaveOutcome::Failed;
  }
  return SaveOutcome::Saved;
}

// Extensions without a reader, such as ".S28", give no format.
std::optional<SaveFormat> SaveFormatFromExtension(const std::filesystem::path& file) {
  const auto reader = ReaderFor(file);
  if (!reader) return std::nullopt;
  switch (*reader) {
    case Reader::Bin:
      return SaveFormat::Bin;
    case Reader::Hex:
      return SaveFormat::Hex;
    case Reader::Mot:
      return SaveFormat::Mot;
  }
  return std::nullopt;
}

}  // namespace ravel
