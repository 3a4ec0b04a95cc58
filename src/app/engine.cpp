/*
 * Owns the app core, the unit link, the firmware state and one port per unit; it wires the link's
 * events to its own handlers and runs start-up (FormShow) and shut-down (FormClose). Each unit's
 * running operation is tracked from its begin to its end. Ended operations are queued and handed
 * to the result handlers when the outermost entry point's EntryScope closes, or, for ends outside
 * any entry point, from a zero-delay deferred call. Chip times come from stage reports, and
 * per-unit download sent/ok bits decide whether the result file is written on exit.
 */
#include "app/engine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "app/command_line.h"
#include "app/project.h"
#include "base/format.h"
#include "base/message_line.h"
#include "base/file_io.h"
#include "link/frame_codec.h"
#include "link/unit_log.h"

namespace ravel {
namespace {

// Gauges shown for UnitCount 0..10 (ArrangeGauges).
constexpr std::array<std::size_t, kMaxUnits + 1> kGaugesShown = {1, 1, 2, 4, 4, 6, 6, 8, 8, 10, 10};

}  // namespace

Engine::EntryScope::EntryScope(Engine& engine) : engine_(engine) { ++engine_.entryDepth_; }

Engine::EntryScope::~EntryScope() {
  // Only the outermost scope delivers, so handlers run after an entry point's work is finished,
  // never in the middle of it.
  if (--engine_.entryDepth_ == 0) engine_.DeliverResults();
}

Engine::Engine(OperatorConsole& console, Clock& clock, const PortFactory& makePort, std::filesystem::path appDir,
               SerialDeviceTree deviceTree)
    : console_(console),
      clock_(clock),
      appDir_(std::move(appDir)),
      deviceTree_(std::move(deviceTree)),
      app_(console, clock),
      link_(console, clock, app_.job.chip),
      firmware_(std::make_unique<FirmwareState>()) {
  enabled_.fill(true);
  link_.OperationBegun = [this](UnitIndex u, bool wasBusy) { OnOperationBegun(u, wasBusy); };
  link_.OperationEnded = [this](UnitIndex u, bool failed) { OnOperationEnded(u, failed); };
  link_.StageReported = [this](UnitIndex u, const ProgressReport& report) { OnStageReported(u, report); };
  // Looked up at call time, so `operations` may be filled in after construction.
  link_.StartFirmwareUpgrade = [this](UnitIndex u) {
    if (operations.StartFirmwareUpgrade) operations.StartFirmwareUpgrade(u);
  };
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    ports_[i] = makePort(UnitIndex(i));
    // A null port fails the whole construction.
    if (!ports_[i]) throw std::invalid_argument("the port factory gave no port");
    AttachPort(UnitIndex(i));
  }
}

Engine::~Engine() = default;

void Engine::Defer(int ms, std::function<void()> fn) {
  // Once alive_ is gone with the Engine, the weak pointer has expired and the callback does
  // nothing. Otherwise the callback runs inside an EntryScope, so any ends it causes are delivered
  // when it returns.
  clock_.after(ms, [this, alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
    if (alive.expired()) return;
    EntryScope scope(*this);
    fn();
  });
}

void Engine::ShowLine(std::string_view text) { ShowMessageLine(console_, clock_, text); }

// The application's default error display.
void Engine::ReportError(std::string_view text) {
  (void)console_.ShowMessageBox(MessageKind::Error, text, MessageButtons::Ok);
}

void Engine::FormShow(std::span<const std::string> args) {
  EntryScope scope(*this);
  // Reseeds from the current time, so each start gets different download tags.
  clock_.Seed(static_cast<std::uint32_t>(clock_.NowMs()));
  app_.job.ResetToStartup();
  state_.UnitCount = kStartupUnitCount;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    TUnitChannel& ch = link_.channel(UnitIndex(i));
    ch.UnitConnected = false;
    ch.AutoChain = false;
    ch.UnitBusy = false;
    ch.UpgradePending = true;
    ch.BlockPos = 0;
    ch.BlockEnd = 0;
    ch.RxLength = 0;
  }
  state_.ReadLength = kStartupReadLength;

  std::error_code ec;
  // A leftover result file from an earlier run must not pass for this run's success; the error
  // code absorbs a file that is already absent.
  std::filesystem::remove(appDir_ / kResultFileName, ec);
  if (log.ReadLogConfiguration) log.ReadLogConfiguration();
  // After the log's spool is open, so the log has them too.
  for (const std::string& line : startupLines) ShowLine(line);

  devices_.UnitCount = state_.UnitCount;
  ListPorts();
  ArrangeGauges();
  ShowLine("Hello Ravel300RX User!------" + clock_.ShortDate() + "," + clock_.LongTime());
  (void)ReadFirmwareFile();
  // Comes after the ports and firmware, so a batch project loads with them in place; search and
  // the timer are enabled only after that.
  TakeCommandLine(args);
  state_.SearchPending = true;
  state_.Timer2Enabled = true;
}

// ConfigSkg.ini or the enumeration; a bad file is shown and what was read stays.
void Engine::ListPorts() {
  try {
    LoadDeviceConfig(appDir_, devices_, deviceTree_);
  } catch (const std::exception& e) {
    ReportError(e.what());
  }
  // A configured count outside 0..kMaxUnits is clamped rather than refused.
  state_.UnitCount = std::clamp(devices_.UnitCount, 0, static_cast<int>(kMaxUnits));
  if (notices.PortListChanged) notices.PortListChanged(devices_.ComboBoxCOM);
}

void Engine::ArrangeGauges() {
  // Worked example: UnitCount 3 shows 4 gauges and 5 shows 6, because odd counts round up to a
  // pair; 0 still shows one gauge.
  const std::size_t shown = kGaugesShown[static_cast<std::size_t>(std::clamp(state_.UnitCount, 0, 10))];
  for (std::size_t i = 0; i < kMaxUnits; ++i) console_.SetGaugeVisible(UnitIndex(i), i < shown);
}

bool Engine::ReadFirmwareFile() {
  const std::filesystem::path path = appDir_ / kFirmwareFileName;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    (void)LoadFirmwareFile(path, *firmware_);
  } else {
    firmware_->FirmwareLoaded = false;
    firmware_->RequiredVersion = {};
    ShowLine("File of \"" + path.string() + "\" is not Found!");
    (void)console_.ShowMessageBox(MessageKind::Warning, "文件\"" + path.string() + "\"没有找到，请确认！",
                                  MessageButtons::Ok);
  }
  link_.RequiredVersion = firmware_->RequiredVersion;
  return firmware_->FirmwareLoaded;
}

void Engine::TakeCommandLine(std::span<const std::string> args) {
  const WindowCommandLine line = ParseWindowCommandLine(args);
  state_.BatchMode = line.BatchMode;
  // Notified in both modes, so a non-batch start reports false.
  if (notices.BatchModeChanged) notices.BatchModeChanged(state_.BatchMode);
  if (!line.BatchMode) return;
  batchStarted_.reset();
  state_.AutoExit = line.AutoExit;
  state_.BatchProject = line.BatchProject;
  std::error_code ec;
  if (std::filesystem::exists(state_.BatchProject, ec)) {
    (void)LoadProject(app_, state_.BatchProject, true);
    if (notices.ViewsChanged) notices.ViewsChanged();
  } else {
    ShowLine(Format("File of \"%s\" is not Found!", state_.BatchProject.string()));
  }
}

// Only a run in which every unit sent a download reported its success leaves the file.
bool Engine::ResultFileDue() const { return downloadSent_.any() && (downloadSent_ & ~downloadOk_).none(); }

