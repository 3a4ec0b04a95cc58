#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "target/chip_catalogue.h"
#include "target/chip_selection.h"
#include "target/job.h"
#include "target/object_reader.h"
#include "target/region_table.h"

namespace ravel::fuzz {

// The job a record reader fills, set up by the first input bytes: a catalogue part (as the chip
// dialog leaves it before a main load) or ranges as a project file may bring them, one of the
// four load destinations, and the block lists either empty or as a project left them.
class RecordBench {
 public:
  RecordBench() : job_(std::make_unique<Job>()) {
    for (const ChipSeries& series : ChipSeriesList()) {
      for (std::size_t i = 0; i < series.parts.size(); ++i) {
        job_->ResetToStartup();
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

  // SetUp, then the table of a record load into one of the four destinations.
  TRegionTable& Begin(FuzzedDataProvider& in) {
    Job& job = SetUp(in);
    std::uint32_t base = job.chip.MainBase;
    std::span<std::uint8_t> buffer = job.mainFlash.span();
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 1:
        base = job.chip.DataRange.start;
        buffer = job.dataFlash.span();
        break;
      case 2:
        base = job.chip.ExtRange.start;
        buffer = job.extFlash.span();
        break;
      case 3:
        base = 0;
        buffer = job.option.span();
        break;
      default:
        break;
    }
    table_.emplace(job, base, buffer);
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

// A record harness: the job set up from the input, the rest of it parsed line by line.
template <class ParseLine>
int FuzzRecordLines(const std::uint8_t* data, std::size_t size, ParseLine parse) {
  static RecordBench bench;
  static FuzzConsole console;
  FuzzedDataProvider in(data, size);
  TRegionTable& regions = bench.Begin(in);
  LoadTotals totals;
  const std::string text = in.ConsumeRemainingBytesAsString();
  ForEachLine(text, [&](std::string_view line) { (void)parse(regions, line, totals); });
  bench.Finish(console);
  return 0;
}

}  // namespace ravel::fuzz
