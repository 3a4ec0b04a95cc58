#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ravel {

// What a unit's port offers the program. Handlers run on the owner thread.
class SerialPort {
 public:
  using ReceiveHandler = std::function<void(const std::uint8_t* data, std::size_t length)>;
  using ErrorHandler = std::function<void(std::uint32_t eventMask)>;
  using HangupHandler = std::function<void()>;

  virtual ~SerialPort() = default;

  // Throws ECommsError (see link/) with the operator-facing message on failure.
  virtual void OpenPort() = 0;
  virtual void ClosePort() = 0;
  [[nodiscard]] virtual bool IsOpen() const = 0;
  // Queues the bytes for sending; false when the port is closed or length is 0.
  [[nodiscard]] virtual bool WriteData(const std::uint8_t* data, std::size_t length) = 0;

  [[nodiscard]] virtual const std::string& CommName() const = 0;
  virtual void SetCommName(const std::string& name) = 0;

  void OnReceiveData(ReceiveHandler h) { onReceive_ = std::move(h); }
  void OnReceiveError(ErrorHandler h) { onError_ = std::move(h); }
  void OnRequestHangup(HangupHandler h) { onHangup_ = std::move(h); }

 protected:
  ReceiveHandler onReceive_;
  ErrorHandler onError_;
  HangupHandler onHangup_;
};

}  // namespace ravel
