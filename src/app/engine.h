#pragma once
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_core.h"
#include "app/main_data.h"
#include "app/unit_result.h"
#include "base/clock.h"
#include "base/operator_console.h"
#include "base/serial_port.h"
#include "base/unit_index.h"
#include "job/firmware_file.h"
#include "link/unit_link.h"
#include "settings/device_config.h"

namespace ravel {

inline constexpr std::string_view kResultFileName = "ResDW.Txt";
inline constexpr std::string_view kResultFileText = "Download Success\r\n";
inline constexpr std::uint16_t kStartupReadLength = 256;
inline constexpr int kStartupUnitCount = 8;
// Longest wait for a port's queued writes at shutdown.
inline constexpr int kDrainLimitMs = 1000;

// Unit texts of the engine's own.
inline constexpr std::string_view kStoppedByOperator = "Stopped by the operator";
inline constexpr std::string_view kStoppedBySearch = "Stopped by a new device search";
inline constexpr std::string_view kStoppedByOffLine = "Stopped for off-line programming";

using UnitSet = std::bitset<kMaxUnits>;

// Where the engine hands over to the operations.
struct OperationHooks {
  std::function<void(UnitIndex)> StartDownload;
  // A unit identification found with old firmware, or the loader.
  std::function<void(UnitIndex)> StartFirmwareUpgrade;
  // Told after the engine ended a unit's operation as failed (watchdog, hang-up, new search,
  // off-line start, Stop), so the operation drops what it kept for the unit.
  std::function<void(UnitIndex)> OperationAbandoned;
};

// The log configuration (read at start-up) and the log file (written at every close).
struct LogHooks {
  std::function<void()> ReadLogConfiguration;
  std::function<void()> WriteLogFile;
};

// What the window must redraw or do beyond the console.
struct WindowNotices {
  std::function<void()> ViewsChanged;  // a project load changed the views and the page
  // Bytes of one area changed in place (a serial number, a dynamic code): the rows that hold
  // buffer indices first..last are to be drawn again, nothing else.
  std::function<void(ImageArea area, std::size_t first, std::size_t last)> RowsChanged;
  std::function<void()> CloseRequested;
  std::function<void(const PortList&)> PortListChanged;  // ComboBoxCOM's items and text
  std::function<void(bool batchMode)> BatchModeChanged;  // the seven toolbar buttons hide in batch mode
};

// The main window's state of a run.
struct WindowState {
  int UnitCount = kStartupUnitCount;
  bool SearchPending = false;
  bool BatchMode = false;
  std::filesystem::path BatchProject;
  bool AutoExit = false;
  bool UpgradeRunning = false;
  std::uint16_t ReadLength = kStartupReadLength;
  bool Timer2Enabled = false;
  bool Closed = false;
};

// Which units a command may start.
enum class UnitFilter : std::uint8_t {
  Connected,      // Download restarts busy units too
  ConnectedIdle,  // every other command
};

// The main window without widgets: start-up and shutdown, the device search, the receive
// wiring, the two timers, batch download, off-line start, Stop and unit enabling. It owns the
// job (AppCore), the ten unit channels (UnitLink), the ten ports, the port list and the
// firmware file. Every entry point runs on the owner thread and never waits: what must wait is
// deferred with Clock::after and dropped when its search or its unit has moved on.
class Engine {
 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>(UnitIndex)>;

