/*
 * Wraps libmosquitto so that its network thread only queues events, and the owner thread runs
 * them. Start configures one client, then starts the library's loop thread, which connects and
 * reconnects on its own. Each library callback copies what it needs into a closure and hands it to
 * Post. Post adds the closure to pending_ and asks the Dispatcher to run RunPending, or wakes
 * Drain when no Dispatcher loop runs any more. Publish, Subscribe and Stop are called from the
 * owner thread.
 */
#include "line/mqtt_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <mutex>

#include "base/file_io.h"

namespace ravel {
namespace {

constexpr int kKeepAliveSeconds = 10;
constexpr unsigned kReconnectDelayMin = 1;
constexpr unsigned kReconnectDelayMax = 5;

// mosquitto_lib_init must run before any client is made; call_once makes it run a single time per
// process, however many clients start.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { (void)mosquitto_lib_init(); });
}

// An empty path becomes nullptr, so libmosquitto gets no certificate or key file rather than an
// empty file name.
const char* PathOrNull(const std::filesystem::path& p) { return p.empty() ? nullptr : p.c_str(); }

// Far above any password; keeps a wrong file from being read whole.
constexpr std::uint64_t kMaxPasswordFileBytes = 4096;

// The first line of the password file; nothing, with why, when it cannot be read.
std::optional<std::string> ReadPassword(const std::filesystem::path& file, std::string& why) {
  auto text = ReadSmallFile(file, kMaxPasswordFileBytes, why);
  // Cuts the text at the first CR or LF: "secret\r\nx" becomes "secret". With no line end,
  // find_first_of gives npos, and min keeps the whole text.
  if (text) text->resize(std::min(text->find_first_of("\r\n"), text->size()));
  return text;
}

}  // namespace

MqttClient::MqttClient(Dispatcher& owner, Events events) : owner_(owner), events_(std::move(events)) {}

MqttClient::~MqttClient() {
  // Stop disconnects and waits for the loop thread, so no callback can still reach this object
  // when the handle is destroyed.
  Stop();
  if (mosq_ != nullptr) mosquitto_destroy(mosq_);
}

std::string MqttClient::ErrorText(int rc) { return mosquitto_strerror(rc); }

std::optional<std::string> MqttClient::Start(const Options& o) {
  InitLibrary();
  // Passing this as user data is how the static callbacks below find their client again.
  mosq_ = mosquitto_new(o.clientId.c_str(), o.cleanSession, this);
  if (mosq_ == nullptr) return std::string("the MQTT client cannot be made");
  mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
  mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
  mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
  mosquitto_subscribe_callback_set(mosq_, &MqttClient::OnSubscribe);
  (void)mosquitto_reconnect_delay_set(mosq_, kReconnectDelayMin, kReconnectDelayMax, false);
  if (o.will) {
    // The will is QoS 1 and retained, so the broker publishes it if the connection drops without a
    // DISCONNECT.
    const int rc = mosquitto_will_set(mosq_, o.will->topic.c_str(), static_cast<int>(o.will->payload.size()),
                                      o.will->payload.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) return "the last will cannot be set: " + ErrorText(rc);
  }
  std::optional<std::string> password;
  if (!o.passwordFile.empty()) {
    std::string why;
    password = ReadPassword(o.passwordFile, why);
    if (!password) return "the password file \"" + o.passwordFile.string() + "\" cannot be read (" + why + ")";
  }
  if (!o.user.empty() || password) {
    // A password without a user passes a null user name, and a user without a password file passes
    // a null password.
    const int rc = mosquitto_username_pw_set(mosq_, o.user.empty() ? nullptr : o.user.c_str(),
                                             password ? password->c_str() : nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return "the user cannot be set: " + ErrorText(rc);
  }
  if (!o.tlsCa.empty()) {
    // TLS is set up only when a CA file is given. The certificate and key are optional.
    const int rc = mosquitto_tls_set(mosq_, o.tlsCa.c_str(), nullptr, PathOrNull(o.tlsCert), PathOrNull(o.tlsKey), nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return "TLS cannot be set up: " + ErrorText(rc);
  }
  // A broker that is not there yet is tried again by the loop.
  (void)mosquitto_connect_async(mosq_, o.host.c_str(), o.port, kKeepAliveSeconds);
  const int rc = mosquitto_loop_start(mosq_);
  if (rc != MOSQ_ERR_SUCCESS) return "the MQTT thread cannot be started: " + ErrorText(rc);
  // Set only once the thread runs, so Stop on a client whose Start failed does nothing.
  looping_ = true;
  return std::nullopt;
}

bool MqttClient::Publish(std::string_view topic, std::string_view payload, int qos, bool retain, int* mid) {
  if (mosq_ == nullptr) return false;
  // Copied only to get a NUL-terminated string for the C API.
  const std::string t(topic);
  const int rc = mosquitto_publish(mosq_, mid, t.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
  // With QoS above 0, libmosquitto keeps a message it could not send yet and reports
  // MOSQ_ERR_NO_CONN, so that case counts as taken.
  return rc == MOSQ_ERR_SUCCESS || (qos > 0 && rc == MOSQ_ERR_NO_CONN);
}

int MqttClient::Subscribe(std::string_view pattern, int qos, int* mid) {
  if (mosq_ == nullptr) return MOSQ_ERR_INVAL;
  const std::string p(pattern);
  return mosquitto_subscribe(mosq_, mid, p.c_str(), qos);
}

void MqttClient::Stop() {
  if (!looping_) return;
  looping_ = false;
  (void)mosquitto_disconnect(mosq_);
  (void)mosquitto_loop_stop(mosq_, false);
}

// Runs on the libmosquitto thread. The weak_ptr lets a task the Dispatcher runs after this client
// is gone do nothing.
void MqttClient::Post(std::function<void(MqttClient&)> fn) {
  {
    const std::lock_guard lock(pendingMutex_);
    pending_.push_back(std::move(fn));
  }
  // Wakes Drain, which waits on this condition when the Dispatcher no longer runs posted tasks.
  pendingReady_.notify_all();
  owner_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) RunPending();
  });
}

void MqttClient::RunPending() {
  // Takes one event at a time and drops the lock while it runs, so a handler can Publish and the
  // network thread can keep posting. A later Dispatcher task may find the queue already empty and
  // return at once.
  for (;;) {
    std::function<void(MqttClient&)> fn;
    {
      const std::lock_guard lock(pendingMutex_);
      if (pending_.empty()) return;
      fn = std::move(pending_.front());
      pending_.pop_front();
    }
    fn(*this);
  }
}

bool MqttClient::Drain(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    {
      std::unique_lock lock(pendingMutex_);
      // At the deadline with nothing pending, the answer is whatever done says then. With a limit
      // of 2000 ms, a done that never holds makes Drain return false after about 2 s.
      if (!pendingReady_.wait_until(lock, deadline, [this] { return !pending_.empty(); })) return done();
    }
    RunPending();
  }
  return true;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
  // The text is made on the network thread, so the closure carries only copies.
  const std::string why = mosquitto_connack_string(rc);
  static_cast<MqttClient*>(self)->Post([rc, why](MqttClient& c) {
    if (c.events_.connected) c.events_.connected(rc, why);
  });
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int rc) {
  // An rc of 0 means Stop asked for the disconnect; anything else is a lost connection.
  const std::string why = rc == MOSQ_ERR_SUCCESS ? "disconnected" : "the connection was lost";
  static_cast<MqttClient*>(self)->Post([rc, why](MqttClient& c) {
    if (c.events_.disconnected) c.events_.disconnected(rc, why);
  });
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  std::string topic = m->topic != nullptr ? m->topic : "";
  // A null payload becomes an empty string. Topic and payload are copied because the library's
  // message does not outlive this callback.
  std::string payload(static_cast<const char*>(m->payload), m->payload == nullptr ? 0 : static_cast<std::size_t>(m->payloadlen));
  const bool retained = m->retain;
  static_cast<MqttClient*>(self)->Post([topic = std::move(topic), payload = std::move(payload), retained](MqttClient& c) {
    if (c.events_.message) c.events_.message(topic, payload, retained);
  });
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
  static_cast<MqttClient*>(self)->Post([mid](MqttClient& c) {
    if (c.events_.published) c.events_.published(mid);
  });
}

void MqttClient::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  static_cast<MqttClient*>(self)->Post([mid](MqttClient& c) {
    if (c.events_.subscribed) c.events_.subscribed(mid);
  });
}

}  // namespace ravel
