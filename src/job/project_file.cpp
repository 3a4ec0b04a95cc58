/*
 * Turns a job into a project file image and back. Writing goes through ProjectWriter, which
 * appends little-endian fields, masked text and keyed bytes to a vector. Reading is split in two:
 * ParseProject walks a ProjectCursor over the image and only records checked values and views into
 * a ParsedProject, and CommitProject changes the job only after the whole image, including its
 * byte sum, has been accepted. A keyed byte is XORed with a key from the 2049-byte key table
 * stored in the same file and with an R byte drawn from the clock. RestoreJobFields separately
 * copies a stored job header's parameters and serial-number fields into the job.
 */
#include "job/project_file.h"

#include <algorithm>
#include <cstring>

#include "base/file_io.h"
#include "base/format.h"
#include "base/little_endian.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

// The image starts with these bytes unmasked; anything else is refused as BadMagic before any
// other field is read.
constexpr std::string_view kMagic = "Orvane";
constexpr std::size_t kModelNameField = 16;
constexpr std::size_t kChipNameField = 20;
constexpr std::size_t kObjectFileNameField = 48;
constexpr std::size_t kKeyCount = 2049;
constexpr std::size_t kRunKeySpan = 1024;  // a keyed run takes a new R after this many bytes
constexpr std::size_t kBlockTableSize = 1024;
constexpr std::size_t kTrailerSize = 256;
// Key bases of the three block lists, so each list is keyed with its own stretch of the key table.
constexpr std::size_t kMainListKey = 0;
constexpr std::size_t kExtListKey = 512;
constexpr std::size_t kDataListKey = 1024;

// Message for every refusal except BadMagic.
constexpr std::string_view kCorrupted = "Project File Data Has Been Corrupted!";

struct ModelName {
  std::uint8_t code;
  std::string_view name;
};
// Several names appear under more than one code; ProgrammerModelName returns the first entry whose
// code matches.
constexpr ModelName kModelNames[] = {
    {3, "Selkor200AT"},   {5, "Selkor200FSC"},  {7, "Selkor200NX"},   {9, "Selkor200PIC"},  {11, "Selkor200ST8"},
    {13, "Selkor200MSP"}, {15, "Selkor200RS"},  {31, "Selkor200RS"},  {16, "Selkor200CY"},  {19, "Selkor200SLB"},
    {21, "Selkor200EFM"}, {22, "Selkor200NFP"}, {27, "Selkor200MG"},  {43, "Selkor200MG"},  {59, "Selkor200MG"},
    {29, "Selkor200CAR"}, {32, "Selkor200XF"},  {35, "Selkor200WL"},  {45, "Selkor200WL"},  {37, "Selkor200FJ"},
    {39, "Selkor200NVT"}, {48, "Selkor200TW"},  {51, "Selkor200SH"},  {53, "Selkor200EPS"}, {54, "Selkor200APL"},
    {57, "Selkor200EM"},  {61, "Selkor200MPS"}, {80, "Selkor200RAH"},
};
constexpr std::string_view kUnknownModelName = "Selkor200XXX";

// An area of size 0 does not exist.
AddressRange AreaFrom(std::uint32_t start, std::uint32_t bytes) {
  // The last address is start + bytes - 1, so start 0x8000 with 0x4000 bytes gives 0x8000..0xBFFF.
  if (bytes == 0) return {};
  return {start, start + bytes - 1};
}

// One leading R plus one more R after each full 1024 bytes: n = 2048 gives 2048 + 1 + 2 = 2051,
// and n = 0 gives 1, the R alone.
constexpr std::size_t KeyedRunLength(std::size_t n) { return n + 1 + n / kRunKeySpan; }

// Bytes up to and including the sum field of the largest file the format can describe.
constexpr std::size_t kFixedPartSize = 6514;
// Each 5 counts a three-letter section tag with its two-byte size, or the four-letter table tag
// with its R; the final 4 is the sum field itself.
constexpr std::size_t kLargestProject = kFixedPartSize + KeyedRunLength(kMainBufferSize) + 5 +
                                        KeyedRunLength(kDataFlashBufferSize) + 5 + KeyedRunLength(kExtFlashBufferSize) +
                                        5 + kBlockTableSize + 4;

// ---- writing ----

class ProjectWriter {
 public:
  // Keeps references only, so the vector and the clock must outlive the writer.
  ProjectWriter(std::vector<std::uint8_t>& out, Clock& clock) : out_(out), clock_(clock) {}

