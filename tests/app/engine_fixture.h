#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/engine.h"
#include "app/main_data.h"
#include "app/project.h"
#include "fake_clock.h"
#include "job/chip_selection.h"
#include "job/firmware_file.h"
#include "link/request_builders.h"
#include "object_file_fixture.h"
#include "recording_console.h"
#include "sim/sim_firmware.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"

namespace ravel::testing {

using namespace std::chrono_literals;
using Frame = std::vector<std::uint8_t>;

// A unit's port in engine tests: a simulated unit behind it, plus what a test needs besides:
// raw bytes from the far side, line errors, a pulled cable, and a record of what the engine
// did to the port (drains and closes go to a log shared by all ten).
class GangPort final : public SerialPort {
 public:
  GangPort(SimUnit& unit, UnitIndex index, std::vector<std::string>& calls)
      : inner_(unit, "unnamed"), index_(index), calls_(calls) {
    inner_.OnReceiveData([this](const std::uint8_t* data, std::size_t length) {
      if (onReceive_) onReceive_(data, length);
    });
    inner_.OnRequestHangup([this] {
      if (onHangup_) onHangup_();
    });
  }

  void OpenPort() override {
    try {
      inner_.OpenPort();
    } catch (const ECommsError& e) {
      if (refusalAdvice.empty()) throw;
      throw ECommsError(e.what(), refusalAdvice);
    }
    ++opens;
  }
  // What a refused open advises, as a real port explains a refusal for permission.
  std::string refusalAdvice;
  void ClosePort() override {
    if (inner_.IsOpen()) {
      if (onClose) onClose();
      Note("close");
    }
    inner_.ClosePort();
  }
  [[nodiscard]] bool IsOpen() const override { return inner_.IsOpen(); }
  [[nodiscard]] bool WriteData(const std::uint8_t* data, std::size_t length) override {
    if (!inner_.WriteData(data, length)) return false;
    written.emplace_back(data, data + length);
    return true;
  }
  bool Drain(int maxMs) override {
    Note("drain " + std::to_string(maxMs));
    return true;
  }
  [[nodiscard]] const std::string& CommName() const override { return inner_.CommName(); }
  void SetCommName(const std::string& name) override { inner_.SetCommName(name); }

  void Pump(SimTime now) { inner_.Pump(now); }
  void Deliver(const Frame& bytes) {
    if (IsOpen() && onReceive_) onReceive_(bytes.data(), bytes.size());
  }
  void RaiseLineError() {
    if (IsOpen() && onError_) onError_(0x08);
  }
  // The adapter is gone: the port's thread fails and asks for the hang-up.
  void PullCable() {
    inner_.Unit().Unplug();
    if (onHangup_) onHangup_();
  }
  // Requests written whose command (or identification tag) byte is `command`.
  [[nodiscard]] int Count(std::uint8_t command) const {
    return static_cast<int>(std::count_if(written.begin(), written.end(),
                                          [&](const Frame& f) { return f.size() > 1 && f[1] == command; }));
  }

  std::vector<Frame> written;
  int opens = 0;
  std::function<void()> onClose;  // just before an open port closes

 private:
  void Note(const std::string& what) { calls_.push_back("C" + std::to_string(index_.number()) + " " + what); }

