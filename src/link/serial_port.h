#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/dispatcher.h"
#include "base/serial_port.h"
#include "base/tty_handle.h"
#include "link/protocol.h"

namespace ravel {

enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class TStopBits : std::uint8_t { _1, _1_5, _2 };
enum class TByteSize : std::uint8_t { _5, _6, _7, _8 };
enum class TDtrControl : std::uint8_t { DtrEnable, DtrDisable, DtrHandshake };
enum class TRtsControl : std::uint8_t { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };

// Bits of OnReceiveError's event mask.
inline constexpr std::uint32_t kCommErrorRxOver = 0x0001;  // the driver's receive buffer overflowed
inline constexpr std::uint32_t kCommErrorOverrun = 0x0002;
inline constexpr std::uint32_t kCommErrorParity = 0x0004;
inline constexpr std::uint32_t kCommErrorFrame = 0x0008;
inline constexpr std::uint32_t kCommErrorBreak = 0x0010;
// Bits of OnModemStateChange.
inline constexpr std::uint32_t kModemCarrierDetect = 8;
inline constexpr std::uint32_t kModemRing = 4;

// Every setting of a port, with the component's defaults. How they map to the Linux line:
// - ParityCheck reports parity errors; with ReplaceWhenParityError the kernel also replaces
//   a byte with a parity or framing error, by NUL (it knows no other replacement, so
//   ReplacedChar is kept but only 0 takes effect). Without it bytes pass as received.
// - TxContinueOnXoff maps to IXANY, the closest flag termios has.
// - Outx_CtsFlow and RtsHandshake both mean CRTSCTS (Linux couples the two lines).
// - DtrHandshake and RtsTransmissionAvailable hold the line on; Outx_DsrFlow, DsrSensitivity,
//   XonLimit and XoffLimit have no Linux counterpart and are only stored.
// - IgnoreNullChar drops NUL bytes in the receive thread.
// - _1_5 stop bits is CSTOPB, which the UART turns into 1.5 with 5 data bits.
// - Reads: a block ends after ReadIntervalTimeout ms without a byte (0 = no gap rule,
//   0xFFFFFFFF = deliver at once), or when ReadTotalTimeoutMultiplier * 2048 +
//   ReadTotalTimeoutConstant ms passed since the read began (0 = no limit), or at 2048 bytes,
//   or at once when the bytes read so far end with BlockEndChar (when set). BlockEndChar is
//   applied with the time-outs.
// - The write time-outs are stored: the transmit thread always writes every byte.
struct TCommProperties {
  std::uint32_t BaudRate = 9600;
  bool ParityCheck = false;
  bool Outx_CtsFlow = false;
  bool Outx_DsrFlow = false;
  TDtrControl DtrControl = TDtrControl::DtrEnable;
  bool DsrSensitivity = false;
  bool TxContinueOnXoff = true;
  bool Outx_XonXoffFlow = true;
  bool Inx_XonXoffFlow = true;
  bool ReplaceWhenParityError = false;
  bool IgnoreNullChar = false;
  TRtsControl RtsControl = TRtsControl::RtsEnable;
  std::uint16_t XonLimit = 500;
  std::uint16_t XoffLimit = 500;
  TByteSize ByteSize = TByteSize::_8;
  TParity Parity = TParity::None;
  TStopBits StopBits = TStopBits::_1;
  std::uint8_t XonChar = 0x11;
  std::uint8_t XoffChar = 0x13;
  std::uint8_t ReplacedChar = 0x00;
  std::uint32_t ReadIntervalTimeout = 100;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
  std::optional<std::uint8_t> BlockEndChar = std::nullopt;

  bool operator==(const TCommProperties&) const = default;
};

// The settings of the main window's ten unit ports: 1,000,000 baud, 8 data bits, no parity,
// 2 stop bits, no flow control, DTR and RTS off, a read ends after a 3 ms gap, or at once when
// it ends with a frame delimiter: a reply is complete then (or a frame just opened, which the
// receive path holds until the rest comes), so it need not wait out the gap.
[[nodiscard]] constexpr TCommProperties UnitPortProperties() {
  TCommProperties p;
  p.BaudRate = 1000000;
  p.DtrControl = TDtrControl::DtrDisable;
  p.TxContinueOnXoff = false;
  p.Outx_XonXoffFlow = false;
  p.Inx_XonXoffFlow = false;
  p.RtsControl = TRtsControl::RtsDisable;
  p.StopBits = TStopBits::_2;
  p.ReadIntervalTimeout = 3;
  p.BlockEndChar = kFrameEnd;
  return p;
}

// The termios flag words a set of properties asks for, raw mode included, built from the
// terminal's current words (bits the port does not own are kept). The speed and the control
// characters are set beside them.
struct LineFlags {
  std::uint32_t iflag = 0;
  std::uint32_t oflag = 0;
  std::uint32_t cflag = 0;
  std::uint32_t lflag = 0;
};
[[nodiscard]] LineFlags LineFlagsFor(const TCommProperties& p, LineFlags current);

// The serial port of one programmer unit, over a Linux terminal device. A receive thread and a
// transmit thread run while the port is open; everything they see reaches the handlers through
// the dispatcher, on the owner thread, in order. All members are called on the owner thread.
//
// On open the driver is asked for low latency (ASYNC_LOW_LATENCY through TIOCSSERIAL, best
// effort): FTDI adapters otherwise hold received bytes for up to 16 ms, which a stop-and-wait
// protocol pays on every reply. The previous flag is restored at close.
class TComm final : public SerialPort {
 public:
  explicit TComm(Dispatcher& owner);
  // Closes the port if it is still open.
  ~TComm() override;
  TComm(const TComm&) = delete;
  TComm& operator=(const TComm&) = delete;

