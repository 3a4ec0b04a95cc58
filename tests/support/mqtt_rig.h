#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "line/flat_json.h"
#include "temp_folder.h"

namespace ravel::testing {

using namespace std::chrono_literals;

// A port nobody listens on just now.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Debian's mosquitto on a free port of 127.0.0.1, with persistence in a folder of its own, so
// a restart keeps retained messages and persistent sessions. Stopped at the end. `extra` adds
// lines to its configuration.
class Broker {
 public:
  explicit Broker(const std::string& extra = {}) : port_(FreePort()) {
    std::ofstream(dir_ / "mosquitto.conf") << "listener " << port_ << " 127.0.0.1\n"
                                           << "allow_anonymous true\n"
                                           << "persistence true\n"
                                           << "persistence_location " << dir_.path().string() << "/\n"
                                           << "user root\n"
                                           << "log_dest file " << (dir_ / "mosquitto.log").string() << "\n"
                                           << extra;
    Start();
  }
  ~Broker() { Stop(); }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  void Start() {
    const std::string exe = std::filesystem::exists("/usr/sbin/mosquitto") ? "/usr/sbin/mosquitto" : "mosquitto";
    const std::string conf = (dir_ / "mosquitto.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp(exe.c_str(), exe.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!Accepts(port_)) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("mosquitto did not start");
      std::this_thread::sleep_for(20ms);
    }
  }
  // As a broker that is shut down: it saves what it persists first.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  TempFolder dir_;
  int port_;
  pid_t pid_ = -1;
};

// What a subscriber received, in order.
struct Received {
  std::string topic;
  std::string payload;
  bool retained = false;
};

// A line's dashboard: libmosquitto directly, its messages kept for the test to look at.
class Subscriber {
 public:
  // cleanSession false: the broker keeps the session while this one is away.
  Subscriber(int port, const std::string& pattern, bool cleanSession = true, const std::string& id = "test-subscriber")
      : pattern_(pattern) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(id.c_str(), cleanSession, this);
    mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->pattern_.c_str(), 1);
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      auto* s = static_cast<Subscriber*>(self);
      const std::lock_guard lock(s->mutex_);
      ++s->subscribed_;
      s->changed_.notify_all();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* s = static_cast<Subscriber*>(self);
      const std::lock_guard lock(s->mutex_);
      s->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen), m->retain});
      s->changed_.notify_all();
    });
    mosquitto_publish_callback_set(mosq_, [](mosquitto*, void* self, int) {
      auto* s = static_cast<Subscriber*>(self);
      const std::lock_guard lock(s->mutex_);
      ++s->acknowledged_;
      s->changed_.notify_all();
    });
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 10) != MOSQ_ERR_SUCCESS) throw std::runtime_error("connect");
    mosquitto_loop_start(mosq_);
    Wait([&] { return subscribed_ > 0; });
  }
  ~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }

  // Returns once the broker has handled everything this subscriber sent before, its
  // acknowledgements included: it answered a message sent after them.
  bool Sync() {
    int before = 0;
    {
      const std::lock_guard lock(mutex_);
      before = acknowledged_;
    }
    Publish("test/sync", "sync");
    return Wait([&] { return acknowledged_ > before; });
  }

  // Waits until `count` messages on `topic` came.
  bool WaitCount(const std::string& topic, std::size_t count, std::chrono::milliseconds limit = 30s) {
    return Wait(
        [&] {
          return static_cast<std::size_t>(std::count_if(messages_.begin(), messages_.end(),
                                                        [&](const Received& r) { return r.topic == topic; })) >= count;
        },
        limit);
  }

  // Waits until `count` messages came, on any topic.
  bool WaitTotal(std::size_t count, std::chrono::milliseconds limit = 30s) {
    return Wait([&] { return messages_.size() >= count; }, limit);
  }

  // Waits, with a generous limit, until `done` holds; `done` runs under the lock of the
  // messages, so it reads them directly, never through Messages() or On().
  bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, done);
  }
  // The first message on `topic` whose payload holds `text`, waiting for it.
  std::optional<Received> WaitFor(const std::string& topic, const std::string& text = {},
                                  std::chrono::milliseconds limit = 30s) {
    std::optional<Received> hit;
    (void)Wait(
        [&] {
          for (const Received& r : messages_)
            if (r.topic == topic && r.payload.find(text) != std::string::npos) hit = r;
          return hit.has_value();
        },
        limit);
    return hit;
  }
  [[nodiscard]] std::vector<Received> Messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }
  [[nodiscard]] std::vector<Received> On(const std::string& topic) {
    std::vector<Received> out;
    for (const Received& r : Messages())
      if (r.topic == topic) out.push_back(r);
    return out;
  }
  void Forget() {
    const std::lock_guard lock(mutex_);
    messages_.clear();
  }
  [[nodiscard]] std::size_t Count() {
    const std::lock_guard lock(mutex_);
    return messages_.size();
  }

 private:
  std::string pattern_;
  mosquitto* mosq_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> messages_;
  int subscribed_ = 0;
  int acknowledged_ = 0;
};

// A member of a flat JSON payload, "" when absent.
inline std::string Member(const std::string& payload, const std::string& name) {
  const FlatJsonParse p = ParseFlatJson(payload);
  const JsonMember* m = p.Find(name);
  return m ? m->text : std::string();
}

}  // namespace ravel::testing
