#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace ravel {

// The error a port raises when it cannot be opened; the message is the operator-facing text,
// the advice (possibly empty) a further line naming the cause and the cure.
class ECommsError : public std::runtime_error {
 public:
  explicit ECommsError(const std::string& message, std::string advice = {})
      : std::runtime_error(message), advice_(std::move(advice)) {}
  [[nodiscard]] const std::string& advice() const { return advice_; }

 private:
  std::string advice_;
};

// What a unit's port offers the program. Handlers run on the owner thread.
class SerialPort {
 public:
  using ReceiveHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;
  using ErrorHandler = std::function<void(std::uint32_t eventMask)>;
  using HangupHandler = std::function<void()>;
  // 8 = carrier-detect line changed, 4 = ring indicator, OR-ed.
  using ModemHandler = std::function<void(std::uint32_t modemEvent)>;
  using SendEmptyHandler = std::function<void()>;

  virtual ~SerialPort() = default;

  // Throws ECommsError with the operator-facing message on failure.
  virtual void OpenPort() = 0;
  virtual void ClosePort() = 0;
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Queues the bytes for sending; false when the port is closed or length is 0.
  [[nodiscard]] virtual bool WriteData(const std::uint8_t* data, std::size_t length) = 0;
  // Waits until the queued writes have left, at most maxMs; false when some had not. Closing
  // throws away what is still queued, so a last request is drained first.
  virtual bool Drain(int maxMs) = 0;

  [[nodiscard]] virtual const std::string& CommName() const = 0;
  virtual void SetCommName(const std::string& name) = 0;

  void OnReceiveData(ReceiveHandler h) { onReceive_ = std::move(h); }
  void OnReceiveError(ErrorHandler h) { onError_ = std::move(h); }
  void OnRequestHangup(HangupHandler h) { onHangup_ = std::move(h); }
  void OnModemStateChange(ModemHandler h) { onModem_ = std::move(h); }
  void OnSendDataEmpty(SendEmptyHandler h) { onSendEmpty_ = std::move(h); }

 protected:
  ReceiveHandler onReceive_;
  ErrorHandler onError_;
  HangupHandler onHangup_;
  ModemHandler onModem_;
  SendEmptyHandler onSendEmpty_;
};

}  // namespace ravel
