/*
 * Runs one station's MQTT side on top of MqttClient: topic names, payloads, a persistent record
 * number, a bounded record queue, and retained messages. Records go from PublishRecord into
 * queue_. Flush hands them to the client while connected and moves them to inflight_ by message
 * id, and Published removes them once acknowledged. Connected re-subscribes to commands, resends
 * every retained message and flushes the queue. Disconnected only clears the connection flags.
 */
#include "line/mqtt_station.h"

#include <chrono>

#include "base/file_io.h"
#include "base/format.h"
#include "line/flat_json.h"

namespace ravel {
namespace {

constexpr std::uint64_t kMaxSmallFileBytes = 4096;
constexpr int kRecordQos = 1;
constexpr std::chrono::milliseconds kAcknowledgementWait{2000};
constexpr int kRetainedQos = 1;
constexpr int kReplyQos = 1;
// Commands are not kept for a station that is away: a late "auto" must not start a run.
constexpr int kCommandQos = 0;

}  // namespace

std::string StationTopicLevel(std::string_view station) {
  std::string level(station);
  for (char& c : level) {
    // Topic separators, wildcards and control bytes are replaced so the name stays one level:
    // "line/A#1" becomes "line_A_1".
    if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // An empty name would leave an empty topic level, so it becomes "_".
  return level.empty() ? std::string("_") : level;
}

std::string StationTopic(std::string_view station, std::string_view leaf) {
  return std::string(kMqttTopicRoot) + "/" + StationTopicLevel(station) + "/" + std::string(leaf);
}

std::string MqttRecordPayload(std::uint64_t seq, const JournalRecord& r) {
  FlatJsonWriter w;
  w.Number("seq", static_cast<std::int64_t>(seq));
  w.Add("time", r.time).Add("station", r.station).Add("unit", r.unit).Add("port", r.port);
  w.Add("operation", r.operation).Add("result", r.result).Add("message", r.message).Add("serial", r.serial);
  w.Add("checksum", r.checksum).Add("project", r.project).Add("seconds", r.seconds);
  return w.Text();
}

std::string MqttStatePayload(std::string_view station, bool online, int units) {
  FlatJsonWriter w;
  w.Add("station", station).Add("state", online ? "online" : "offline");
  if (online) w.Number("units", units);
  return w.Text();
}

MqttStation::MqttStation(MqttStationSetup setup, Dispatcher& owner, Notice notice, CommandHandler onCommand)
    : setup_(std::move(setup)), notice_(std::move(notice)), onCommand_(std::move(onCommand)) {
  address_ = Format("%s:%d", setup_.config.broker->host, static_cast<int>(setup_.config.broker->port));
  // Set before the first connect, so every connect announces the station online, with 0 units
  // until a newer state replaces it.
  retained_["state"] = MqttStatePayload(setup_.station, true, 0);
  // Read before the client starts, so the first record numbered continues from the saved number.
  LoadSequence();
  MqttClient::Events events;
  events.connected = [this](int rc, std::string_view why) { Connected(rc, why); };
  events.disconnected = [this](int rc, std::string_view why) { Disconnected(rc, why); };
  events.message = [this](const std::string& topic, const std::string& payload, bool) { Message(topic, payload); };
  events.published = [this](int mid) { Published(mid); };
  // Only the confirmation of the command subscription counts, matched by the message id Subscribe
  // stored.
  events.subscribed = [this](int mid) { listening_ = listening_ || mid == commandSubscription_; };
  client_ = std::make_unique<MqttClient>(owner, std::move(events));
  Start();
}

MqttStation::~MqttStation() {
  // A clean DISCONNECT does not trigger the will, so the station publishes its own offline state
  // before stopping.
  if (connected_) {
    (void)client_->Publish(StationTopic(setup_.station, "state"), MqttStatePayload(setup_.station, false, 0), kRetainedQos,
                           true);
    // The owner's loop has ended, so the broker's last acknowledgements are taken here.
    (void)client_->Drain(kAcknowledgementWait, [this] { return !connected_ || inflight_.empty(); });
  }
  client_->Stop();
  if (!queue_.empty() || !inflight_.empty())
    Tell(Format("MQTT: %d record(s) were not delivered to the broker; the journal keeps them.",
                static_cast<int>(queue_.size() + inflight_.size())));
}

void MqttStation::Start() {
  const MqttConfig& c = setup_.config;
  MqttClient::Options o;
  // The client id stays the same across restarts, which clean session off needs for the broker to
  // keep the session.
  o.clientId = "ravel300rx-" + StationTopicLevel(setup_.station);
  o.cleanSession = false;
  o.host = c.broker->host;
  o.port = c.broker->port;
  o.user = c.user;
  o.tlsCa = c.tlsCa;
  o.tlsCert = c.tlsCert;
  o.tlsKey = c.tlsKey;
  o.will = MqttClient::Will{StationTopic(setup_.station, "state"), MqttStatePayload(setup_.station, false, 0)};
  o.passwordFile = c.passwordFile;
  if (const auto failure = client_->Start(o)) Tell("MQTT: " + *failure + "; the station does not connect.");
}

void MqttStation::Connected(int rc, std::string_view why) {
  // Refused connects repeat at every retry. Comparing with lastTold_ keeps the same refusal from
  // being told again and again.
  if (rc != 0) {
    // Told once, not at every try.
    const std::string text = Format("MQTT: the broker at %s refused the station: %s.", address_, std::string(why));
    if (text != lastTold_) Tell(text);
    return;
  }
  connected_ = true;
  const std::size_t waiting = queue_.size();
  Tell(everConnected_ ? Format("MQTT: connected to %s again; %d record(s) waited.", address_, static_cast<int>(waiting))
                      : Format("MQTT: connected to %s as station %s.", address_, setup_.station));
  everConnected_ = true;
  (void)client_->Subscribe(StationTopic(setup_.station, "cmd"), kCommandQos, &commandSubscription_);
  // Every retained message is resent, including ones that changed while the broker was away.
  for (const auto& [leaf, payload] : retained_)
    (void)client_->Publish(StationTopic(setup_.station, leaf), payload, kRetainedQos, true);
  if (dropped_ > 0) {
    Tell(Format("MQTT: %d record(s) were dropped while the broker was away; the journal keeps them.",
                static_cast<int>(dropped_)));
    // Reset here, so the next outage announces its first drop again.
    dropped_ = 0;
  }
  Flush();
}

void MqttStation::Disconnected(int rc, std::string_view why) {
  const bool was = connected_;
  connected_ = false;
  listening_ = false;
  // An rc of 0, or a drop before any connect succeeded, is not reported.
  if (rc != 0 && was)
    Tell(Format("MQTT: the broker at %s is gone (%s); records wait until it is back.", address_, std::string(why)));
}

void MqttStation::Message(const std::string& topic, const std::string& payload) {
  // Only the station's own cmd topic reaches the handler; other topics are ignored.
  if (topic == StationTopic(setup_.station, "cmd") && onCommand_) onCommand_(payload);
}

void MqttStation::Published(int mid) { inflight_.erase(mid); }

void MqttStation::SetRetained(const std::string& leaf, std::string payload) {
  auto [it, added] = retained_.try_emplace(leaf);
  // A payload equal to the stored one is not sent again. A changed payload is stored even while
  // disconnected, and goes out at the next connect.
  if (!added && it->second == payload) return;
  it->second = std::move(payload);
  if (connected_) (void)client_->Publish(StationTopic(setup_.station, leaf), it->second, kRetainedQos, true);
}

void MqttStation::PublishRecord(const JournalRecord& record) {
  ++seq_;
  // The new number is saved before the record is queued, so a restart never gives it out again.
  SaveSequence();
  // Only queue_ is trimmed; records in flight stay. With maxQueued 3, two queued and one in
  // flight, the oldest queued record goes. When every waiting record is in flight, the new one is
  // added beyond the limit.
  if (queue_.size() + inflight_.size() >= setup_.maxQueued && !queue_.empty()) {
    // Told only at the first drop since the last connect.
    if (dropped_ == 0)
      Tell(Format("MQTT: %d records wait for the broker; the oldest are dropped from now on (the journal keeps them).",
                  static_cast<int>(setup_.maxQueued)));
    queue_.pop_front();
    ++dropped_;
  }
  queue_.push_back({seq_, MqttRecordPayload(seq_, record)});
  Flush();
}

void MqttStation::Flush() {
  while (connected_ && !queue_.empty()) {
    int mid = 0;
    // A refused publish leaves the record at the head of the queue, keeping the order for the next
    // Flush.
    if (!client_->Publish(StationTopic(setup_.station, "record"), queue_.front().payload, kRecordQos, false, &mid))
      return;  // tried again at the next connect
    // Keyed by the id the acknowledgement comes back with.
    inflight_.emplace(mid, std::move(queue_.front()));
    queue_.pop_front();
  }
}

void MqttStation::Reply(const std::string& payload) {
  (void)client_->Publish(StationTopic(setup_.station, "reply"), payload, kReplyQos, false);
}

void MqttStation::LoadSequence() {
  std::error_code ec;
  if (!std::filesystem::exists(setup_.sequenceFile, ec)) return;
  std::string why;
  const auto text = ReadSmallFile(setup_.sequenceFile, kMaxSmallFileBytes, why);
  std::string number = text.value_or(std::string());
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // At most 19 digits always fits in uint64, so stoull cannot overflow here; a longer or non-digit
  // text restarts numbering at 1.
  const bool digits = !number.empty() && number.size() < 20 && number.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    Tell(Format("MQTT: \"%s\" holds no record number (%s); records are numbered from 1 again.",
                setup_.sequenceFile.string(), text ? std::string("its text is no number") : why));
    return;
  }
  const std::uint64_t n = std::stoull(number);
  seq_ = n;
}

void MqttStation::SaveSequence() {
  AtomicFileWriter out(setup_.sequenceFile);
  const std::string text = std::to_string(seq_) + "\n";
  if (out.Open() && out.Write(text.data(), text.size()) && out.Commit()) {
    seqFailed_ = false;
    return;
  }
  // Told once per run of failures; a later successful save clears seqFailed_, so the next failure
  // is told again.
  if (!seqFailed_) Tell("MQTT: the record number cannot be kept: " + out.error());
  seqFailed_ = true;
}

void MqttStation::Tell(const std::string& text) {
  lastTold_ = text;
  if (notice_) notice_(text);
}

}  // namespace ravel
