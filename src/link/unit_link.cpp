/*
 * Receives bytes from each unit's serial port, cuts them into frames and routes each frame to
 * identification while the unit is not connected, or to decoding and stage dispatch once it is. An
 * operation is bracketed by BeginOperation and EndOperation, which both bump OperationSerial,
 * clear ReplyAwaited and set the gauge. SendPacket sets ReplyAwaited, and DispatchPacket hands the
 * next reply to the handler registered for the unit's current stage, ending the operation as a
 * success when none is registered. The gauge setters keep a copy in the channel, so later steps
 * can use the maximum without reading the window back.
 */
#include "link/unit_link.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/identification.h"
#include "link/unit_log.h"

namespace ravel {
namespace {

// Routes the frames one delivery completes for one unit.
class UnitFrameRouter final : public FrameSink {
 public:
  UnitFrameRouter(UnitLink& link, UnitIndex unit) : link_(link), unit_(unit) {}

  // The connection flag is read again for each frame, so whatever handling one frame changes
  // applies to the next frame of the same delivery.
  void OnFrame(std::size_t frameLength) override {
    if (link_.channel(unit_).UnitConnected)
      link_.DispatchPacket(unit_, frameLength);
    else
      IdentifyUnit(link_, unit_, frameLength);
  }

  // Nothing of the frame reaches a handler; an operation waiting for it fails now rather
  // than at its watchdog.
  void OnOverlongFrame() override {
    // An overlong frame on an idle unit is dropped without a result line.
    if (!link_.channel(unit_).UnitBusy) return;
    link_.EndOperation(unit_, true);
    link_.ReportResult(kStatusPacketError, unit_);
  }

