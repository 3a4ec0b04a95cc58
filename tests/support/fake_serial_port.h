#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatcher.h"
#include "base/serial_port.h"

namespace ravel::testing {

// An in-process port for tests above the link. What the program writes is recorded (and handed
// to onWrite, the far side); what the test sends as the far side reaches the handlers through
// the dispatcher, later, as from a real port. Events queued before a ClosePort are dropped, as
// the real port drops them. Use it from the owner thread only.
class FakeSerialPort : public SerialPort {
 public:
  explicit FakeSerialPort(Dispatcher& owner) : owner_(owner), link_(std::make_shared<Link>()) { link_->port = this; }
  ~FakeSerialPort() override { link_->port = nullptr; }
  FakeSerialPort(const FakeSerialPort&) = delete;
  FakeSerialPort& operator=(const FakeSerialPort&) = delete;

  // When set, OpenPort raises ECommsError with this text and stays closed.
  std::optional<std::string> openFailure;
  // Every accepted WriteData block, in order.
  std::vector<std::vector<std::uint8_t>> written;
  // Called synchronously for every accepted block (e.g. a simulated unit that answers with Send).
  std::function<void(const std::uint8_t* data, std::size_t length)> onWrite;
  int openCount = 0;
  int closeCount = 0;

  void OpenPort() override {
    if (open_) throw ECommsError("This serial port already opened");
    if (openFailure) throw ECommsError(*openFailure);
    open_ = true;
    hungUp_ = false;
    ++link_->generation;
    ++openCount;
    Post([](FakeSerialPort& p) {
      if (p.onSendEmpty_) p.onSendEmpty_();
    });
  }
  void ClosePort() override {
    if (!open_) return;
    open_ = false;
    ++link_->generation;
    ++closeCount;
  }
  [[nodiscard]] bool IsOpen() const override { return open_; }
  [[nodiscard]] bool WriteData(const std::uint8_t* data, std::size_t length) override {
    if (!open_ || hungUp_ || length == 0 || data == nullptr) return false;
    written.emplace_back(data, data + length);
    if (onWrite) onWrite(data, length);
    Post([](FakeSerialPort& p) {
      if (p.onSendEmpty_) p.onSendEmpty_();
    });
    return true;
  }
  // Writes leave at once.
  bool Drain(int) override { return true; }
  [[nodiscard]] const std::string& CommName() const override { return name_; }
  void SetCommName(const std::string& name) override { name_ = name; }

  // Everything written so far, as one byte string.
  [[nodiscard]] std::vector<std::uint8_t> WrittenBytes() const {
    std::vector<std::uint8_t> all;
    for (const auto& b : written) all.insert(all.end(), b.begin(), b.end());
    return all;
  }

  // The far side: each call is one received block (ignored while closed).
  void Send(std::vector<std::uint8_t> bytes) {
    if (!open_ || bytes.empty()) return;
    Post([block = std::move(bytes)](FakeSerialPort& p) {
      if (p.onReceive_) p.onReceive_(block.data(), block.size());
    });
  }
  void RaiseLineError(std::uint32_t mask) {
    if (!open_) return;
    Post([mask](FakeSerialPort& p) {
      if (p.onError_) p.onError_(mask);
    });
  }
  void RaiseModemChange(std::uint32_t value) {
    if (!open_) return;
    Post([value](FakeSerialPort& p) {
      if (p.onModem_) p.onModem_(value);
    });
  }
  // The cable is pulled: one hang-up request; writes are refused until the port is reopened.
  void HangUp() {
    if (!open_ || hungUp_) return;
    hungUp_ = true;
    Post([](FakeSerialPort& p) {
      if (p.onHangup_) p.onHangup_();
    });
  }

 private:
  struct Link {
    FakeSerialPort* port = nullptr;
    std::uint64_t generation = 0;
  };

  template <class F>
  void Post(F&& deliver) {
    owner_.post([link = link_, gen = link_->generation, deliver = std::forward<F>(deliver)]() mutable {
      if (link->port != nullptr && link->generation == gen) deliver(*link->port);
    });
  }

  Dispatcher& owner_;
  std::shared_ptr<Link> link_;
  std::string name_ = "COM2";
  bool open_ = false;
  bool hungUp_ = false;
};

}  // namespace ravel::testing
