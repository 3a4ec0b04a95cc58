#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/dispatcher.h"
#include "line/journal.h"
#include "line/line_config.h"
#include "line/mqtt_client.h"

namespace ravel {

inline constexpr std::string_view kMqttTopicRoot = "ravel300rx";
inline constexpr std::string_view kSequenceFileName = "RavelLine.seq";
// Records kept while the broker is away; past it the oldest go (the journal keeps them).
inline constexpr std::size_t kMaxQueuedRecords = 10000;

// The station's name as one topic level: '/', '+', '#' and control characters become '_'.
[[nodiscard]] std::string StationTopicLevel(std::string_view station);
// "ravel300rx/STATION/leaf".
[[nodiscard]] std::string StationTopic(std::string_view station, std::string_view leaf);

// A journal record as the record topic carries it, with its sequence number.
[[nodiscard]] std::string MqttRecordPayload(std::uint64_t seq, const JournalRecord& record);
// The station's state message: {"station":"S","state":"online"} or "offline".
[[nodiscard]] std::string MqttStatePayload(std::string_view station, bool online, int units);

struct MqttStationSetup {
  std::string station;
  MqttConfig config;  // config.broker is set
  std::filesystem::path sequenceFile;
  std::size_t maxQueued = kMaxQueuedRecords;
};

// A station on an MQTT broker. It keeps its retained messages (state, units, job) and sends
// each again on every connect; numbers every journal record, keeps the records in order while
// the broker is away and publishes them with QoS 1 once it is back; answers on its reply
// topic. The session is persistent (client id "ravel300rx-STATION", clean session off), so a
// record the broker had not acknowledged is sent again after a reconnect; commands are
// subscribed with QoS 0, so none queued while the station was away runs late. A last will
// marks the station offline when its connection drops; a station that ends says so itself.
// Record numbers go on from the last one given out, kept in the sequence file (written
// atomically, so a crash never loses it), so they never repeat after a restart and a gap
// always means records that were lost. Everything runs on the owner thread.
class MqttStation {
 public:
  using Notice = std::function<void(std::string_view text)>;
  using CommandHandler = std::function<void(std::string_view payload)>;

  MqttStation(MqttStationSetup setup, Dispatcher& owner, Notice notice, CommandHandler onCommand);
  ~MqttStation();
  MqttStation(const MqttStation&) = delete;
  MqttStation& operator=(const MqttStation&) = delete;

  // The retained message of the topic's leaf ("state", "unit/3", "job"), sent when it
  // changed and the broker is there.
  void SetRetained(const std::string& leaf, std::string payload);
  void PublishRecord(const JournalRecord& record);
  void Reply(const std::string& payload);

  [[nodiscard]] bool connected() const { return connected_; }
  // Connected, and the broker confirmed the command subscription: a command sent now arrives.
  [[nodiscard]] bool listening() const { return connected_ && listening_; }
  [[nodiscard]] std::size_t queued() const { return queue_.size() + inflight_.size(); }

 private:
  struct Queued {
    std::uint64_t seq;
    std::string payload;
  };

  void Start();
  void Connected(int rc, std::string_view why);
  void Disconnected(int rc, std::string_view why);
  void Message(const std::string& topic, const std::string& payload);
  void Published(int mid);
  void Flush();
  void LoadSequence();
  void SaveSequence();
  void Tell(const std::string& text);

  MqttStationSetup setup_;
  Notice notice_;
  CommandHandler onCommand_;
  std::string address_;  // "HOST:PORT"
  std::map<std::string, std::string> retained_;
  std::deque<Queued> queue_;             // not yet handed to the client
  std::map<int, Queued> inflight_;       // handed, not yet acknowledged, by message id
  std::uint64_t seq_ = 0;
  bool seqFailed_ = false;
  std::size_t dropped_ = 0;
  bool connected_ = false;
  bool listening_ = false;
  int commandSubscription_ = -1;  // the message id the confirmation comes with
  bool everConnected_ = false;
  std::string lastTold_;
  std::unique_ptr<MqttClient> client_;
};

}  // namespace ravel
