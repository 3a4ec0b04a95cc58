#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/dispatcher.h"

struct mosquitto;
struct mosquitto_message;

namespace ravel {

// A connection to an MQTT broker through libmosquitto, whose own thread keeps it up and
// reconnects after a loss (every 1..5 s). Its events run on the owner thread through the
// Dispatcher, in order; nothing else crosses threads. Calls are made on the owner thread.
class MqttClient {
 public:
  struct Will {
    std::string topic;
    std::string payload;
  };
  struct Options {
    std::string clientId;
    // False: the broker keeps the session (subscriptions, unacknowledged QoS 1 messages)
    // across a reconnect and across the broker's restart when it persists.
    bool cleanSession = true;
    std::string host;
    int port = 1883;
    std::string user;
    std::filesystem::path passwordFile;  // its first line is the password; never a password itself
    std::filesystem::path tlsCa;  // TLS when set
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    std::optional<Will> will;  // QoS 1, retained
  };
  struct Events {
    std::function<void(int rc, std::string_view why)> connected;  // rc 0: accepted
    std::function<void(int rc, std::string_view why)> disconnected;  // rc 0: we asked for it
    std::function<void(std::string topic, std::string payload, bool retained)> message;
    std::function<void(int mid)> published;  // a QoS 1 message was acknowledged
    std::function<void(int mid)> subscribed;  // the broker confirmed a subscription
  };

  MqttClient(Dispatcher& owner, Events events);
  ~MqttClient();
  MqttClient(const MqttClient&) = delete;
  MqttClient& operator=(const MqttClient&) = delete;

  // Starts connecting in the background; why it cannot, or nothing.
  [[nodiscard]] std::optional<std::string> Start(const Options& options);
  // True when the client took the message: sent, or with QoS 1 kept to be sent once the
  // connection is back (libmosquitto says "no connection" then, yet keeps it). `mid` gets
  // the message id.
  [[nodiscard]] bool Publish(std::string_view topic, std::string_view payload, int qos, bool retain, int* mid = nullptr);
  // libmosquitto's result (0: sent); `mid` gets the id the confirmation comes with.
  [[nodiscard]] int Subscribe(std::string_view pattern, int qos, int* mid = nullptr);
  // Runs the client's events on the calling (owner) thread as they come, for at most `limit`,
  // until `done` holds; for the end, when no loop runs the Dispatcher any more. True when it held.
  bool Drain(std::chrono::milliseconds limit, const std::function<bool()>& done);
  // Sends what is queued, then DISCONNECT, and stops the thread.
  void Stop();

  [[nodiscard]] static std::string ErrorText(int rc);

 private:
  static void OnConnect(mosquitto* m, void* self, int rc);
  static void OnDisconnect(mosquitto* m, void* self, int rc);
  static void OnMessage(mosquitto* m, void* self, const mosquitto_message* message);
  static void OnPublish(mosquitto* m, void* self, int mid);
  static void OnSubscribe(mosquitto* m, void* self, int mid, int count, const int* granted);
  void Post(std::function<void(MqttClient&)> fn);
  void RunPending();

  Dispatcher& owner_;
  Events events_;
  mosquitto* mosq_ = nullptr;
  bool looping_ = false;
  // Events wait here in order; the Dispatcher is asked to run them, or Drain runs them itself.
  std::mutex pendingMutex_;
  std::condition_variable pendingReady_;
  std::deque<std::function<void(MqttClient&)>> pending_;
  // Work posted before the client went away finds it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravel
