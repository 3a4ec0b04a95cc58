#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/operator_console.h"
#include "base/serial_port.h"
#include "link/protocol.h"

namespace ravel {

// A reply frame of the longest reply always fits, even when every byte is escaped.
inline constexpr std::size_t kFrameBufferSize = kMaxReplyFrame;  // 8214
// Room for a partial frame plus one whole delivery.
inline constexpr std::size_t kRxBufferSize = kFrameBufferSize + kMaxDelivery;  // 10262
inline constexpr std::size_t kPacketBlockSize = 6144;
inline constexpr std::size_t kSendFrameSize = kMaxSendFrame;  // 8411
inline constexpr std::size_t kIdentTextSize = 128;

// What the unit's gauge shows, kept so that "position = maximum" and timed steps need no
// read-back from the window.
struct UnitGauge {
  int max = 100;
  int position = 0;
  GaugeColour colour = GaugeColour::Blue;
};

// One gang position (index 0..9, shown as C1..C10). Buffers are fixed and live as long as
// the channel.
struct TUnitChannel {
  std::string UnitPort;
  SerialPort* comm = nullptr;  // not owned

  std::array<std::uint8_t, kRxBufferSize> RxBuffer{};
  std::uint16_t RxLength = 0;
  std::array<std::uint8_t, kFrameBufferSize> FrameBuffer{};
  std::array<std::uint8_t, kPacketBlockSize> PacketBlock{};
  std::size_t PacketLength = 0;  // bytes of the last decoded frame in PacketBlock
  std::array<std::uint8_t, kSendFrameSize> SendFrame{};

  bool UnitConnected = false;
  std::uint8_t UnitNumber = 0;
  bool UnitBusy = false;
  Stage UnitStage = Stage::Idle;
  std::uint16_t BlockPos = 0;
  std::uint16_t BlockEnd = 0;
  bool TimedProgress = false;
  std::int16_t Watchdog = 0;
  bool AutoChain = false;
  bool UpgradePending = true;
  // Counts operation starts and ends, so a deferred step can tell that its unit moved on.
  std::uint32_t OperationSerial = 0;
  // A request went out and its reply has not come: any other frame is a stray.
  bool ReplyAwaited = false;
  // The unit's last log line, for the operation's result.
  std::string LastMessage;
  UnitGauge gauge;
  std::uint32_t OkCount = 0;
  std::uint32_t NgCount = 0;
  // Identification text of the accepted unit, zero-terminated.
  std::array<char, kIdentTextSize> IdentText{};
};

[[nodiscard]] std::string_view IdentificationText(const TUnitChannel& channel);

enum class FrameScan : std::uint8_t {
  Found,     // a frame is in FrameBuffer
  Partial,   // an opened frame waits for more bytes; it starts at `start`
  None,      // no opening delimiter in the rest of the buffer
  Overlong,  // the frame opened at `start` cannot fit FrameBuffer; scanning goes on after its opener
};

struct ExtractResult {
  FrameScan scan = FrameScan::None;
  std::size_t length = 0;  // frame length with both delimiters (Found)
  std::size_t start = 0;   // offset of the opening delimiter (Found, Partial, Overlong)
};

// Cuts the next frame out of RxBuffer[pos, RxLength) into FrameBuffer. Of a run of
// delimiters the last one opens the frame. `pos` moves past what was consumed.
[[nodiscard]] ExtractResult ExtractFrame(TUnitChannel& channel, std::size_t& pos);

// Receives what ReceiveBytes cuts out.
class FrameSink {
 public:
  virtual void OnFrame(std::size_t frameLength) = 0;
  virtual void OnOverlongFrame() = 0;

 protected:
  ~FrameSink() = default;
};

// Appends a delivery to RxBuffer, hands every complete frame to `sink` in order, and keeps
// only the partial frame at the front. Deliveries longer than the free room are taken in
// pieces, so RxBuffer never overflows and no byte is lost. The sink may change the channel
// (RxLength included) but must not deliver to it again.
void ReceiveBytes(TUnitChannel& channel, const std::uint8_t* data, std::size_t length, FrameSink& sink);

}  // namespace ravel