bool Engine::WriteResultFile() {
  // Worked example: units 0 and 1 sent downloads and only unit 0 succeeded, so sent & ~ok = {1}
  // and no file is written. Returning true here lets the exit go on.
  if (!ResultFileDue()) return true;
  AtomicFileWriter file(appDir_ / kResultFileName);
  if (file.Open() && file.Write(kResultFileText.data(), kResultFileText.size()) && file.Commit()) return true;
  // The error is both logged as a line and shown in a box, and false keeps the window open.
  ShowLine(file.error());
  ReportError(file.error());
  return false;
}

// The result file is written while the ports are still open; a failed write keeps the window.
void Engine::ExitWithResult() {
  if (!WriteResultFile()) return;
  FormClose();
  if (notices.CloseRequested) notices.CloseRequested();
}

void Engine::SpdBtnExitClick() {
  EntryScope scope(*this);
  ExitWithResult();
}

void Engine::FormClose() {
  // Closed makes a second close do nothing.
  if (state_.Closed) return;
  EntryScope scope(*this);
  state_.Closed = true;
  state_.Timer2Enabled = false;
  ++searchGeneration_;
  for (auto& port : ports_) {
    if (!port->IsOpen()) continue;
    (void)port->Drain(kDrainLimitMs);
    port->ClosePort();
  }
  if (log.WriteLogFile) log.WriteLogFile();
}

void Engine::DownloadSucceeded(UnitIndex unit) { downloadOk_.set(unit.value()); }

void Engine::UpgradeStarted(UnitIndex unit) {
  state_.UpgradeRunning = true;
  upgradeStarted_.set(unit.value());
  link_.channel(unit).UpgradePending = true;
  RunningOperation& op = running_[unit.value()];
  // Records an operation only when none is active, and with no serial number.
  if (!op.active) op = {true, Stage::FirmwareUpgrade, clock_.NowMs(), std::nullopt};
}

void Engine::SerialNumberWritten(UnitIndex unit, std::uint32_t serial) {
  RunningOperation& op = running_[unit.value()];
  // Commands reports the number before starting the unit, so it usually lands in nextSerial_,
  // where OnOperationBegun picks it up.
  if (op.active)
    op.serial = serial;
  else
    nextSerial_[unit.value()] = serial;
}

void Engine::AbandonOperation(UnitIndex unit) {
  // An idle unit is left alone. Otherwise EndOperation ends it as failed, then the owner is told.
  if (!link_.channel(unit).UnitBusy) return;
  link_.EndOperation(unit, true);
  if (operations.OperationAbandoned) operations.OperationAbandoned(unit);
}

void Engine::FailOperation(UnitIndex unit, std::string_view line) {
  if (!link_.channel(unit).UnitBusy) return;
  // The scope delivers the resulting end when this returns; an empty line is not logged.
  EntryScope scope(*this);
  if (!line.empty()) link_.LogUnitLine(line, unit);
  AbandonOperation(unit);
}

UnitSet Engine::CommandUnits(UnitFilter filter) const {
  UnitSet units;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const TUnitChannel& ch = link_.channel(UnitIndex(i));
    // The Connected filter takes busy units too; any other filter takes only idle ones.
    units[i] = enabled_[i] && ch.UnitConnected && (filter == UnitFilter::Connected || !ch.UnitBusy);
  }
  return units;
}

// A download restart begins a new operation even on a busy unit; other steps of a busy
// unit continue the one it runs.
void Engine::OnOperationBegun(UnitIndex unit, bool wasBusy) {
  const std::size_t i = unit.value();
  const Stage stage = link_.channel(unit).UnitStage;
  // Worked example: in Auto the blank check begins the operation, and when the same busy unit
  // moves on to programming, the record from the blank check and its start time are kept.
  if (wasBusy && running_[i].active && stage != Stage::JobHeader) return;
  // Auto is a blank check that chains on; a download leaves an Auto's AutoChain as it was.
  const bool autoProgram = stage == Stage::BlankCheck && link_.channel(unit).AutoChain;
  running_[i] = {true, stage, clock_.NowMs(), nextSerial_[i], autoProgram};
  // The held number belongs to this operation only.
  nextSerial_[i].reset();
  NoteStartStage(unit);
}