  Engine(OperatorConsole& console, Clock& clock, const PortFactory& makePort, std::filesystem::path appDir,
         SerialDeviceTree deviceTree = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Marks an entry point: the results of operations ended inside it are delivered when the
  // outermost scope closes, so each carries the operation's last line. Commands written
  // elsewhere open one too.
  class [[nodiscard]] EntryScope {
   public:
    explicit EntryScope(Engine& engine);
    ~EntryScope();
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;

   private:
    Engine& engine_;
  };

  // The first showing of the window, without drawing; args is the command line after the
  // program name: a project path and optionally "OFF" (any case) for AutoExit.
  void FormShow(std::span<const std::string> args);
  // Lines shown first at start-up: which program folder is in use, and why it failed if so.
  std::vector<std::string> startupLines;

  // "查找并连接设备": drop every unit, list the ports again, search.
  void BitBtnFindDevClick();
  // Opens the listed ports of units 0..UnitCount-1 and asks each for its identification.
  void SearchDevices();
  // "Start Off-Line Program": hands the enabled units over to stand-alone work.
  void StartOffLineProgram1Click();
  // Ends every running operation as failed at once.
  void Stop();
  // "退出": the result file when due, then the close.
  void SpdBtnExitClick();
  // Any close: ports drained and closed, then the log file. Runs once.
  void FormClose();

  void Timer1Tick();  // every 30 ms
  void Timer2Tick();  // every 100 ms

  // Called by the operations.
  void DownloadSucceeded(UnitIndex unit);
  // An upgrade was started on the unit: Timer2 searches again once these units finished.
  void UpgradeStarted(UnitIndex unit);
  // The serial number the unit's current (or next) operation writes.
  void SerialNumberWritten(UnitIndex unit, std::uint32_t serial);
  // Ends the unit's running operation as failed with `line` as its last line; nothing when idle.
  void FailOperation(UnitIndex unit, std::string_view line);
  // Reads "Ravel300RHX.FWR" from AppDir as start-up does (memo line and message box when it
  // is missing) and hands its version to identification.
  bool ReadFirmwareFile();

  [[nodiscard]] bool UnitEnabled(UnitIndex unit) const { return enabled_[unit.value()]; }
  void SetUnitEnabled(UnitIndex unit, bool enabled) { enabled_[unit.value()] = enabled; }
  // The connected, enabled units a command starts.
  [[nodiscard]] UnitSet CommandUnits(UnitFilter filter) const;

  void SubscribeResults(UnitResultHandler handler) { resultHandlers_.push_back(std::move(handler)); }
  // Chips counted by units working stand-alone, as their completion reports arrive.
  void SubscribeChipCounts(ChipCountHandler handler) { chipCountHandlers_.push_back(std::move(handler)); }

  [[nodiscard]] AppCore& app() { return app_; }
  [[nodiscard]] UnitLink& link() { return link_; }
  [[nodiscard]] const FirmwareState& firmware() const { return *firmware_; }
  [[nodiscard]] const DeviceConfig& devices() const { return devices_; }
  [[nodiscard]] SerialPort& port(UnitIndex unit) { return *ports_[unit.value()]; }
  [[nodiscard]] const WindowState& window() const { return state_; }
  [[nodiscard]] const std::filesystem::path& appDir() const { return appDir_; }

  OperationHooks operations;
  LogHooks log;
  WindowNotices notices;

 private:
  // The operation a unit runs, for its result.
  struct RunningOperation {
    bool active = false;
    Stage stage = Stage::Idle;
    std::int64_t startMs = 0;
    std::optional<std::uint32_t> serial;
    bool autoProgram = false;
  };
  struct EndedOperation {
    UnitIndex unit;
    Stage stage;
    bool autoProgram;
    bool passed;
    double seconds;
    std::optional<std::uint32_t> serial;
  };

  void Defer(int ms, std::function<void()> fn);
  void ShowLine(std::string_view text);
  void ReportError(std::string_view text);

  // Start-up and shutdown (engine.cpp).
  void ListPorts();
  void ArrangeGauges();
  void TakeCommandLine(std::span<const std::string> args);
  [[nodiscard]] bool ResultFileDue() const;
  [[nodiscard]] bool WriteResultFile();
  void ExitWithResult();

  // Results (engine.cpp).
  void OnOperationBegun(UnitIndex unit, bool wasBusy);
  void OnOperationEnded(UnitIndex unit, bool failed);
  void NoteStartStage(UnitIndex unit);
  void DeliverResults();
  void AbandonOperation(UnitIndex unit);
  void OnStageReported(UnitIndex unit, const ProgressReport& report);

  // Search and connection (engine_search.cpp).
  void AttachPort(UnitIndex unit);
  [[nodiscard]] std::size_t ListedUnits() const;
  void ResetUnitForOpening(UnitIndex unit, std::string_view abandonLine);
  [[nodiscard]] bool OpenUnitPort(UnitIndex unit);
  void IdentifyNext(std::uint64_t search, std::size_t unit, std::size_t count);
  void RequestHangup(UnitIndex unit);
  void LogPlugOut(UnitIndex unit);
  void RemoveListedPort(const std::string& name);

  // Timers and batch (engine_timers.cpp).
  void StartBatchDownload();
  [[nodiscard]] bool UpgradesFinished() const;
  [[nodiscard]] bool BatchDownloadComplete() const;

  OperatorConsole& console_;
  Clock& clock_;
  const std::filesystem::path appDir_;
  const SerialDeviceTree deviceTree_;
  AppCore app_;
  UnitLink link_;
  std::unique_ptr<FirmwareState> firmware_;
  DeviceConfig devices_;
  WindowState state_;
  std::array<std::unique_ptr<SerialPort>, kMaxUnits> ports_;

  std::array<bool, kMaxUnits> enabled_;
  // Every search, off-line start and close moves this on; waits of an older one are dropped.
  std::uint64_t searchGeneration_ = 0;
  UnitSet upgradeStarted_;
  UnitSet batchStarted_;
  UnitSet downloadSent_;
  UnitSet downloadOk_;
  bool autoExitTried_ = false;

  std::array<RunningOperation, kMaxUnits> running_{};
  std::array<std::optional<std::uint32_t>, kMaxUnits> nextSerial_{};
  std::deque<EndedOperation> ended_;
  std::vector<UnitResultHandler> resultHandlers_;
  std::vector<ChipCountHandler> chipCountHandlers_;
  // When each stand-alone unit's current chip sent its first stage report.
  std::array<std::optional<std::int64_t>, kMaxUnits> chipStartMs_{};
  int entryDepth_ = 0;
  bool delivering_ = false;
  bool deliveryDeferred_ = false;

  // Deferred calls hold it weakly, so none runs after the engine is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravel
