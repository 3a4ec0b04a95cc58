#include "line/production_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "base/format.h"
#include "base/message_line.h"
#include "line/journal.h"

namespace ravel {
namespace {

// The operations by the step they start with, in the words of `run`'s commands.
struct OperationName {
  Stage stage;
  std::string_view name;
};
constexpr OperationName kOperationNames[] = {
    {Stage::JobHeader, "download"},       {Stage::BlankCheck, "blank"},         {Stage::Erase, "erase"},
    {Stage::ProgramMain, "program"},      {Stage::VerifyMain, "verify"},        {Stage::ProgramData, "data-program"},
    {Stage::VerifyData, "data-verify"},   {Stage::ProgramExt, "ext-program"},   {Stage::VerifyExt, "ext-verify"},
    {Stage::WriteOption, "option-write"}, {Stage::ReadOption, "option-read"},   {Stage::ReadChecksum, "read-checksum"},
    {Stage::ReadMain, "read-main"},       {Stage::ReadData, "read-data"},       {Stage::ReadExt, "read-ext"},
    {Stage::ReadRange, "read-address"},   {Stage::ReadRangeBlocks, "read-memory"}, {Stage::FirmwareUpgrade, "upgrade"},
};
constexpr std::string_view kAutoOperation = "auto";
constexpr std::string_view kStandAloneOperation = "stand-alone";

std::string OperationOf(const UnitResult& r) {
  if (r.autoProgram) return std::string(kAutoOperation);
  const auto* hit = std::find_if(std::begin(kOperationNames), std::end(kOperationNames),
                                 [&](const OperationName& n) { return n.stage == r.operation; });
  if (hit != std::end(kOperationNames)) return std::string(hit->name);
  return Format("stage %d", static_cast<int>(r.operation));
}

std::string SecondsText(double seconds) {
  const long long ms = std::llround(std::max(0.0, seconds) * 1000.0);
  return Format("%d.%0.3d", ms / 1000, ms % 1000);
}

// The job a record names.
struct JobStamp {
  std::string checksum;
  std::string project;
};

// Turns the engine's events into journal records. The engine's handlers own it.
class JournalFeed {
 public:
  JournalFeed(Engine& engine, const LineConfig& config)
      : engine_(engine),
        station_(config.station),
        journal_(config.journalFolder, [&engine](std::string_view text) {
          ShowMessageLine(engine.link().console(), engine.link().clock(), text);
        }) {}

  void Take(const UnitResult& r) {
    const JobStamp job = CurrentJob();
    // Stand-alone units program what they were given last.
    if (r.operation == Stage::JobHeader && r.passed) downloaded_[r.unit.value()] = job;
    const std::string serial = r.serialWritten ? Format("0x%0.8x", *r.serialWritten) : std::string();
    Append(r.unit, r.port, OperationOf(r), r.passed, r.message, serial, job, r.seconds);
  }

  // A unit given its job in an earlier run names none.
  void Take(const ChipCount& c) {
    Append(c.unit, c.port, std::string(kStandAloneOperation), c.passed, c.message, {},
           downloaded_[c.unit.value()].value_or(JobStamp{}), c.seconds);
  }

 private:
  [[nodiscard]] JobStamp CurrentJob() const {
    const Job& job = engine_.app().job;
    if (!job.FileLoaded) return {};
    return {Format("0x%0.8x", job.mainSums.chip32), job.ProjectFileName};
  }

  void Append(UnitIndex unit, const std::string& port, std::string operation, bool passed, const std::string& message,
              std::string serial, const JobStamp& job, double seconds) {
    (void)journal_.Append({engine_.link().clock().IsoTime(), station_, std::to_string(unit.number()), port,
                           std::move(operation), passed ? "OK" : "NG", message, std::move(serial), job.checksum,
                           job.project, SecondsText(seconds)});
  }

  Engine& engine_;
  std::string station_;
  Journal journal_;
  std::array<std::optional<JobStamp>, kMaxUnits> downloaded_{};
};

}  // namespace

ProductionLine::ProductionLine(Engine& engine, const std::filesystem::path& appDir,
                               const std::optional<std::string>& journalChoice) {
  LineConfigLoad load = LoadLineConfig(appDir, HostName());
  config_ = std::move(load.config);
  note_ = std::move(load.note);
  if (journalChoice) {
    std::error_code ec;
    (void)ChooseJournal(config_, *journalChoice, appDir, std::filesystem::current_path(ec));
  }
  if (!config_.journalOn) return;
  const auto feed = std::make_shared<JournalFeed>(engine, config_);
  engine.SubscribeResults([feed](const UnitResult& r) { feed->Take(r); });
  engine.SubscribeChipCounts([feed](const ChipCount& c) { feed->Take(c); });
}

std::vector<std::string> ProductionLine::StartupLines() const {
  std::vector<std::string> lines;
  if (note_) lines.push_back(*note_);
  lines.push_back(JournalChoiceText(config_));
  return lines;
}

}  // namespace ravel
