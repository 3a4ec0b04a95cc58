// Project files: opened as the window opens them (the decoder, then job fields, chip change,
// family set-up, printouts, block table); a refused one must leave the job alone and be refused
// by the decoder too. An opened one's job header goes to a simulated unit as a download sends
// it, and it is saved again and the saved file must open to the same job.
#include <algorithm>
#include <memory>
#include <optional>

#include "app/project.h"
#include "base/little_endian.h"
#include "link/request_builders.h"
#include "link/unit_link.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"
#include "job/chip_catalogue.h"
#include "fuzz_support.h"
#include "job/project_file.h"

using namespace ravel;

namespace {

constexpr std::string_view kUntouched = "untouched";
constexpr std::uint8_t kMark = 0x5A;
constexpr std::size_t kSumAndTrailer = 4 + 256;

struct Bench {
  fuzz::FuzzConsole console;
  fuzz::FuzzClock clock;
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  std::unique_ptr<Job> reopened = std::make_unique<Job>();
  std::unique_ptr<UnitLink> link = std::make_unique<UnitLink>(console, clock, app->job.chip);
  std::optional<std::uint8_t> headerStatus;

  Bench() {
    link->handlers().Register(Stage::JobHeader, [this](UnitIndex, std::uint8_t status) { headerStatus = status; });
  }

  // The loaded job's header as the download sends it, to a simulated unit: the unit takes it,
  // or refuses a part bigger than its socket, but never fails its checks.
  void CheckUnitTakesHeader() {
    const UnitIndex unit(0);
    SimUnit sim;
    SimSerialPort port(sim, "sim");
    port.OpenPort();
    link->channel(unit) = TUnitChannel{};
    link->AttachPort(unit, port);
    link->channel(unit).UnitConnected = true;
    link->BeginOperation(unit, 1000, false);
    link->channel(unit).UnitStage = Stage::JobHeader;
    headerStatus.reset();
    fuzz::Require(SendJobHeader(*link, unit, app->job, clock), "the job header was not sent");
    for (int i = 0; i < 100 && !headerStatus; ++i) port.Pump(sim.Now() + SimTime{1000});
    fuzz::Require(headerStatus.has_value(), "the unit did not answer the job header");
    fuzz::Require(*headerStatus == static_cast<std::uint8_t>(UnitCode::Done) ||
                      *headerStatus == static_cast<std::uint8_t>(UnitCode::UnknownChip),
                  "the unit refused the job header");
  }

  fuzz::ScratchFile file{"project"};

  // Start-up state, with marks that a refused file must leave alone. The image buffers keep
  // what the last input put there: every accepted decode blanks them whole before it fills
  // them, so blanking them here as well would only double the work of each input.
  void Reset() {
    app->job.ResetAllButImages();
    app->job.option.Fill(kBlank);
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
    job.blockTable[0] = kMark;
    for (ImageBuffer* b : {&job.mainFlash, &job.dataFlash, &job.extFlash, &job.option}) (*b)[0] = kMark;
  }
  // The saved project opened again: the same images, block lists and block table.
  void CheckReopened() const {
    const Job& a = app->job;
    const Job& b = *reopened;
    const auto same = [](const ImageBuffer& x, const ImageBuffer& y, std::size_t from, std::size_t n) {
      return std::equal(x.data() + from, x.data() + from + n, y.data() + from);
    };
    fuzz::Require(b.chip.MainBase == a.chip.MainBase && b.chip.MainKBToProcess == a.chip.MainKBToProcess,
                  "reopened main area");
    fuzz::Require(same(a.mainFlash, b.mainFlash, a.chip.MainBase, a.chip.MainKBToProcess * std::size_t{1024}),
                  "reopened main flash bytes");
    fuzz::Require(same(a.dataFlash, b.dataFlash, 0, a.chip.DataFlashKB * std::size_t{1024}), "reopened data flash");
    fuzz::Require(same(a.extFlash, b.extFlash, 0, a.chip.ExtFlashUnits * std::size_t{256}), "reopened ext. flash");
    fuzz::Require(a.mainBlocks.count == b.mainBlocks.count && a.mainBlocks.entries == b.mainBlocks.entries &&
                      a.dataBlocks.count == b.dataBlocks.count && a.dataBlocks.entries == b.dataBlocks.entries &&
                      a.extBlocks.count == b.extBlocks.count && a.extBlocks.entries == b.extBlocks.entries,
                  "reopened block lists");
    fuzz::Require(a.blockTable == b.blockTable, "reopened block table");
  }

  // A hex view reads rows of 16 bytes from its buffer index: every row it shows is in its buffer.
  void CheckViews() const {
    const Job& job = app->job;
    const auto fits = [](const HexViewRange& v, std::size_t bufferSize) {
      return v.bufferIndex <= bufferSize && v.rows <= (bufferSize - v.bufferIndex) / 16;
    };
    fuzz::Require(fits(app->mainView, job.mainFlash.size()), "main view past its buffer");
    fuzz::Require(fits(app->dataView, job.dataFlash.size()), "data flash view past its buffer");
    const bool optionView = IsRaFamily(job.settings.ChipFamily);
    fuzz::Require(fits(app->extView, optionView ? job.option.size() : job.extFlash.size()), "ext. view past its buffer");
  }
  [[nodiscard]] bool Marked() const {
    const Job& job = app->job;
    return job.chip.ChipName == kUntouched && job.ObjectFileName == kUntouched && job.mainBlocks.count == 3 &&
           job.blockTable[0] == kMark && job.mainFlash[0] == kMark && job.dataFlash[0] == kMark &&
           job.extFlash[0] == kMark && job.option[0] == kMark;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench bench;
  static const bool ready = (bench.Reset(), true);
  (void)ready;
  std::vector<std::uint8_t> file(data, data + size);
  // Opened as the window opens it, straight away: a decode of its own first would blank and
  // fill the 10 MB image buffers once more for every file that opens.
  bench.clock.Seed(static_cast<std::uint32_t>(size));
  ProjectOutcome opened = LoadProject(*bench.app, bench.file.Write(file), true);
  // A changed byte mostly breaks the file sum alone. Where the writer puts it, before the 256
  // trailing bytes, a right sum lets the change through to everything behind the sum check.
  if (opened != ProjectOutcome::Loaded && size >= kSumAndTrailer) {
    fuzz::Require(bench.Marked(), "a refused project changed the job");
    const std::size_t at = size - kSumAndTrailer;
    const std::uint32_t sum = ByteSum32(file.data(), at);
    if (LoadLe32(file.data() + at) != sum) {
      StoreLe32(file.data() + at, sum);
      opened = LoadProject(*bench.app, bench.file.Write(file), true);
    }
  }
  if (opened != ProjectOutcome::Loaded) {
    fuzz::Require(bench.Marked(), "a refused project changed the job");
    ProjectFileInfo info;
    const ProjectReadResult read = DecodeProject(file, *bench.reopened, info);
    fuzz::Touch(read.message);
    fuzz::Require(!read.ok(), "a project the decoder takes did not open");
    return 0;
  }

  bench.CheckViews();
  bench.CheckUnitTakesHeader();
  const std::vector<std::uint8_t> saved = EncodeProject(bench.app->job, {}, bench.clock);
  if (!saved.empty()) {
    ProjectFileInfo again;
    fuzz::Require(DecodeProject(saved, *bench.reopened, again).ok(), "a saved project does not open");
    bench.CheckReopened();
  }
  bench.Reset();
  return 0;
}