  void U8(std::uint8_t v) { out_.push_back(v); }
  void U16(std::uint16_t v) {
    std::uint8_t b[2];
    StoreLe16(b, v);
    out_.insert(out_.end(), b, b + 2);
  }
  void U32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreLe32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void Zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  void Random(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) U8(Draw());
  }
  // Every R byte, every key and every trailer byte is drawn here.
  [[nodiscard]] std::uint8_t Draw() { return static_cast<std::uint8_t>(clock_.Random(255)); }

  // Each character is XORed with the mask; text longer than the field is cut, shorter text is
  // padded with raw zeros.
  void MaskedText(std::string_view text, std::size_t width, std::uint8_t mask) {
    const std::size_t n = std::min(width, text.size());
    for (std::size_t i = 0; i < n; ++i) U8(static_cast<std::uint8_t>(text[i]) ^ mask);
    Zeros(width - n);
  }
  // A tag takes exactly its own length, with no padding.
  void Tag(std::string_view tag, std::uint8_t mask) { MaskedText(tag, tag.size(), mask); }

  // Bytes keyed with K[keyBase + i] and one R drawn for the whole stretch.
  void Keyed(const std::uint8_t* bytes, std::size_t n, const std::uint8_t* keys, std::size_t keyBase) {
    const std::uint8_t r = Draw();
    U8(r);
    KeyedWith(r, bytes, n, keys, keyBase);
  }
  // Writes no R; the caller writes it, which lets the three block lists share a single R.
  void KeyedWith(std::uint8_t r, const std::uint8_t* bytes, std::size_t n, const std::uint8_t* keys,
                 std::size_t keyBase) {
    for (std::size_t i = 0; i < n; ++i) U8(bytes[i] ^ keys[keyBase + i] ^ r);
  }

  // R, then the bytes keyed with K[n mod 1024] and a new R after every 1024 bytes.
  void KeyedRun(const std::uint8_t* bytes, std::size_t n, const std::uint8_t* keys) {
    // Trace for n = 1025: R0, 1024 bytes keyed with K[0..1023] and R0, then R1, then one byte
    // keyed with K[0] and R1, giving 1028 bytes, as KeyedRunLength(1025) says.
    std::uint8_t r = Draw();
    U8(r);
    for (std::size_t k = 0; k < n; ++k) {
      U8(bytes[k] ^ keys[k % kRunKeySpan] ^ r);
      // When n is a whole multiple of 1024 an R is still written after the last byte, which
      // KeyedRunLength counts.
      if ((k + 1) % kRunKeySpan == 0) {
        r = Draw();
        U8(r);
      }
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
  Clock& clock_;
};

template <std::size_t N>
std::array<std::uint8_t, 4 * N> ListBytes(const BlockList<N>& list) {
  std::array<std::uint8_t, 4 * N> bytes{};
  for (std::size_t j = 0; j < N; ++j) StoreLe32(bytes.data() + 4 * j, list.entries[j]);
  return bytes;
}

// ---- reading ----

// Reads forward through the file image; reading past its end marks the image as cut.
class ProjectCursor {
 public:
  // Views returned by Take point into `file`, which must outlive them.
  explicit ProjectCursor(ByteView file) : file_(file) {}

  [[nodiscard]] bool cut() const { return cut_; }
  [[nodiscard]] std::size_t position() const { return pos_; }

  // Once cut, every later Take returns an empty view and leaves the position unchanged, so U8, U16
  // and U32 read 0 and parsing runs on until a check reports Truncated. Comparing n with size -
  // pos avoids overflowing pos + n.
  ByteView Take(std::size_t n) {
    if (cut_ || n > file_.size() - pos_) {
      cut_ = true;
      return {};
    }
    const ByteView v = file_.subspan(pos_, n);
    pos_ += n;
    return v;
  }
  std::uint8_t U8() {
    const ByteView v = Take(1);
    return v.empty() ? 0 : v[0];
  }
  std::uint16_t U16() {
    const ByteView v = Take(2);
    return v.empty() ? 0 : LoadLe16(v.data());
  }
  std::uint32_t U32() {
    const ByteView v = Take(4);
    return v.empty() ? 0 : LoadLe32(v.data());
  }
  void Skip(std::size_t n) { (void)Take(n); }

  // The whole field is consumed even when the text ends early; text stops at the first raw zero
  // byte, tested before unmasking.
  std::string MaskedText(std::size_t width, std::uint8_t mask) {
    const ByteView v = Take(width);
    std::string text;
    for (const std::uint8_t b : v) {
      if (b == 0) break;
      text.push_back(static_cast<char>(b ^ mask));
    }
    return text;
  }
  // Returns false both on a cut image and on a mismatch; callers ask cut() to tell the two apart.
  bool Tag(std::string_view tag, std::uint8_t mask) {
    const ByteView v = Take(tag.size());
    if (v.empty()) return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
      if ((v[i] ^ mask) != static_cast<std::uint8_t>(tag[i])) return false;
    }
    return true;
  }

 private:
  ByteView file_;
  std::size_t pos_ = 0;
  bool cut_ = false;
};

// A keyed stretch of the file: its R and bytes, not yet unkeyed.
struct KeyedBytes {
  std::uint8_t r = 0;
  ByteView bytes;
};

// Everything the file says, checked, before any of it reaches the job.
struct ParsedProject {
  std::uint8_t version = 0;
  std::uint8_t modelCode = 0;
  std::string modelName;
  std::string chipName;
  std::string objectFileName;
  std::uint32_t reserved = 0;
  std::uint32_t fileChecksum = 0;
  std::uint32_t dataFileSum = 0;
  std::uint32_t lowAddress = 0;
  std::uint32_t endAddress = 0;
  std::uint16_t snIncrement = 0;
  std::uint16_t mainFlashKB = 0;
  std::uint8_t optionRows = 0;
  std::uint8_t idCodeLength = 0;
  std::uint32_t binOffset = 0;
  std::uint32_t mainBytes = 0;
  std::uint16_t dataFlashKB = 0;
  std::uint16_t extFlashUnits = 0;
  std::uint32_t mainStart = 0;
  std::uint32_t dataStart = 0;
  std::uint32_t extStart = 0;
  std::uint8_t jobFlags = 0;
  std::uint8_t jobFlagsNext = 0;
  std::array<std::uint32_t, 11> sums{};
  ByteView keys;
  KeyedBytes header;
  bool hasLists = false;
  std::uint8_t listR = 0;
  std::array<std::uint8_t, 3> counts{};  // main, data, ext
  ByteView mainList, extList, dataList;
  std::uint32_t mainBase = 0;
  ByteView mainRun, dataRun, extRun;  // keyed runs with their R bytes
  // Run lengths as the "EEP" and "EXT" sections give them (the fixed part may say otherwise).
  std::size_t dataRunBytes = 0, extRunBytes = 0;
  bool hasTable = false;
  KeyedBytes table;
};

// BadMagic gets its own message; every other code shares kCorrupted.
ProjectReadResult Refused(ProjectResult code) {
  return {code, std::string(code == ProjectResult::BadMagic ? "Not Valid Orvane Project File!" : kCorrupted)};
}