  SimSerialPort inner_;
  UnitIndex index_;
  std::vector<std::string>& calls_;
};

inline constexpr std::uint8_t kIdentifyTag = 0xA3;
inline constexpr std::uint8_t kRunStandalone = static_cast<std::uint8_t>(Command::CmdRunStandalone);

// An engine over ten simulated units in a folder of its own. Time moves only in Run, which
// also calls the two timers as the window does.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() {
    for (std::size_t i = 0; i < kMaxUnits; ++i) configs[i].unitNumber = static_cast<std::uint8_t>(i + 1);
  }

  static std::string PortName(std::size_t unit) { return "/sim/" + std::to_string(unit + 1); }

  // ConfigSkg.ini with TOTDEV and the first `listed` units' ports.
  void WriteConfig(int unitCount, std::size_t listed) {
    std::vector<std::string> lines = {";gang", "[Connection]", "TOTDEV=" + std::to_string(unitCount)};
    for (std::size_t i = 0; i < listed; ++i) lines.push_back("DEV" + std::to_string(i + 1) + "=" + PortName(i));
    WriteFile(dir / std::string(kDeviceConfigFileName), Lines(lines));
  }
  void WriteFirmware(std::string_view version = kShippedFirmwareVersion) {
    FirmwarePackOptions options;
    options.version = std::string(version);
    const FirmwarePackResult packed = PackFirmware(Bytes(2048, 0x10), options);
    ASSERT_FALSE(packed.bytes.empty()) << packed.error;
    WriteFile(dir / std::string(kFirmwareFileName), packed.bytes);
  }
  // A project of a small RH850 job, as the window saves it.
  std::filesystem::path WriteProject(const std::string& name = "job.opj") {
    RecordingConsole quiet;
    FakeClock still;
    auto app = std::make_unique<AppCore>(quiet, still);
    app->job.ResetToStartup();
    const auto choice = FindChipChoice("R7F7016233xxx");
    EXPECT_TRUE(choice);
    BitBtnOKClick(app->job, *choice);
    ApplyChipSelection(app->job, app->Controls());
    WriteFile(dir / "app.mot", Lines({SrecLine(3, 0x0, Bytes(64, 1))}));
    EXPECT_EQ(FirstLoad(*app, dir / "app.mot"), LoadOutcome::Loaded);
    EXPECT_EQ(SaveProject(*app, dir / name), ProjectOutcome::Saved);
    return dir / name;
  }

  void Create() {
    engine.reset();
    for (std::size_t i = 0; i < kMaxUnits; ++i) units[i] = std::make_unique<SimUnit>(configs[i]);
    engine = std::make_unique<Engine>(
        console, clock,
        [this](UnitIndex u) {
          auto port = std::make_unique<GangPort>(*units[u.value()], u, calls);
          ports[u.value()] = port.get();
          return port;
        },
        dir.path(), deviceTree);
    engine->SubscribeResults([this](const UnitResult& r) { results.push_back(r); });
    engine->operations.StartDownload = [this](UnitIndex u) { downloads.push_back(u.value()); };
    engine->log.ReadLogConfiguration = [this] { calls.push_back("log configuration read"); };
    engine->log.WriteLogFile = [this] { calls.push_back("log written"); };
    engine->notices.CloseRequested = [this] { ++closeRequests; };
    engine->notices.PortListChanged = [this](const PortList& list) { portLists.push_back(list); };
  }
  void Start(const std::vector<std::string>& args = {}) {
    Create();
    engine->FormShow(args);
  }
  // Start-up and the first search, long enough for every answering unit to be found.
  void StartAndSearch(const std::vector<std::string>& args = {}) {
    Start(args);
    Run(300);
  }

  // Moves time on in 1 ms steps: deferred calls, the units, Timer1 every 30 ms and Timer2
  // every 100 ms (unless `timers` is false).
  void Run(int ms, bool timers = true) {
    for (int k = 0; k < ms; ++k) {
      clock.Advance(1);
      simNow += 1ms;
      ++elapsedMs;
      for (GangPort* p : ports) {
        if (p != nullptr) p->Pump(simNow);
      }
      if (timers && elapsedMs % 30 == 0) engine->Timer1Tick();
      if (timers && elapsedMs % 100 == 0) engine->Timer2Tick();
    }
  }

  TUnitChannel& Channel(std::size_t unit) { return engine->link().channel(UnitIndex(unit)); }
  RecordingConsole::Gauge& Gauge(std::size_t unit) { return console.gauges[unit]; }

  // A one-request operation as the operations run one: stage, BeginOperation, a start line,
  // the request; its reply ends it (passed whatever the status) and logs a closing line.
  void StartTestOperation(std::size_t unit) {
    Engine::EntryScope scope(*engine);
    UnitLink& link = engine->link();
    const UnitIndex u(unit);
    if (!handlerRegistered_) {
      handlerRegistered_ = true;
      link.handlers().Register(kTestStage, [this](UnitIndex v, std::uint8_t) {
        ++repliesHandled;
        engine->link().EndOperation(v, false);
        engine->link().LogUnitLine("Checksum done", v);
      });
    }
    link.channel(u).UnitStage = kTestStage;
    link.BeginOperation(u, 1000, false);
    link.LogUnitLine("Read Chip CheckSum......", u);
    EXPECT_TRUE(SendChipOperation(link, u, engine->app().job, clock, ChipOperation::ReadChecksum));
  }
  // A download start as the operator's command runs it, without requests.
  void BeginDownload(std::size_t unit) {
    Engine::EntryScope scope(*engine);
    Channel(unit).UnitStage = Stage::JobHeader;
    engine->link().BeginOperation(UnitIndex(unit), 100, true);
  }
  void EndOperation(std::size_t unit, bool failed) {
    Engine::EntryScope scope(*engine);
    engine->link().EndOperation(UnitIndex(unit), failed);
  }

  [[nodiscard]] int MemoCount(const std::string& part) const {
    return static_cast<int>(std::count_if(console.memo.begin(), console.memo.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  [[nodiscard]] bool MemoHas(const std::string& line) const {
    return std::find(console.memo.begin(), console.memo.end(), line) != console.memo.end();
  }

  static constexpr Stage kTestStage = Stage::ReadChecksum;

  std::array<SimUnitConfig, kMaxUnits> configs{};
  std::array<std::unique_ptr<SimUnit>, kMaxUnits> units{};
  std::array<GangPort*, kMaxUnits> ports{};
  RecordingConsole console;
  FakeClock clock;
  TempFolder dir;
  SerialDeviceTree deviceTree;  // where the ports are enumerated without ConfigSkg.ini
  std::vector<std::string> calls;
  std::vector<UnitResult> results;
  std::vector<std::size_t> downloads;
  std::vector<PortList> portLists;
  int closeRequests = 0;
  int repliesHandled = 0;
  SimTime simNow{0};
  int elapsedMs = 0;
  std::unique_ptr<Engine> engine;

 private:
  bool handlerRegistered_ = false;
};

}  // namespace ravel::testing
