#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/clock.h"
#include "base/operator_console.h"
#include "base/serial_port.h"
#include "base/unit_index.h"
#include "link/protocol.h"
#include "link/unit_channel.h"
#include "job/checksums.h"
#include "job/job.h"

namespace ravel {

struct ProgressReport;

// What differs between gang positions, as data.
struct UnitProfile {
  std::int16_t ReceiveWatchdog;  // reloaded by every delivery
  bool DropRxOnLineError;        // a line error discards the buffered partial frame
  bool ShowsIdentInInfoPanel;    // the accepted identification text goes to InfoPanel
};
inline constexpr UnitProfile kFirstUnitProfile = {500, false, true};
inline constexpr UnitProfile kOtherUnitProfile = {1000, true, false};
inline constexpr std::array<UnitProfile, kMaxUnits> kUnitProfiles = {
    kFirstUnitProfile, kOtherUnitProfile, kOtherUnitProfile, kOtherUnitProfile, kOtherUnitProfile,
    kOtherUnitProfile, kOtherUnitProfile, kOtherUnitProfile, kOtherUnitProfile, kOtherUnitProfile,
};

// The handler of one stage's reply: the unit and the reply status (the packet is in
// UnitLink::ReplyPacket).
using StageHandler = std::function<void(UnitIndex unit, std::uint8_t status)>;

// Stage code -> reply handler. Stages without a handler take the default route.
class StageHandlerTable {
 public:
  void Register(Stage stage, StageHandler handler) { handlers_[static_cast<std::uint8_t>(stage)] = std::move(handler); }
  void Clear(Stage stage) { handlers_[static_cast<std::uint8_t>(stage)] = nullptr; }
  [[nodiscard]] const StageHandler* Find(Stage stage) const {
    const StageHandler& h = handlers_[static_cast<std::uint8_t>(stage)];
    return h ? &h : nullptr;
  }

 private:
  std::array<StageHandler, 256> handlers_{};
};

// 16 entries; entry i holds the number unit i reported, or i.
struct UnitNumberMap {
  std::array<std::uint8_t, 16> entries{};
  UnitNumberMap() { Reset(); }
  void Reset() {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = static_cast<std::uint8_t>(i);
  }
};

// Required unit firmware version: up to 8 characters beginning with "V", all zero when no
// firmware file is loaded.
using FirmwareVersion = std::array<char, 8>;

// The ten unit channels and everything the receive path shares between them. One routine per
// event, parameterised by the unit index. Lives as long as the main window; its buffers are
// allocated once, in the constructor.
class UnitLink {
 public:
  UnitLink(OperatorConsole& console, const Clock& clock, const TChipRecord& chip);
  UnitLink(const UnitLink&) = delete;
  UnitLink& operator=(const UnitLink&) = delete;

  [[nodiscard]] TUnitChannel& channel(UnitIndex unit) { return (*channels_)[unit.value()]; }
  [[nodiscard]] const TUnitChannel& channel(UnitIndex unit) const { return (*channels_)[unit.value()]; }
  [[nodiscard]] OperatorConsole& console() { return console_; }
  [[nodiscard]] const Clock& clock() const { return clock_; }
  [[nodiscard]] StageHandlerTable& handlers() { return handlers_; }

  // Makes `port` the unit's port and routes its received bytes and line errors here (the
  // hang-up belongs to the window).
  void AttachPort(UnitIndex unit, SerialPort& port);

  // The receive handler of a unit: reload the watchdog, append, cut frames, route each to
  // identification or DispatchPacket, keep the partial frame. Not re-entrant for one unit.
  void ReceiveData(UnitIndex unit, const std::uint8_t* data, std::size_t length);
  // The line-error handler: some positions drop their buffered bytes (kUnitProfiles).
  void ReceiveError(UnitIndex unit);
  // Decodes, validates and routes the frame in the unit's FrameBuffer. A frame that reaches
  // an idle unit (a reply after a time-out, a duplicate) or a unit that awaits no reply is
  // ignored; stage reports are handled in either case.
  void DispatchPacket(UnitIndex unit, std::size_t frameLength);
  // Decodes the frame in the unit's FrameBuffer into PacketBlock; false on a packet error
  // (then ReplyPacket is empty).
  [[nodiscard]] bool DecodeReply(UnitIndex unit, std::size_t frameLength);

  // Arms the unit for an operation; the caller sets UnitStage.
  void BeginOperation(UnitIndex unit, std::uint16_t total, bool blockCounted);
  void EndOperation(UnitIndex unit, bool failed);

  // Frames PacketBlock[0, packetLength) into SendFrame and queues it on the unit's port;
  // false when there is no open port or the packet is too long.
  bool SendPacket(UnitIndex unit, std::size_t packetLength);
  // The last decoded frame of the unit.
  [[nodiscard]] ByteView ReplyPacket(UnitIndex unit) const;

  void SetGaugeMax(UnitIndex unit, int max);
  void SetGaugePosition(UnitIndex unit, int position);
  void SetGaugeColour(UnitIndex unit, GaugeColour colour);

  void LogUnitLine(std::string_view message, UnitIndex unit);
  void ReportResult(std::uint8_t code, UnitIndex unit);

  // A new device search: unit-number map back to 0..15, nothing found yet.
  void ResetSearch();

  std::uint8_t FoundCount = 0;
  std::uint32_t TotalOkCount = 0;
  std::uint32_t TotalNgCount = 0;
  UnitNumberMap UnitNumbers;
  FirmwareVersion RequiredVersion{};
  // Hands a unit with old firmware, or the loader, to the firmware upgrade.
  std::function<void(UnitIndex)> StartFirmwareUpgrade;
  // Told of every BeginOperation, after the unit was armed; wasBusy marks a further step of a
  // running operation (or a restart).
  std::function<void(UnitIndex, bool wasBusy)> OperationBegun;
  // Told of every operation end, after the gauge and the unit's state were set.
  std::function<void(UnitIndex, bool failed)> OperationEnded;
  // Told of every stage report with a good sum, after its line, gauge and counts were set.
  std::function<void(UnitIndex, const ProgressReport&)> StageReported;

 private:
  void PacketError(UnitIndex unit);

  OperatorConsole& console_;
  const Clock& clock_;
  const TChipRecord& chip_;
  std::unique_ptr<std::array<TUnitChannel, kMaxUnits>> channels_;
  StageHandlerTable handlers_;
};

}  // namespace ravel