// Reads fields in the order EncodeProject writes them, with each Skip mirroring a stretch of
// writer zeros. Every size is checked before its run is taken, so the later unkeying stays inside
// the job buffers. A check failing on a cut image reports Truncated instead of its own code.
ProjectReadResult ParseProject(ByteView file, ParsedProject& p) {
  ProjectCursor in(file);
  const ByteView magic = in.Take(kMagic.size());
  if (magic.empty() || std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0)
    return Refused(ProjectResult::BadMagic);

  p.version = in.U8();
  p.modelCode = in.U8();
  p.modelName = in.MaskedText(kModelNameField, kProjectMaskS);
  p.chipName = in.MaskedText(kChipNameField, kProjectMaskS);
  p.objectFileName = in.MaskedText(kObjectFileNameField, kProjectMaskS);
  in.Skip(32);
  p.reserved = in.U32();
  p.fileChecksum = in.U32();
  p.dataFileSum = in.U32();
  // The writer's 20 zeros plus the 4-byte CountLimit.
  in.Skip(24);  // CountLimit comes from the job header
  p.lowAddress = in.U32();
  p.endAddress = in.U32();
  p.snIncrement = in.U16();
  p.mainFlashKB = in.U16();
  p.optionRows = in.U8();
  p.idCodeLength = in.U8();
  (void)in.U32();  // MainBase, given again with the main flash section
  p.binOffset = in.U32();
  // The 74 writer zeros, then the two bytes written as 1 and 0, neither checked.
  in.Skip(74);
  in.Skip(2);
  p.mainBytes = in.U32();
  p.dataFlashKB = in.U16();
  p.extFlashUnits = in.U16();
  in.Skip(14);
  p.mainStart = in.U32();
  p.dataStart = in.U32();
  p.extStart = in.U32();
  in.Skip(12);
  // CommitProject builds DataRange and ExtRange from these fixed-part sizes, so they are bounded
  // here; 4 KB of data flash means 4096 bytes.
  if (p.dataFlashKB * std::size_t{1024} > kDataFlashBufferSize ||
      p.extFlashUnits * std::size_t{256} > kExtFlashBufferSize)
    return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::SizeTooLarge);
  p.jobFlags = in.U8();
  p.jobFlagsNext = in.U8();
  // Eleven sums, in the order described in CommitProject.
  for (auto& s : p.sums) s = in.U32();
  in.Skip(4);
  // The key table every keyed section below is unkeyed with.
  p.keys = in.Take(kKeyCount);

  if (!in.Tag("CFG", kProjectMaskC)) return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::BadConfigTag);
  p.header.r = in.U8();
  // Only the stored part of the job header is in the file.
  p.header.bytes = in.Take(kJobHeaderStoredSize);

  // Only version 3 and later carry block lists; older files get lists built from the area ranges
  // in CommitProject.
  if (p.version >= 3) {
    p.hasLists = true;
    p.listR = in.U8();
    for (auto& c : p.counts) c = in.U8();
    // Lists are stored main, ext, data, while the counts before them are main, data, ext.
    p.mainList = in.Take(4 * MainBlockList::kCapacity);
    p.extList = in.Take(4 * ExtBlockList::kCapacity);
    p.dataList = in.Take(4 * DataBlockList::kCapacity);
    // Each count is stored into its list, so it may not exceed that list's capacity.
    if (p.counts[0] > MainBlockList::kCapacity || p.counts[1] > DataBlockList::kCapacity ||
        p.counts[2] > ExtBlockList::kCapacity)
      return Refused(ProjectResult::SizeTooLarge);
  }

  if (!in.Tag("MFM", kProjectMaskM)) return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::BadMainTag);
  p.mainBase = in.U32();
  // Added in 64 bits so a base near 2^32 cannot wrap past the limit.
  if (static_cast<std::uint64_t>(p.mainBase) + p.mainBytes > kMainBufferSize)
    return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::SizeTooLarge);
  // Taken even when mainBytes is 0, since the writer still writes the run's R.
  p.mainRun = in.Take(KeyedRunLength(p.mainBytes));

  if (!in.Tag("EEP", kProjectMaskE)) return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::BadAreaTag);
  // The section repeats the size; the run length follows this value, not dataFlashKB.
  const std::uint16_t dataKB = in.U16();
  if (dataKB * std::size_t{1024} > kDataFlashBufferSize)
    return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::SizeTooLarge);
  p.dataRunBytes = dataKB * std::size_t{1024};
  // A zero size means the writer wrote no run at all, not even an R, so dataRun stays empty.
  if (dataKB != 0) p.dataRun = in.Take(KeyedRunLength(p.dataRunBytes));

  if (!in.Tag("EXT", kProjectMaskE)) return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::BadAreaTag);
  const std::uint16_t extUnits = in.U16();
  if (extUnits * std::size_t{256} > kExtFlashBufferSize)
    return Refused(in.cut() ? ProjectResult::Truncated : ProjectResult::SizeTooLarge);
  p.extRunBytes = extUnits * std::size_t{256};
  if (extUnits != 0) p.extRun = in.Take(KeyedRunLength(p.extRunBytes));

  // Only a version 4 file is looked at for the block table.
  if (p.version == 4 && in.Tag("INDX", kProjectMaskE)) {
    p.hasTable = true;
    p.table.r = in.U8();
    p.table.bytes = in.Take(kBlockTableSize);
  }

  // The sum covers every byte before its own field, as the writer sums the image just before
  // appending it; the trailer after it is outside the sum.
  const std::size_t sumAt = in.position();
  const std::uint32_t stored = in.U32();
  // cut is sticky, so passing here means every earlier Take got its full length, which
  // CommitProject and UnkeyRun rely on.
  if (in.cut()) return Refused(ProjectResult::Truncated);
  if (stored != ByteSum32(file.data(), sumAt)) return Refused(ProjectResult::BadSum);
  return {ProjectResult::Ok, "Project File Open Success!"};
}

// Undoes KeyedWith; `to` needs room for from.bytes.size() bytes.
void Unkey(const KeyedBytes& from, const std::uint8_t* keys, std::size_t keyBase, std::uint8_t* to) {
  for (std::size_t i = 0; i < from.bytes.size(); ++i) to[i] = from.bytes[i] ^ keys[keyBase + i] ^ from.r;
}

// n bytes of a keyed run (R first, a new R after every 1024 bytes) into `to`.
void UnkeyRun(ByteView run, std::size_t n, const std::uint8_t* keys, std::uint8_t* to) {
  std::size_t pos = 0;
  std::uint8_t r = run[pos++];
  for (std::size_t k = 0; k < n; ++k) {
    to[k] = run[pos++] ^ keys[k % kRunKeySpan] ^ r;
    if ((k + 1) % kRunKeySpan == 0) r = run[pos++];
  }
}

