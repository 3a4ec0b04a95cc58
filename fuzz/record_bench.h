#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "job/chip_catalogue.h"
#include "job/chip_selection.h"
#include "job/hex_text.h"
#include "job/job.h"
#include "job/object_reader.h"
#include "job/region_table.h"

namespace ravel::fuzz {

// The job a record reader fills, set up by the first input bytes: a catalogue part (as the chip
// dialog leaves it before a main load) or ranges as a project file may bring them, one of the
// four load destinations, and the block lists either empty or as a project left them.
class RecordBench {
 public:
  RecordBench() : job_(std::make_unique<Job>()) {
    for (const ChipSeries& series : ChipSeriesList()) {
      for (std::size_t i = 0; i < series.parts.size(); ++i) {
        // The part's record only: blanking 11 MB of images per part made every start (and
        // every replay and merge) take seconds.
        job_->ResetAllButImages();
        BitBtnOKClick(*job_, {series.code, static_cast<int>(i), std::string(series.parts[i])});
        parts_.push_back({job_->settings.ChipFamily, job_->chip});
      }
    }
  }

  // Sets the job up from the input; the rest of the input is the file.
  Job& SetUp(FuzzedDataProvider& in) {
    Job& job = *job_;
    job.mainBlocks.Clear();
    job.dataBlocks.Clear();
    job.extBlocks.Clear();
    job.LastBlockEnd = 0;
    job.openRegion = Job::OpenRegion::None;
    job.settings.DataFlashUsed = false;
    job.settings.ExtAreaUsed = false;

    const Part& part = parts_[in.ConsumeIntegralInRange<std::size_t>(0, parts_.size() - 1)];
    job.settings.ChipFamily = part.family;
    job.chip = part.chip;
    if (in.ConsumeBool()) {
      TChipRecord& chip = job.chip;
      chip.MainBase = in.ConsumeIntegral<std::uint32_t>();
      for (AddressRange* r : {&chip.MainRange, &chip.DataRange, &chip.ExtRange, &chip.OptionRange}) {
        r->start = in.ConsumeIntegral<std::uint32_t>();
        r->end = in.ConsumeIntegral<std::uint32_t>();
      }
      chip.MainFlashKB = in.ConsumeIntegral<std::uint16_t>();
    } else if (job.chip.MainFlashKB != 0) {
      job.chip.MainRange.end = job.chip.MainRange.start + job.chip.MainFlashKB * 1024u - 1;
    }

    clean_ = in.ConsumeBool();
    if (!clean_) {
      job.mainBlocks.count = in.ConsumeIntegralInRange<std::uint8_t>(0, MainBlockList::kCapacity);
      job.dataBlocks.count = in.ConsumeIntegral<std::uint8_t>();
      job.extBlocks.count = in.ConsumeIntegralInRange<std::uint8_t>(0, ExtBlockList::kCapacity);
      job.openRegion = static_cast<Job::OpenRegion>(in.ConsumeIntegralInRange<int>(0, 3));
      job.LastBlockEnd = in.ConsumeIntegral<std::uint32_t>();
    }
    return job;
  }

  // Where a record load stores main-range records: the main flash, or the buffer of an area load.
  struct Destination {
    std::uint32_t base = 0;
    std::span<std::uint8_t> buffer;
  };
  Destination ChooseDestination(FuzzedDataProvider& in) {
    Job& job = *job_;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 1:
        return {job.chip.DataRange.start, job.dataFlash.span()};
      case 2:
        return {job.chip.ExtRange.start, job.extFlash.span()};
      case 3:
        return {0, job.option.span()};
      default:
        return {job.chip.MainBase, job.mainFlash.span()};
    }
  }

  // A data record the reader accepted, as the harness reads it off the line.
  struct Record {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
  };
  void Accepted(Record r) {
    if (r.count != 0) records_.push_back(r);
  }

  // With lists that started empty, every byte an accepted record stored lies in a block of
  // its region's list: a byte outside every block is never downloaded or programmed.
  void CheckCovered(const Destination& to) const {
    if (!clean_) return;
    const Job& job = *job_;
    const TChipRecord& chip = job.chip;
    for (const Record& r : records_) {
      std::span<const std::uint32_t> entries;
      std::uint8_t count = 0;
      std::uint32_t base = 0;
      std::size_t size = 0;
      if (chip.DataRange.Contains(r.start)) {
        entries = job.dataBlocks.entries;
        count = job.dataBlocks.count;
        base = chip.DataRange.start;
        size = job.dataFlash.size();
      } else if (chip.ExtRange.Contains(r.start)) {
        entries = job.extBlocks.entries;
        count = job.extBlocks.count;
        base = chip.ExtRange.start;
        size = job.extFlash.size();
      } else if (!chip.OptionRange.Contains(r.start) && chip.MainRange.Contains(r.start) &&
                 to.buffer.data() == job.mainFlash.data()) {
        entries = job.mainBlocks.entries;
        count = job.mainBlocks.count;
        base = to.base;
        size = to.buffer.size();
      } else {
        continue;
      }
      const std::uint32_t offset = r.start - base;
      if (offset >= size) continue;
      const std::uint64_t stored =
          std::min<std::uint64_t>({r.count, size - offset, (std::uint64_t{1} << 32) - r.start});
      const std::uint64_t last = r.start + stored - 1;
      bool covered = false;
      for (std::size_t i = 0; i + 1 < count && !covered; i += 2)
        covered = entries[i] <= r.start && last <= entries[i + 1];
      Require(covered, "stored bytes outside every block of their list");
    }
  }

  // SetUp and the destination, then the table of a record load.
  TRegionTable& Begin(const Destination& to) {
    records_.clear();
    table_.emplace(*job_, to.base, to.buffer);
    table_->BeginFile();
    return *table_;
  }

  // Closes the record load and checks the lists.
  void Finish(FuzzConsole& console) {
    table_->FinishFile(console);
    table_.reset();
    CheckLists();
  }

  // No block left open, no count beyond its list, and lists that started empty hold whole pairs.
  void CheckLists() const {
    const Job& job = *job_;
    Require(job.openRegion == Job::OpenRegion::None, "a block stays open after the file");
    Require(job.mainBlocks.count <= TRegionTable::PairLimit<MainBlockList::kCapacity>() &&
                job.dataBlocks.count <= TRegionTable::PairLimit<DataBlockList::kCapacity>() &&
                job.extBlocks.count <= TRegionTable::PairLimit<ExtBlockList::kCapacity>(),
            "block count beyond its list");
    if (clean_) {
      CheckPairs(job.mainBlocks);
      CheckPairs(job.dataBlocks);
      CheckPairs(job.extBlocks);
    }
  }

 private:
  struct Part {
    std::uint8_t family;
    TChipRecord chip;
  };

  template <std::size_t N>
  static void CheckPairs(const BlockList<N>& list) {
    Require(list.count % 2 == 0, "odd block count");
    for (std::size_t i = 0; i < list.count; i += 2)
      Require(list.entries[i] <= list.entries[i + 1], "block ends before it starts");
  }

  std::unique_ptr<Job> job_;
  std::vector<Part> parts_;
  std::optional<TRegionTable> table_;
  std::vector<Record> records_;
  bool clean_ = true;
};

// The lines of a text, split as the readers split them: LF ends a line, a CR before it is
// dropped. Each line is handed over in an allocation of its own length, so reading past its
// end is caught.
template <class PerLine>
void ForEachLine(std::string_view text, PerLine perLine) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::unique_ptr<char[]> own(new char[line.size()]);
    std::copy(line.begin(), line.end(), own.get());
    perLine(std::string_view(own.get(), line.size()));
  }
}

// A record harness: the job set up from the input, the rest of it either parsed line by line
// (ParseLine returns the line error and the data record it accepted) or read as a whole file
// (LoadFile, with the operator answering OK or Abort at a line error).
template <class ParseLine, class LoadFile>
int FuzzRecords(const std::uint8_t* data, std::size_t size, ParseLine parse, LoadFile load) {
  static RecordBench bench;
  static FuzzConsole console;
  static ScratchFile file("records");
  FuzzedDataProvider in(data, size);
  Job& job = bench.SetUp(in);
  const RecordBench::Destination to = bench.ChooseDestination(in);
  if (in.ConsumeBool()) {
    console.answer = in.ConsumeBool() ? MessageAnswer::Abort : MessageAnswer::Ok;
    const std::vector<std::uint8_t> text = in.ConsumeRemainingBytes<std::uint8_t>();
    LoadTotals totals;
    const LoadResult result = load(job, console, file.Write(text), to.base, to.buffer, totals);
    Require(result.status != LoadStatus::CannotOpen, "a written file did not open");
    Require(result.status != LoadStatus::Aborted || result.lineErrors > 0, "aborted without a line error");
    bench.CheckLists();
    return 0;
  }
  TRegionTable& regions = bench.Begin(to);
  LoadTotals totals;
  const std::string text = in.ConsumeRemainingBytesAsString();
  ForEachLine(text, [&](std::string_view line) {
    RecordBench::Record record;
    if (parse(regions, line, totals, record) == LineError::None) bench.Accepted(record);
  });
  bench.Finish(console);
  bench.CheckCovered(to);
  return 0;
}

}  // namespace ravel::fuzz
