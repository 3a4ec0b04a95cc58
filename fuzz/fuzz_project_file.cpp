// Project files: the decoder on the bytes; a file it accepts is then opened as the window opens
// it (job fields, chip change, family set-up, printouts, block table) and saved again, and the
// saved file must open.
#include <memory>

#include "app/project.h"
#include "fuzz_support.h"
#include "target/project_file.h"

using namespace ravel;

namespace {

constexpr std::string_view kUntouched = "untouched";

struct Bench {
  fuzz::FuzzConsole console;
  fuzz::FuzzClock clock;
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  fuzz::ScratchFile file{"project"};

  // Start-up state, with marks that a refused file must leave alone.
  void Reset() {
    app->job.ResetToStartup();
    app->page = ChipSettingPage{};
    app->window = ChipWindowState{};
    app->mainView = app->dataView = app->extView = HexViewRange{};
    Mark();
  }
  void Mark() {
    Job& job = app->job;
    job.chip.ChipName = kUntouched;
    job.ObjectFileName = kUntouched;
    job.mainBlocks.count = 3;
    job.blockTable[0] = 0x5A;
  }
  [[nodiscard]] bool Marked() const {
    const Job& job = app->job;
    return job.chip.ChipName == kUntouched && job.ObjectFileName == kUntouched && job.mainBlocks.count == 3 &&
           job.blockTable[0] == 0x5A && job.mainFlash[0] == kBlank;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench bench;
  static const bool ready = (bench.Reset(), true);
  (void)ready;
  ByteView file(data, size);
  ProjectFileInfo info;
  const ProjectReadResult read = DecodeProject(file, bench.app->job, info);
  fuzz::Touch(read.message);
  if (!read.ok()) {
    fuzz::Require(bench.Marked(), "a refused project changed the job");
    return 0;
  }

  bench.Reset();
  bench.clock.Seed(static_cast<std::uint32_t>(size));
  const ProjectOutcome opened = LoadProject(*bench.app, bench.file.Write(file), true);
  fuzz::Require(opened == ProjectOutcome::Loaded, "an accepted project did not open");

  const std::vector<std::uint8_t> saved = EncodeProject(bench.app->job, {}, bench.clock);
  if (!saved.empty()) {
    ProjectFileInfo again;
    fuzz::Require(DecodeProject(saved, bench.app->job, again).ok(), "a saved project does not open");
  }
  bench.Reset();
  return 0;
}