// All N entries are decoded; the count is stored as given, after ParseProject has bounded it by N.
template <std::size_t N>
void UnkeyList(ByteView bytes, std::uint8_t r, std::uint8_t count, const std::uint8_t* keys, std::size_t keyBase,
               BlockList<N>& list) {
  std::array<std::uint8_t, 4 * N> plain{};
  Unkey({r, bytes}, keys, keyBase, plain.data());
  for (std::size_t j = 0; j < N; ++j) list.entries[j] = LoadLe32(plain.data() + 4 * j);
  list.count = count;
}

// Runs only on a ParsedProject that passed every check, and overwrites the job fields it covers.
void CommitProject(const ParsedProject& p, Job& job, ProjectFileInfo& info) {
  ControlSetting& cs = job.settings;
  TChipRecord& chip = job.chip;
  const std::uint8_t* keys = p.keys.data();

  cs.DeviceCode = p.modelCode;
  chip.ChipName = p.chipName;
  job.ObjectFileName = p.objectFileName;
  job.FileChecksum = p.fileChecksum;
  job.DataFileSum = p.dataFileSum;
  job.MainFileLowAddress = p.lowAddress;
  job.MainFileEndAddress = p.endAddress;
  cs.SNIncrement = p.snIncrement;
  chip.MainFlashKB = p.mainFlashKB;
  cs.OptionRows = p.optionRows;
  chip.IdCodeLength = p.idCodeLength;
  chip.BinOffset = p.binOffset;
  // Whole kilobytes: 2048 bytes give 2.
  chip.MainKBToProcess = static_cast<std::uint16_t>(p.mainBytes / 1024);
  chip.DataFlashKB = p.dataFlashKB;
  chip.ExtFlashUnits = p.extFlashUnits;
  chip.MainRange = AreaFrom(p.mainStart, p.mainBytes);
  // Data and ext ranges come from the fixed-part sizes, not from the "EEP" and "EXT" section
  // sizes.
  chip.DataRange = AreaFrom(p.dataStart, p.dataFlashKB * 1024u);
  chip.ExtRange = AreaFrom(p.extStart, p.extFlashUnits * 256u);
  // Stored as: main additive, main vendor, data additive, data vendor, OptionSum16,
  // OptionCrc16, ext additive, ext vendor, then the 32-bit sums of main, data, ext.
  job.mainSums = {p.sums[8], static_cast<std::uint16_t>(p.sums[0]), static_cast<std::uint16_t>(p.sums[1])};
  job.dataSums = {p.sums[9], static_cast<std::uint16_t>(p.sums[2]), static_cast<std::uint16_t>(p.sums[3])};
  chip.OptionSum16 = static_cast<std::uint16_t>(p.sums[4]);
  chip.OptionCrc16 = static_cast<std::uint16_t>(p.sums[5]);
  job.extSums = {p.sums[10], static_cast<std::uint16_t>(p.sums[6]), static_cast<std::uint16_t>(p.sums[7])};

  // The lists are cleared before either branch fills them.
  job.mainBlocks.Clear();
  job.dataBlocks.Clear();
  job.extBlocks.Clear();
  if (p.hasLists) {
    UnkeyList(p.mainList, p.listR, p.counts[0], keys, kMainListKey, job.mainBlocks);
    UnkeyList(p.dataList, p.listR, p.counts[1], keys, kDataListKey, job.dataBlocks);
    UnkeyList(p.extList, p.listR, p.counts[2], keys, kExtListKey, job.extBlocks);
  } else {
    // Without stored lists, the first two entries of each list are the area's start and end
    // address.
    job.mainBlocks.entries[0] = chip.MainRange.start;
    job.mainBlocks.entries[1] = chip.MainRange.end;
    job.mainBlocks.count = 2;
    job.dataBlocks.entries[0] = chip.DataRange.start;
    job.dataBlocks.entries[1] = chip.DataRange.end;
    job.extBlocks.entries[0] = chip.ExtRange.start;
    job.extBlocks.entries[1] = chip.ExtRange.end;
  }

  // The project replaces the loaded images: nothing of an earlier job stays in the buffers.
  job.mainFlash.Fill(kBlank);
  job.dataFlash.Fill(kBlank);
  job.extFlash.Fill(kBlank);
  chip.MainBase = p.mainBase;
  // The main image lands at MainBase within the buffer; ParseProject checked that MainBase plus
  // its length fits.
  UnkeyRun(p.mainRun, p.mainBytes, keys, job.mainFlash.data() + p.mainBase);
  // An empty run leaves that area blank.
  if (!p.dataRun.empty()) UnkeyRun(p.dataRun, p.dataRunBytes, keys, job.dataFlash.data());
  if (!p.extRun.empty()) UnkeyRun(p.extRun, p.extRunBytes, keys, job.extFlash.data());
  if (p.hasTable) Unkey(p.table, keys, 0, job.blockTable.data());

  info.version = p.version;
  info.modelCode = p.modelCode;
  info.modelName = p.modelName;
  info.reserved = p.reserved;
  info.jobFlags = p.jobFlags;
  info.jobFlagsNext = p.jobFlagsNext;
  // The header goes to info still undecoded as fields; RestoreJobFields can apply it to a job.
  Unkey(p.header, keys, 0, info.jobHeader.data());
}

}  // namespace