 private:
  UnitLink& link_;
  UnitIndex unit_;
};

}  // namespace

UnitLink::UnitLink(OperatorConsole& console, const Clock& clock, const TChipRecord& chip)
    : console_(console), clock_(clock), chip_(chip), channels_(std::make_unique<std::array<TUnitChannel, kMaxUnits>>()) {}

void UnitLink::AttachPort(UnitIndex unit, SerialPort& port) {
  channel(unit).comm = &port;
  // Both callbacks capture `this` and the unit index, so the link must outlive the port's
  // callbacks.
  port.OnReceiveData([this, unit](const std::uint8_t* data, std::size_t length) { ReceiveData(unit, data, length); });
  port.OnReceiveError([this, unit](std::uint32_t) { ReceiveError(unit); });
}

void UnitLink::ReceiveData(UnitIndex unit, const std::uint8_t* data, std::size_t length) {
  TUnitChannel& ch = channel(unit);
  // Every delivery reloads the per-position watchdog, even one that completes no frame: 500 for
  // the first position, 1000 for the others. This replaces the kWatchdogOperation value that
  // BeginOperation set.
  ch.Watchdog = kUnitProfiles[unit.value()].ReceiveWatchdog;
  UnitFrameRouter router(*this, unit);
  ReceiveBytes(ch, data, length, router);
}

void UnitLink::ReceiveError(UnitIndex unit) {
  // Only positions other than the first discard their bytes; the first keeps its partial frame, so
  // the next delivery may still complete it.
  if (kUnitProfiles[unit.value()].DropRxOnLineError) channel(unit).RxLength = 0;
}

void UnitLink::PacketError(UnitIndex unit) {
  EndOperation(unit, true);
  ReportResult(kStatusPacketError, unit);
}

void UnitLink::DispatchPacket(UnitIndex unit, std::size_t frameLength) {
  TUnitChannel& ch = channel(unit);
  if (!DecodeReply(unit, frameLength)) {
    // Garbage on a unit that waits for nothing must not turn a finished gauge.
    if (ch.UnitBusy && ch.ReplyAwaited) PacketError(unit);
    return;
  }
  const ByteView packet = ReplyPacket(unit);
  // Progress reports are handled before the busy and awaited checks, so they reach the log even
  // when no reply is awaited, and they never clear ReplyAwaited.
  if (packet[0] == kProgressReportCode) {
    HandleProgressReport(*this, packet, unit);
    return;
  }
  // Clearing ReplyAwaited before validating makes a second reply to the same request fall into
  // this silent return.
  if (!ch.UnitBusy || ch.UnitStage == Stage::Idle || !ch.ReplyAwaited) return;
  ch.ReplyAwaited = false;
  // A reply whose length disagrees with its header would hand a handler stale bytes.
  if (packet.size() != kPacketHeaderSize + PayloadLength(packet) + kPacketCrcSize) {
    PacketError(unit);
    return;
  }
  const std::uint8_t status = ReplyStatus(packet);
  // Without a handler the reply ends the operation as a success, whatever its status.
  if (const StageHandler* handler = handlers_.Find(ch.UnitStage)) {
    (*handler)(unit, status);
    return;
  }
  EndOperation(unit, false);
}

bool UnitLink::DecodeReply(UnitIndex unit, std::size_t frameLength) {
  TUnitChannel& ch = channel(unit);
  const DecodedFrame decoded =
      DecodeFrame(ByteView(ch.FrameBuffer.data(), std::min(frameLength, ch.FrameBuffer.size())), ch.PacketBlock);
  // On failure PacketLength becomes 0, so ReplyPacket yields an empty view instead of the previous
  // packet.
  ch.PacketLength = decoded.status == kStatusOk ? decoded.length : 0;
  return decoded.status == kStatusOk;
}

void UnitLink::BeginOperation(UnitIndex unit, std::uint16_t total, bool blockCounted) {
  TUnitChannel& ch = channel(unit);
  // Taken before arming, so OperationBegun can tell a further step from a fresh start.
  const bool wasBusy = ch.UnitBusy;
  ++ch.OperationSerial;
  ch.ReplyAwaited = false;
  ch.BlockPos = 0;
  ch.UnitBusy = true;
  ch.Watchdog = kWatchdogOperation;
  ch.TimedProgress = !blockCounted;
  // A timed operation counts up to the chip's MainFlashKB instead of `total`.
  ch.BlockEnd = blockCounted ? total : chip_.MainFlashKB;
  // Maximum before position, so a widget never clamps the new position to the old maximum.
  SetGaugeMax(unit, total);
  // Block-counted work starts at 4; timed work starts at total/50, so a total of 1000 starts at
  // 20.
  SetGaugePosition(unit, blockCounted ? 4 : total / 50);
  SetGaugeColour(unit, GaugeColour::Blue);
  if (OperationBegun) OperationBegun(unit, wasBusy);
}

void UnitLink::EndOperation(UnitIndex unit, bool failed) {
  TUnitChannel& ch = channel(unit);
  const bool wasBusy = ch.UnitBusy;
  // Bumped here as well as in BeginOperation, so a deferred step that saved the serial sees that
  // the operation ended.
  ++ch.OperationSerial;
  ch.ReplyAwaited = false;
  ch.UnitBusy = false;
  SetGaugeColour(unit, failed ? GaugeColour::Red : GaugeColour::Blue);
  SetGaugePosition(unit, ch.gauge.max);
  ch.UnitStage = Stage::Idle;
  // Only a busy unit reports its end, so a second EndOperation on the same unit is not told twice.
  if (wasBusy && OperationEnded) OperationEnded(unit, failed);
}

bool UnitLink::SendPacket(UnitIndex unit, std::size_t packetLength) {
  TUnitChannel& ch = channel(unit);
  // PacketBlock also holds the last decoded reply, so building a request there overwrites what
  // ReplyPacket shows.
  if (ch.comm == nullptr || !ch.comm->IsOpen() || packetLength > ch.PacketBlock.size()) return false;
  const std::size_t n = EncodeFrame(ByteView(ch.PacketBlock.data(), packetLength), ch.SendFrame);
  // EncodeFrame returning 0 counts as a failed send. ReplyAwaited is set only after the write was
  // accepted.
  const bool sent = n != 0 && ch.comm->WriteData(ch.SendFrame.data(), n);
  if (sent) ch.ReplyAwaited = true;
  return sent;
}

ByteView UnitLink::ReplyPacket(UnitIndex unit) const {
  const TUnitChannel& ch = channel(unit);
  return {ch.PacketBlock.data(), ch.PacketLength};
}

void UnitLink::SetGaugeMax(UnitIndex unit, int max) {
  channel(unit).gauge.max = max;
  console_.SetGaugeMax(unit, max);
}

void UnitLink::SetGaugePosition(UnitIndex unit, int position) {
  channel(unit).gauge.position = position;
  console_.SetGaugePosition(unit, position);
}

void UnitLink::SetGaugeColour(UnitIndex unit, GaugeColour colour) {
  channel(unit).gauge.colour = colour;
  console_.SetGaugeColour(unit, colour);
}

void UnitLink::LogUnitLine(std::string_view message, UnitIndex unit) {
  // LastMessage keeps the bare text, without the time and unit prefix.
  channel(unit).LastMessage = message;
  ravel::LogUnitLine(console_, clock_, message, unit);
}

void UnitLink::ReportResult(std::uint8_t code, UnitIndex unit) {
  LogUnitLine(ResultMessage(code), unit);
}

void UnitLink::ResetSearch() {
  UnitNumbers.Reset();
  FoundCount = 0;
}

}  // namespace ravel
