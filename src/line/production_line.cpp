#include "line/production_line.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <memory>
#include <string_view>

#include "base/format.h"
#include "base/message_line.h"
#include "line/journal.h"
#include "line/operation_names.h"

namespace ravel {
namespace {

std::string SecondsText(double seconds) {
  const long long ms = std::llround(std::max(0.0, seconds) * 1000.0);
  return Format("%d.%0.3d", ms / 1000, ms % 1000);
}

// The job a record names.
struct JobStamp {
  std::string checksum;
  std::string project;
};

// Turns the engine's events into journal records for the journal and the station. The
// engine's handlers own it.
class RecordFeed {
 public:
  using Sink = std::function<void(const JournalRecord&)>;

  RecordFeed(Engine& engine, const LineConfig& config, Sink sink)
      : engine_(engine), station_(config.station), sink_(std::move(sink)) {}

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
    sink_({engine_.link().clock().IsoTime(), station_, std::to_string(unit.number()), port, std::move(operation),
           passed ? "OK" : "NG", message, std::move(serial), job.checksum, job.project, SecondsText(seconds)});
  }

  Engine& engine_;
  std::string station_;
  Sink sink_;
  std::array<std::optional<JobStamp>, kMaxUnits> downloaded_{};
};

}  // namespace

ProductionLine::ProductionLine(GangProgrammer& gang, Dispatcher& owner, const std::filesystem::path& appDir,
                               const LineChoices& choices) {
  Engine& engine = gang.engine();
  LineConfigLoad load = LoadLineConfig(appDir, HostName());
  config_ = std::move(load.config);
  note_ = std::move(load.note);
  if (choices.journal) {
    std::error_code ec;
    (void)ChooseJournal(config_, *choices.journal, appDir, std::filesystem::current_path(ec));
  }
  if (choices.broker) config_.mqtt.broker = *choices.broker;
  if (config_.journalOn)
    outlets_->journal = std::make_unique<Journal>(config_.journalFolder, [&engine](std::string_view text) {
      ShowMessageLine(engine.link().console(), engine.link().clock(), text);
    });
  if (config_.mqtt.broker)
    outlets_->station = std::make_unique<LineStation>(gang, config_, appDir, owner, choices.maxQueued);
  if (!outlets_->journal && !outlets_->station) return;
  // The handlers share the outlets: the engine may deliver results after this line is gone
  // (its close ends running operations), and the journal still takes them.
  const auto outlets = outlets_;
  const auto feed = std::make_shared<RecordFeed>(engine, config_, [outlets](const JournalRecord& record) {
    if (outlets->journal) (void)outlets->journal->Append(record);
    if (outlets->station) outlets->station->Take(record);
  });
  engine.SubscribeResults([outlets, feed](const UnitResult& r) {
    if (outlets->station) outlets->station->Take(r);
    feed->Take(r);
  });
  engine.SubscribeChipCounts([outlets, feed](const ChipCount& c) {
    if (outlets->station) outlets->station->Take(c);
    feed->Take(c);
  });
}

// The station says goodbye while the engine it reports on is still there.
ProductionLine::~ProductionLine() { outlets_->station.reset(); }

LineStation* ProductionLine::station() { return outlets_->station.get(); }

std::vector<std::string> ProductionLine::StartupLines() const {
  std::vector<std::string> lines;
  if (note_) lines.push_back(*note_);
  lines.push_back(JournalChoiceText(config_));
  lines.push_back(MqttChoiceText(config_));
  return lines;
}

}  // namespace ravel
