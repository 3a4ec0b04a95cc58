#pragma once
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/gang_programmer.h"
#include "base/dispatcher.h"
#include "line/journal.h"
#include "line/line_config.h"
#include "line/mqtt_station.h"

namespace ravel {

// How often the units' and the job's retained messages are looked at: each unit's message
// changes at most this often.
inline constexpr int kStationLookMs = 250;

// The program as a station of the line: the MQTT station fed from the engine. Every
// kStationLookMs it publishes what changed of the station's state, each unit's state and
// progress and the job; each journal record goes out as it is made; commands are run as the
// window's buttons run them, on the owner thread, and answered. Message boxes a command would
// show become memo lines: nobody stands at the station to close them.
class LineStation {
 public:
  LineStation(GangProgrammer& gang, const LineConfig& config, const std::filesystem::path& appDir, Dispatcher& owner,
              std::size_t maxQueued = kMaxQueuedRecords);
  ~LineStation();
  LineStation(const LineStation&) = delete;
  LineStation& operator=(const LineStation&) = delete;

  void Take(const JournalRecord& record) { mqtt_.PublishRecord(record); }
  // The last result of each unit, for its retained message.
  void Take(const UnitResult& result);
  void Take(const ChipCount& count);

  [[nodiscard]] MqttStation& mqtt() { return mqtt_; }

 private:
  struct LastResult {
    std::string result;
    std::string message;
  };

  void Look();
  void RunCommand(std::string_view payload);
  [[nodiscard]] std::string Execute(const std::string& name, const std::vector<std::string>& args, bool& ok);
  [[nodiscard]] std::string UnitPayload(UnitIndex unit) const;
  [[nodiscard]] std::string JobPayload() const;

  GangProgrammer& gang_;
  bool commandsOn_;
  std::array<LastResult, kMaxUnits> last_{};
  MqttStation mqtt_;
  std::string station_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravel
