/*
 * Runs the engine's two periodic ticks, the batch download, off-line start and Stop. Timer1Tick
 * counts down each busy unit's watchdog, fails the operation when it runs out, and tries the auto
 * exit once the batch is complete. Timer2Tick, while enabled, runs a pending search, starts the
 * batch download once enough units are found, or schedules a new device search after every started
 * upgrade has ended. Deferred work records the searchGeneration_ it was set under and does nothing
 * if a later search, off-line start or close has moved it on.
 */
#include <system_error>

#include "app/engine.h"
#include "app/project.h"
#include "base/format.h"
#include "link/request_builders.h"

namespace ravel {
namespace {

constexpr std::string_view kTimeoutText = "命令执行操作超时！";
constexpr std::string_view kOffLineText = "Start Off-Line Programming......";
// Upgraded units restart with the new firmware before they are searched again.
constexpr int kUpgradeRestartMs = 500;
// The ports settle before the stand-alone request.
constexpr int kOffLineSettleMs = 50;

}  // namespace

void Engine::Timer1Tick() {
  // The closed check comes before the scope is opened, so a tick after the close starts and
  // delivers nothing.
  if (state_.Closed) return;
  EntryScope scope(*this);
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex u(i);
    TUnitChannel& ch = link_.channel(u);
    if (!ch.UnitBusy) continue;
    // A timed gauge moves one step per tick, that is one step every 30 ms.
    if (ch.TimedProgress) link_.SetGaugePosition(u, ch.gauge.position + 1);
    // The watchdog counts ticks: one set to 100 reaches zero on the 100th tick, about 3 s later,
    // and the operation fails then.
    if (ch.Watchdog > 0) --ch.Watchdog;
    if (ch.Watchdog <= 0) FailOperation(u, kTimeoutText);
  }
  // autoExitTried_ makes the exit attempt happen once, even if ExitWithResult does not end the
  // run.
  if (state_.AutoExit && !autoExitTried_ && BatchDownloadComplete()) {
    autoExitTried_ = true;
    ExitWithResult();
  }
}

// Every unit the batch started has reported its download; a unit downloaded twice counts once.
bool Engine::BatchDownloadComplete() const { return batchStarted_.any() && (batchStarted_ & ~downloadOk_).none(); }

void Engine::Timer2Tick() {
  if (!state_.Timer2Enabled || state_.Closed) return;
  EntryScope scope(*this);
  if (state_.SearchPending) {
    state_.SearchPending = false;
    SearchDevices();
  }
  // Timer2 stops polling once enough units are found, so the batch download starts only once per
  // enabling.
  if (link_.FoundCount >= state_.UnitCount) {
    state_.Timer2Enabled = false;
    if (state_.BatchMode) StartBatchDownload();
  } else if (state_.UpgradeRunning && UpgradesFinished()) {
    state_.UpgradeRunning = false;
    upgradeStarted_.reset();
    // The 500 ms wait lets upgraded units restart; a newer search in the meantime, or Timer2 being
    // disabled, drops the new search.
    const std::uint64_t search = searchGeneration_;
    Defer(kUpgradeRestartMs, [this, search] {
      if (search == searchGeneration_ && state_.Timer2Enabled) BitBtnFindDevClick();
    });
  }
}

// Only the units whose upgrade was started are waited for.
bool Engine::UpgradesFinished() const {
  // Units at UnitCount and beyond are not waited for.
  for (std::size_t i = 0; i < kMaxUnits && static_cast<int>(i) < state_.UnitCount; ++i) {
    if (upgradeStarted_[i] && link_.channel(UnitIndex(i)).UpgradePending) return false;
  }
  return true;
}

void Engine::StartBatchDownload() {
  const std::filesystem::path& project = state_.BatchProject;
  std::error_code ec;
  // The error_code overload does not throw, so an unreadable path is reported as not found.
  if (!std::filesystem::exists(project, ec)) {
    const std::string text = Format("File of %s is not found!", project.string());
    ShowLine(text);
    (void)console_.ShowMessageBox(MessageKind::Warning, text, MessageButtons::Ok);
    return;
  }
  const ProjectOutcome outcome = LoadProject(app_, project, true);
  if (notices.ViewsChanged) notices.ViewsChanged();
  if (outcome != ProjectOutcome::Loaded) {
    ShowLine(Format("Project of \"%s\" was not loaded: nothing is downloaded!", project.string()));
    return;
  }
  for (std::size_t i = 0; i < kMaxUnits && static_cast<int>(i) < state_.UnitCount; ++i) {
    if (!enabled_[i]) continue;
    const UnitIndex u(i);
    link_.channel(u).RxLength = 0;
    batchStarted_.set(i);
    // downloadOk_ is cleared so BatchDownloadComplete waits for this run's own success on the
    // unit.
    downloadSent_.set(i);
    downloadOk_.reset(i);
    if (operations.StartDownload) operations.StartDownload(u);
  }
}

void Engine::StartOffLineProgram1Click() {
  EntryScope scope(*this);
  ShowLine(kOffLineText);
  // The new generation drops every identification query an earlier search still has pending.
  const std::uint64_t search = ++searchGeneration_;
  const std::size_t count = ListedUnits();
  UnitSet opened;
  for (std::size_t i = 0; i < count; ++i) {
    if (!enabled_[i]) continue;
    const UnitIndex u(i);
    ResetUnitForOpening(u, kStoppedByOffLine);
    // Only units whose port opened are sent the stand-alone request after the settle.
    opened[i] = OpenUnitPort(u);
  }
  if (opened.none()) return;
  Defer(kOffLineSettleMs, [this, search, opened] {
    if (search != searchGeneration_) return;
    for (std::size_t i = 0; i < kMaxUnits; ++i) {
      if (opened[i]) (void)SendRunStandalone(link_, UnitIndex(i));
    }
  });
}

void Engine::Stop() {
  EntryScope scope(*this);
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex u(i);
    // AutoChain is cleared on every unit, idle ones too; FailOperation leaves idle units alone.
    link_.channel(u).AutoChain = false;
    FailOperation(u, kStoppedByOperator);
  }
}

}  // namespace ravel