// Linear search; the first matching code wins, otherwise kUnknownModelName.
std::string_view ProgrammerModelName(std::uint8_t modelCode) {
  for (const auto& m : kModelNames) {
    if (m.code == modelCode) return m.name;
  }
  return kUnknownModelName;
}

// One bit per flag; RestoreJobFlags is the inverse.
std::uint8_t PackJobFlags(const Job& job) {
  std::uint8_t flags = 0;
  if (job.OptionDataPresent) flags |= kJobFlagOptionDataPresent;
  if (job.RaClassAFlag) flags |= kJobFlagRaClassA;
  if (job.chip.UserBootAreaFlag) flags |= kJobFlagUserBootArea;
  return flags;
}

void RestoreJobFlags(Job& job, std::uint8_t flags) {
  job.OptionDataPresent = (flags & kJobFlagOptionDataPresent) != 0;
  job.RaClassAFlag = (flags & kJobFlagRaClassA) != 0;
  job.chip.UserBootAreaFlag = (flags & kJobFlagUserBootArea) != 0;
}

// Returns an empty vector when an area is larger than its buffer; WriteProjectFile reports that
// case.
std::vector<std::uint8_t> EncodeProject(const Job& job, const ProjectWriteOptions& options, Clock& clock) {
  const ControlSetting& cs = job.settings;
  const TChipRecord& chip = job.chip;
  // Sizes in bytes: MainKBToProcess 64 gives 65536.
  const std::size_t mainBytes = chip.MainKBToProcess * std::size_t{1024};
  const std::size_t dataBytes = chip.DataFlashKB * std::size_t{1024};
  const std::size_t extBytes = chip.ExtFlashUnits * std::size_t{256};
  if (chip.MainBase + mainBytes > kMainBufferSize || dataBytes > kDataFlashBufferSize || extBytes > kExtFlashBufferSize)
    return {};

  std::vector<std::uint8_t> out;
  // The reserve only avoids regrowth; the image may grow past it.
  out.reserve(kFixedPartSize + KeyedRunLength(mainBytes) + KeyedRunLength(dataBytes) + KeyedRunLength(extBytes) + 1050 +
              kTrailerSize);
  ProjectWriter w(out, clock);

  out.insert(out.end(), kMagic.begin(), kMagic.end());
  // A written file always carries the block lists and the "INDX" table section.
  w.U8(kProjectFormatVersion);
  w.U8(options.modelCode);
  w.MaskedText(ProgrammerModelName(options.modelCode), kModelNameField, kProjectMaskS);
  w.MaskedText(chip.ChipName, kChipNameField, kProjectMaskS);
  w.MaskedText(job.ObjectFileName, kObjectFileNameField, kProjectMaskS);
  w.Zeros(32);
  w.U32(0);
  w.U32(job.FileChecksum);
  w.U32(job.DataFileSum);
  w.Zeros(20);
  w.U32(static_cast<std::uint32_t>(cs.CountLimit));
  w.U32(job.MainFileLowAddress);
  w.U32(job.MainFileEndAddress);
  w.U16(cs.SNIncrement);
  w.U16(chip.MainFlashKB);
  w.U8(cs.OptionRows);
  w.U8(chip.IdCodeLength);
  // MainBase is written here and again after "MFM"; the reader uses the later copy.
  w.U32(chip.MainBase);
  w.U32(chip.BinOffset);
  w.Zeros(74);
  w.U8(1);
  w.U8(0);
  w.U32(static_cast<std::uint32_t>(mainBytes));
  w.U16(chip.DataFlashKB);
  w.U16(chip.ExtFlashUnits);
  w.Zeros(14);
  w.U32(chip.MainRange.start);
  w.U32(chip.DataRange.start);
  w.U32(chip.ExtRange.start);
  w.Zeros(12);
  w.U8(PackJobFlags(job));
  w.U8(0);
  // The order here must match the index order CommitProject reads the sums back in.
  for (const std::uint32_t s :
       {std::uint32_t{job.mainSums.binary16}, std::uint32_t{job.mainSums.orvane16},
        std::uint32_t{job.dataSums.binary16}, std::uint32_t{job.dataSums.orvane16}, std::uint32_t{chip.OptionSum16},
        std::uint32_t{chip.OptionCrc16}, std::uint32_t{job.extSums.binary16}, std::uint32_t{job.extSums.orvane16},
        job.mainSums.chip32, job.dataSums.chip32, job.extSums.chip32})
    w.U32(s);
  w.Zeros(4);

  // A fresh key table for every save, so two saves of the same job differ byte for byte.
  std::array<std::uint8_t, kKeyCount> keys{};
  for (auto& k : keys) k = w.Draw();
  out.insert(out.end(), keys.begin(), keys.end());

  std::array<std::uint8_t, kJobHeaderSize> header{};
  // The header is built for unit index 0; only its stored part is keyed into the file.
  BuildJobHeader(job, UnitIndex(0), options.foundCount, clock, header);
  w.Tag("CFG", kProjectMaskC);
  w.Keyed(header.data(), kJobHeaderStoredSize, keys.data(), 0);

  // One R for all three lists, each keyed from its own key base.
  const std::uint8_t listR = w.Draw();
  w.U8(listR);
  w.U8(job.mainBlocks.count);
  w.U8(job.dataBlocks.count);
  w.U8(job.extBlocks.count);
  const auto mainList = ListBytes(job.mainBlocks);
  const auto extList = ListBytes(job.extBlocks);
  const auto dataList = ListBytes(job.dataBlocks);
  w.KeyedWith(listR, mainList.data(), mainList.size(), keys.data(), kMainListKey);
  w.KeyedWith(listR, extList.data(), extList.size(), keys.data(), kExtListKey);
  w.KeyedWith(listR, dataList.data(), dataList.size(), keys.data(), kDataListKey);

  w.Tag("MFM", kProjectMaskM);
  w.U32(chip.MainBase);
  w.KeyedRun(job.mainFlash.data() + chip.MainBase, mainBytes, keys.data());
  w.Tag("EEP", kProjectMaskE);
  w.U16(chip.DataFlashKB);
  // A zero-size area gets its tag and size but no run, matching the reader's nonzero-size test.
  if (dataBytes != 0) w.KeyedRun(job.dataFlash.data(), dataBytes, keys.data());
  w.Tag("EXT", kProjectMaskE);
  w.U16(chip.ExtFlashUnits);
  if (extBytes != 0) w.KeyedRun(job.extFlash.data(), extBytes, keys.data());
  w.Tag("INDX", kProjectMaskE);
  w.Keyed(job.blockTable.data(), kBlockTableSize, keys.data(), 0);

  // The sum covers everything written so far.
  w.U32(ByteSum32(out.data(), out.size()));
  // Random trailer bytes follow the sum; the reader stops at the sum and never reads them.
  w.Random(kTrailerSize);
  return out;
}

// The job and info are left untouched unless the whole image parses.
ProjectReadResult DecodeProject(ByteView file, Job& job, ProjectFileInfo& info) {
  ParsedProject parsed;
  ProjectReadResult result = ParseProject(file, parsed);
  if (result.ok()) CommitProject(parsed, job, info);
  return result;
}

bool WriteProjectFile(const std::filesystem::path& path, const Job& job, const ProjectWriteOptions& options,
                      ProjectIo io) {
  const std::vector<std::uint8_t> bytes = EncodeProject(job, options, io.clock);
  std::string failure;
  if (bytes.empty()) {
    failure = Format("Cannot save \"%s\": an area of the job is larger than its buffer.", path.string());
  } else {
    AtomicFileWriter file(path);
    // Short-circuit order reports the error of the first failing step.
    if (!file.Open() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) failure = file.error();
  }
  if (!failure.empty()) {
    io.console.AppendMemoLine(failure);
    (void)io.console.ShowMessageBox(MessageKind::Error, failure, MessageButtons::Ok);
    return false;
  }
  const std::string done = "Created Project File : " + path.string();
  io.console.AppendMemoLine(done);
  (void)io.console.ShowMessageBox(MessageKind::Information, done, MessageButtons::Ok);
  return true;
}

ProjectReadResult ReadProjectFile(const std::filesystem::path& path, Job& job, ProjectFileInfo& info, ProjectIo io) {
  ProjectReadResult result;
  InputFile file;
  std::vector<std::uint8_t> bytes;
  if (!file.Open(path)) {
    result = {ProjectResult::CannotOpen, Format("Cannot Open Project File \"%s\": %s!", path.string(), file.error())};
  } else {
    // What lies past the largest file the format can describe is never read.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kLargestProject)));
    // Shrinks to the bytes actually read, so a short read shows up as Truncated.
    bytes.resize(file.ReadFull(bytes.data(), bytes.size()));
    result = DecodeProject(bytes, job, info);
  }
  // The message panel is the memo without a date, as for the other panel texts.
  io.console.AppendMemoLine(result.message);
  // The memo line is always written; the message box is shown only outside batch mode.
  if (!io.batchMode)
    (void)io.console.ShowMessageBox(result.ok() ? MessageKind::Information : MessageKind::Error, result.message,
                                    MessageButtons::Ok);
  return result;
}

// The operation parameters sit at kParams inside the stored header; the serial-number fields and
// option bytes are read straight from their own offsets.
void RestoreJobFields(Job& job, StoredJobHeader header, const OptionRangeEndRule& optionRangeEnd) {
  using namespace job_header;
  ControlSetting& cs = job.settings;
  TChipRecord& chip = job.chip;
  const std::uint8_t* h = header.data();
  const TOperationParams p = UnpackOperationParams(ConstOperationParamsBytes(h + kParams, kOperationParamsSize));

  cs.DeviceCode = p.DeviceCode;
  cs.ChipFamily = p.ChipFamily;
  cs.ChipIndex = p.ChipIndex;
  cs.AutoDetect = p.AutoDetect;
  cs.PowerOnTime = p.PowerOnTime;
  cs.PowerOffTime = p.PowerOffTime;
  cs.PowerCtrl = p.PowerCtrl;
  cs.InterfaceCtrl = p.InterfaceCtrl;
  cs.AreaCtrl = p.AreaCtrl;
  cs.ProtectCtrl = p.ProtectCtrl;
  cs.FillCtrl = p.FillCtrl;
  cs.ChipCtrl = p.ChipCtrl;
  chip.MainKBToProcess = p.MainKBToProcess;
  chip.DataFlashUnits = p.DataFlashUnits;
  chip.ExtFlashUnits = p.ExtFlashUnits;
  chip.ChipParam1 = p.ChipParam1;
  chip.ChipParam2 = p.ChipParam2;
  chip.ChipParam3 = p.ChipParam3;
  chip.ChipParam4 = p.ChipParam4;
  chip.ChipParam5 = p.ChipParam5;
  job.mainSums = p.mainSums;
  job.dataSums = p.dataSums;
  job.extSums = p.extSums;
  // Bit 0x10 of InterfaceCtrl picks one sum kind for all three areas.
  const Sum32Kind stored = (p.InterfaceCtrl & 0x10) != 0 ? Sum32Kind::Additive : Sum32Kind::Crc32;
  job.mainSumKind = job.dataSumKind = job.extSumKind = stored;
  // Bit 0x04 of FillCtrl sets EraseAllChip.
  job.EraseAllChip = (p.FillCtrl & 0x04) != 0;
  chip.OptionCrc16 = p.OptionCrc16;
  chip.OptionSum16 = p.OptionSum16;
  cs.OptionCtrl = p.OptionCtrl;
  cs.ClockIndex = p.ClockIndex;
  cs.CpuClockIndex = p.CpuClockIndex;
  cs.ChipInTime = p.ChipInTime;
  cs.ChipOutTime = p.ChipOutTime;

  chip.OptionRange.start = p.OptionStart;
  // The option range end is left as it was when no rule is given or the rule gives no value.
  if (optionRangeEnd) {
    if (const auto end = optionRangeEnd(job, p.OptionStart)) chip.OptionRange.end = *end;
  }

  cs.SNCtrl = h[kSNCtrl];
  cs.JobOptionByte = h[kJobOption];
  cs.SNLength = h[kSNLength];
  cs.SNAddress = LoadLe32(h + kSNAddress);
  cs.SNValue = LoadLe32(h + kUnitSerial);  // saved for unit index 0
  // The stored 32 bits are read back as a signed count.
  cs.CountLimit = static_cast<std::int32_t>(LoadLe32(h + kCountLimit));

  std::memcpy(job.option.data(), h + kOption, kOptionBufferSize);
}

}  // namespace ravel
