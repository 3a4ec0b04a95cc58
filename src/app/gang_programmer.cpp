/*
 * Builds the program's parts and wires them together. The engine is made over a spooling console,
 * so its lines pass through the memo spool; the unit operations and commands are then built over
 * the engine's link, job and firmware state, and the engine's hooks are filled with calls into
 * them. GangProgrammer also acts as the operations' host: it passes download success and upgrade
 * start to the engine, and asks for the views to be redrawn after each read-back.
 */
#include "app/gang_programmer.h"

#include "app/main_data.h"
#include "base/message_line.h"
#include "settings/log_file.h"

namespace ravel {

GangProgrammer::GangProgrammer(OperatorConsole& console, Clock& clock, const Engine::PortFactory& makePort,
                               std::filesystem::path appDir, SerialDeviceTree deviceTree)
    : console_(console), clock_(clock), appDir_(std::move(appDir)), spooling_(console, spool_, clock) {
  // appDir_ is used here because the appDir parameter has already been moved from.
  engine_ = std::make_unique<Engine>(spooling_, clock, makePort, appDir_, std::move(deviceTree));
  Engine& e = *engine_;
  OperationHost& host = *this;
  // ops_ is built after the engine because it takes the engine's link and firmware, and commands_
  // is built after ops_ because it takes *ops_.
  ops_ = std::make_unique<UnitOperations>(e.link(), e.app().job, clock, host, e.firmware());
  commands_ = std::make_unique<Commands>(e.app(), e.link(), *ops_, e.firmware(),
                                         [&e](UnitIndex u) { return e.UnitEnabled(u); });
  commands_->SerialNumberWritten = [&e](UnitIndex u, std::uint32_t serial) { e.SerialNumberWritten(u, serial); };
  commands_->MainBytesChanged = [&e](std::size_t first, std::size_t last) {
    if (e.notices.RowsChanged) e.notices.RowsChanged(ImageArea::Main, first, last);
  };
  e.operations.StartDownload = [this](UnitIndex u) { ops_->StartDownload(u); };
  e.operations.StartFirmwareUpgrade = [this](UnitIndex u) { UpgradeFoundUnit(u); };
  e.operations.OperationAbandoned = [this](UnitIndex u) { ops_->SetUnitSerialNumber(u, std::nullopt); };
  e.log.ReadLogConfiguration = [this] { ReadLogConfiguration(); };
  e.log.WriteLogFile = [this] { WriteLog(); };
}

GangProgrammer::~GangProgrammer() {
  // Closes before the members are destroyed (commands_, ops_, then engine_); FormClose runs only
  // once, so an earlier close is not repeated.
  if (engine_) engine_->FormClose();
}

bool GangProgrammer::ImageFree() {
  if (!ImageInUse(engine_->link())) return true;
  (void)spooling_.ShowMessageBox(MessageKind::Information, kImageInUseText, MessageButtons::Ok);
  return false;
}

void GangProgrammer::ReadLogConfiguration() {
  // The spool opens first, so a log left by a run that did not close is kept before anything
  // of this run is written.
  if (const auto note = OpenMemoSpool(appDir_, clock_, spool_)) ShowMessageLine(spooling_, clock_, *note);
  if (const auto note = LoadLogConfig(appDir_, logConfig_)) ShowMessageLine(spooling_, clock_, *note);
}

void GangProgrammer::WriteLog() {
  const LogWriteResult written = WriteLogFile(appDir_, logConfig_, spool_, clock_);
  // Only a failed write that carries a message shows a box, through console_ rather than
  // spooling_, so it stays a box even under Unattended.
  if (written.status != LogWriteStatus::Failed || written.message.empty()) return;
  (void)console_.ShowMessageBox(MessageKind::Error, written.message, MessageButtons::Ok);
}

void GangProgrammer::UpgradeFoundUnit(UnitIndex unit) {
  if (!engine_->firmware().FirmwareLoaded) return;
  // A second upgrade request in one run drops the unit instead of upgrading it again.
  if (autoUpgraded_[unit.value()]) {
    TUnitChannel& ch = engine_->link().channel(unit);
    ch.UnitConnected = false;
    engine_->link().LogUnitLine("Firmware still older than the firmware file after its upgrade: the unit is not used.",
                                unit);
    return;
  }
  // The unit is marked before the upgrade starts, so a later identification that still finds old
  // firmware takes the branch above.
  autoUpgraded_[unit.value()] = true;
  engine_->link().channel(unit).RxLength = 0;
  ops_->StartFirmwareUpgrade(unit);
}

void GangProgrammer::MainFlashReadBack() {
  RefreshMainAfterRead(engine_->app());
  if (engine_->notices.ViewsChanged) engine_->notices.ViewsChanged();
}

void GangProgrammer::ExtFlashReadBack() {
  AppCore& app = engine_->app();
  // Checksums and the view are filled only when the chip has external flash; the redraw happens
  // either way.
  if (app.job.chip.ExtFlashUnits != 0) {
    ShowExtFlashChecksums(app);
    FillExtView(app);
  }
  if (engine_->notices.ViewsChanged) engine_->notices.ViewsChanged();
}

void GangProgrammer::DataFlashReadBack() {
  AppCore& app = engine_->app();
  if (app.job.chip.DataFlashKB != 0) {
    ShowDataFlashChecksums(app);
    FillDataFlashView(app);
  }
  if (engine_->notices.ViewsChanged) engine_->notices.ViewsChanged();
}

void GangProgrammer::DownloadSucceeded(UnitIndex unit) { engine_->DownloadSucceeded(unit); }
void GangProgrammer::FirmwareUpgradeStarted(UnitIndex unit) { engine_->UpgradeStarted(unit); }
// Nothing is done when an upgrade ends; Timer2 follows UpgradePending on the channel instead.
void GangProgrammer::FirmwareUpgradeEnded(UnitIndex, bool) {}
std::filesystem::path GangProgrammer::ProgramFolder() const { return appDir_; }

}  // namespace ravel
