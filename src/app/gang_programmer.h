#pragma once
#include <array>
#include <filesystem>
#include <memory>

#include "app/commands.h"
#include "app/engine.h"
#include "base/clock.h"
#include "base/operator_console.h"
#include "ops/unit_operations.h"
#include "settings/log_config.h"
#include "settings/memo_spool.h"
#include "settings/spooling_console.h"

namespace ravel {

// The whole program without widgets: the engine (start-up, search, timers, batch, off-line),
// the operations of every unit and the operator's commands, wired together, with every memo
// line spooled for the log. The window and `ravel300rx-cli run` each own one.
class GangProgrammer final : private OperationHost {
 public:
  GangProgrammer(OperatorConsole& console, Clock& clock, const Engine::PortFactory& makePort,
                 std::filesystem::path appDir, SerialDeviceTree deviceTree = {});
  ~GangProgrammer() override;
  GangProgrammer(const GangProgrammer&) = delete;
  GangProgrammer& operator=(const GangProgrammer&) = delete;

  [[nodiscard]] Engine& engine() { return *engine_; }
  [[nodiscard]] UnitOperations& operations() { return *ops_; }
  [[nodiscard]] Commands& commands() { return *commands_; }
  [[nodiscard]] LogConfig& logConfig() { return logConfig_; }

  // Loads into the image buffers (object files, projects, dynamic codes) must not change the
  // image under a unit that downloads, programs or verifies from it: false, with the message
  // box saying so, while one does.
  [[nodiscard]] bool ImageFree();

  // Runs a command as an entry point of the engine, so its units' results carry their lines.
  template <class Command>
  CommandResult Run(Command command) {
    const Engine::EntryScope scope(*engine_);
    return command(*commands_);
  }

  // Runs fn with every message box shown as a memo line instead (answered OK): commands from
  // the line come with nobody at the station to close a box.
  template <class Fn>
  auto Unattended(Fn fn) {
    struct Restore {
      SpoolingConsole& console;
      ~Restore() { console.SetBoxesAsLines(false); }
    } restore{spooling_};
    spooling_.SetBoxesAsLines(true);
    return fn();
  }

 private:
  void MainFlashReadBack() override;
  void ExtFlashReadBack() override;
  void DataFlashReadBack() override;
  void DownloadSucceeded(UnitIndex unit) override;
  void FirmwareUpgradeStarted(UnitIndex unit) override;
  void FirmwareUpgradeEnded(UnitIndex unit, bool passed) override;
  [[nodiscard]] std::filesystem::path ProgramFolder() const override;

  // Identification found old firmware (or the loader) on a unit.
  void UpgradeFoundUnit(UnitIndex unit);
  void ReadLogConfiguration();
  void WriteLog();

  OperatorConsole& console_;
  Clock& clock_;
  std::filesystem::path appDir_;
  MemoSpool spool_;
  SpoolingConsole spooling_;
  LogConfig logConfig_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<UnitOperations> ops_;
  std::unique_ptr<Commands> commands_;
  // A unit is upgraded on its own at most once a run, so one that keeps an old version
  // after its upgrade is refused instead of upgraded again and again.
  std::array<bool, kMaxUnits> autoUpgraded_{};
};

}  // namespace ravel