// Starters set UnitStage before BeginOperation; one that sets it after is caught up here.
void Engine::NoteStartStage(UnitIndex unit) {
  RunningOperation& op = running_[unit.value()];
  // DeliverResults also runs this catch-up before delivering, for a starter that sets the stage
  // late.
  if (op.stage == Stage::Idle) op.stage = link_.channel(unit).UnitStage;
  if (op.stage == Stage::JobHeader) {
    // A download counts as sent and stays unsuccessful until DownloadSucceeded sets its bit.
    downloadSent_.set(unit.value());
    downloadOk_.reset(unit.value());
  }
}

void Engine::OnOperationEnded(UnitIndex unit, bool failed) {
  RunningOperation& op = running_[unit.value()];
  // With no active operation the entry gets zero seconds, Stage::Idle and no serial number.
  const double seconds = op.active ? static_cast<double>(clock_.NowMs() - op.startMs) / 1000.0 : 0.0;
  ended_.push_back({unit, op.active ? op.stage : Stage::Idle, op.active && op.autoProgram, !failed, seconds,
                    op.active ? op.serial : std::nullopt});
  op = RunningOperation{};
  // An end outside any entry point (an operation's own deferred step) is delivered just after.
  if (entryDepth_ == 0 && !deliveryDeferred_) {
    // Only one deferred call per burst of ends; its body only clears the flag, and the Defer scope
    // closing around it is what delivers.
    deliveryDeferred_ = true;
    Defer(0, [this] { deliveryDeferred_ = false; });
  }
}

void Engine::DeliverResults() {
  // Blocks re-entry from a handler. Ends that a handler causes are appended to ended_ and taken by
  // this same loop, and Done clears the flag even if a handler throws.
  if (delivering_) return;
  delivering_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{delivering_};
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    if (running_[i].active && running_[i].stage == Stage::Idle) NoteStartStage(UnitIndex(i));
  }
  while (!ended_.empty()) {
    const EndedOperation e = ended_.front();
    ended_.pop_front();
    const TUnitChannel& ch = link_.channel(e.unit);
    // Port and LastMessage are read at delivery, not at the moment the operation ended.
    const UnitResult result{e.unit, ch.UnitPort, e.stage, e.autoProgram, e.passed, ch.LastMessage, e.serial, e.seconds};
    for (const auto& handler : resultHandlers_) handler(result);
  }
}

// A chip's time runs from its first stage report (a new chip starts with the interface set-up,
// whatever became of the one before) to its completion.
void Engine::OnStageReported(UnitIndex unit, const ProgressReport& report) {
  std::optional<std::int64_t>& started = chipStartMs_[unit.value()];
  // Worked example: a report at 1000 ms starts the clock and Completed at 4500 ms gives 3.5 s. An
  // InitInterface report restarts the clock, so a chip that never completed does not stretch the
  // next chip's time.
  if (!started || report.stage == static_cast<std::uint8_t>(ReportStage::InitInterface)) started = clock_.NowMs();
  if (report.stage != static_cast<std::uint8_t>(ReportStage::Completed)) return;
  const double seconds = static_cast<double>(clock_.NowMs() - *started) / 1000.0;
  started.reset();
  const TUnitChannel& ch = link_.channel(unit);
  // Passed only when the result equals kStatusDone; the counts are the channel's as they stand
  // now.
  const ChipCount count{unit, ch.UnitPort, report.result == kStatusDone, report.result,
                        CompletionLine(report.result), ch.OkCount, ch.NgCount, seconds};
  for (const auto& handler : chipCountHandlers_) handler(count);
}

}  // namespace ravel