  // Raises ECommsError: "This serial port already opened", "Error opening serial port:%s" (also
  // for a port another holder has or the user may not open, with advice naming the cause),
  // "File handle is not a comm handle ", "Unable to create event", "Unable to create read
  // thread", "Unable to create write thread". The port is left closed on failure.
  void OpenPort() override;
  // open(2) in place of the system's, so tests can refuse an open as the kernel would.
  void SetOpenFunction(TtyOpenFunction openFn) { openFn_ = openFn; }
  // Stops both threads (each within 10 s) and closes the device; events still queued from the
  // closed session are dropped. Does nothing when closed.
  void ClosePort() override;
  [[nodiscard]] bool IsOpen() const override;
  // Never blocks: the bytes are copied and queued for the transmit thread. False when closed,
  // when length is 0 or when the transmit thread has ended after a failure.
  [[nodiscard]] bool WriteData(const std::uint8_t* data, std::size_t length) override;
  // Waits, at most maxMs, until the transmit thread has written every queued block and the
  // driver's output queue is empty. Blocks the owner thread: for shutdown only.
  bool Drain(int maxMs) override;

  [[nodiscard]] const std::string& CommName() const override { return commName_; }
  void SetCommName(const std::string& name) override { commName_ = name; }

  // True after open and whenever the transmit queue has drained; advisory.
  [[nodiscard]] bool SendDataEmpty() const;

  [[nodiscard]] const TCommProperties& Properties() const { return props_; }
  // Stores every setting; while open, re-applies the line settings and the time-outs that changed.
  void SetProperties(const TCommProperties& p);

  void SetBaudRate(std::uint32_t v) { SetLine(&TCommProperties::BaudRate, v); }
  void SetParityCheck(bool v) { SetLine(&TCommProperties::ParityCheck, v); }
  void SetOutx_CtsFlow(bool v) { SetLine(&TCommProperties::Outx_CtsFlow, v); }
  void SetOutx_DsrFlow(bool v) { SetLine(&TCommProperties::Outx_DsrFlow, v); }
  void SetDtrControl(TDtrControl v) { SetLine(&TCommProperties::DtrControl, v); }
  void SetDsrSensitivity(bool v) { SetLine(&TCommProperties::DsrSensitivity, v); }
  void SetTxContinueOnXoff(bool v) { SetLine(&TCommProperties::TxContinueOnXoff, v); }
  void SetOutx_XonXoffFlow(bool v) { SetLine(&TCommProperties::Outx_XonXoffFlow, v); }
  void SetInx_XonXoffFlow(bool v) { SetLine(&TCommProperties::Inx_XonXoffFlow, v); }
  void SetReplaceWhenParityError(bool v) { SetLine(&TCommProperties::ReplaceWhenParityError, v); }
  void SetIgnoreNullChar(bool v) { SetLine(&TCommProperties::IgnoreNullChar, v); }
  void SetRtsControl(TRtsControl v) { SetLine(&TCommProperties::RtsControl, v); }
  void SetXonLimit(std::uint16_t v) { SetLine(&TCommProperties::XonLimit, v); }
  void SetXoffLimit(std::uint16_t v) { SetLine(&TCommProperties::XoffLimit, v); }
  void SetByteSize(TByteSize v) { SetLine(&TCommProperties::ByteSize, v); }
  void SetParity(TParity v) { SetLine(&TCommProperties::Parity, v); }
  void SetStopBits(TStopBits v) { SetLine(&TCommProperties::StopBits, v); }
  void SetXonChar(std::uint8_t v) { SetLine(&TCommProperties::XonChar, v); }
  void SetXoffChar(std::uint8_t v) { SetLine(&TCommProperties::XoffChar, v); }
  void SetReplacedChar(std::uint8_t v) { SetLine(&TCommProperties::ReplacedChar, v); }
  void SetReadIntervalTimeout(std::uint32_t v) { SetTimeout(&TCommProperties::ReadIntervalTimeout, v); }
  void SetReadTotalTimeoutMultiplier(std::uint32_t v) { SetTimeout(&TCommProperties::ReadTotalTimeoutMultiplier, v); }
  void SetReadTotalTimeoutConstant(std::uint32_t v) { SetTimeout(&TCommProperties::ReadTotalTimeoutConstant, v); }
  void SetWriteTotalTimeoutMultiplier(std::uint32_t v) { SetTimeout(&TCommProperties::WriteTotalTimeoutMultiplier, v); }
  void SetWriteTotalTimeoutConstant(std::uint32_t v) { SetTimeout(&TCommProperties::WriteTotalTimeoutConstant, v); }
  void SetBlockEndChar(std::optional<std::uint8_t> v) { SetTimeout(&TCommProperties::BlockEndChar, v); }

 private:
  struct Session;
  struct Link;

  template <class T>
  void SetLine(T TCommProperties::*field, T v) {
    if (props_.*field == v) return;
    props_.*field = v;
    if (IsOpen()) ApplyCommState();
  }
  template <class T>
  void SetTimeout(T TCommProperties::*field, T v) {
    if (props_.*field == v) return;
    props_.*field = v;
    if (IsOpen()) ApplyTimeouts();
  }
  void ApplyCommState();
  void ApplyTimeouts();

  Dispatcher& owner_;
  std::string commName_ = "COM2";
  TtyOpenFunction openFn_ = nullptr;
  TCommProperties props_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<Session> session_;
};

}  // namespace ravel
