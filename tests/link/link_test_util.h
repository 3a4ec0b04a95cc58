/*
 * Builders and fakes for link tests: hex conversion, sealed reply packets, unit-to-host frames,
 * stage reports, a recording serial port and a ten-unit bench. Reply fills a packet buffer and
 * seals it, and UnitFrame escapes and delimits that packet the way a unit sends it, so tests can
 * hand realistic frames to a port. CapturePort keeps each write as its own vector and pushes test
 * bytes or a line error into the receive and error callbacks it inherits from SerialPort.
 * LinkBench builds a UnitLink over a recording console, fake clock and chip record, and attaches
 * ports[i] to unit i in its constructor.
 */
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/serial_port.h"
#include "fake_clock.h"
#include "link/frame_codec.h"
#include "link/unit_link.h"
#include "recording_console.h"
#include "job/job.h"

namespace ravel::testing {

using Bytes = std::vector<std::uint8_t>;

// "C0 01 DB" -> bytes.
inline Bytes Hex(std::string_view text) {
  // Tokens are whitespace-separated and parsed in base 16, so "C0 1 db" gives C0 01 DB; a token
  // that is not hex makes std::stoul throw, and a value above FF is cut to its low byte.
  Bytes out;
  std::istringstream in{std::string(text)};
  std::string tok;
  while (in >> tok) out.push_back(static_cast<std::uint8_t>(std::stoul(tok, nullptr, 16)));
  return out;
}

inline std::string ToHex(ByteView bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t b : bytes) {
    // A space goes only between bytes: {C0, 0A} gives "C0 0A", and an empty view gives "".
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A sealed reply packet: command, parameter 0, device code 0x80, the payload, PacketCrc16.
inline Bytes Reply(const Bytes& payload, std::uint8_t command = 0x93) {
  // Zero-filled, so the parameter bytes 1 and 2 stay 0.
  Bytes p(kPacketHeaderSize + payload.size() + kPacketCrcSize, 0);
  p[0] = command;
  p[3] = kDefaultDeviceCode;
  std::copy(payload.begin(), payload.end(), p.begin() + kOffsetPayload);
  // If SealPacket does not report the whole buffer, an empty vector comes back, which makes any
  // comparison against it fail.
  if (SealPacket(p, static_cast<std::uint16_t>(payload.size())) != p.size()) return {};
  return p;
}

inline Bytes StatusReply(std::uint8_t status) { return Reply({status}); }

// A unit-to-host frame: C0, escaped packet, C0 (no trailer).
inline Bytes UnitFrame(const Bytes& packet) {
  Bytes f(MaxRequestFrame(packet.size()));
  // Sized for the worst case, then cut to what EncodeFrame wrote minus the host-side trailer, so
  // the frame ends on its closing delimiter.
  f.resize(EncodeFrame(packet, f) - kFrameTrailerLength);
  return f;
}

// An 8-byte stage report with its check byte.
inline Bytes StageReport(std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total) {
  Bytes r = {kProgressReportCode,
             stage,
             result,
             static_cast<std::uint8_t>(count),
             static_cast<std::uint8_t>(count >> 8),
             static_cast<std::uint8_t>(total),
             static_cast<std::uint8_t>(total >> 8),
             0};
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
  // The check byte makes all eight bytes sum to 0 modulo 256: if the first seven sum to 0x4A it is
  // 0xB6, and a sum of 0 gives 0x100, which the cast turns into 0.
  r[7] = static_cast<std::uint8_t>(0x100 - sum);
  return r;
}

// A port that records what is written and lets the test deliver bytes and line errors.
class CapturePort final : public SerialPort {
 public:
  std::vector<Bytes> written;
  bool open = true;

  void OpenPort() override { open = true; }
  void ClosePort() override { open = false; }
  bool IsOpen() const override { return open; }
  bool WriteData(const std::uint8_t* data, std::size_t length) override {
    // A closed port or an empty write returns false and records nothing.
    if (!open || length == 0) return false;
    written.emplace_back(data, data + length);
    return true;
  }
  bool Drain(int) override { return true; }
  const std::string& CommName() const override { return name_; }
  void SetCommName(const std::string& name) override { name_ = name; }

  void Deliver(const Bytes& bytes) {
    if (onReceive_) onReceive_(bytes.data(), bytes.size());
  }
  void LineError() {
    if (onError_) onError_(0x08);
  }

 private:
  std::string name_;
};

// Ten units on capture ports, a recording console and a fixed clock at 10:00:00.
struct LinkBench {
  RecordingConsole console;
  FakeClock clock;
  TChipRecord chip;
  // Declared after console, clock and chip because it is built from references to them and members
  // are constructed in declaration order.
  UnitLink link{console, clock, chip};
  std::array<CapturePort, kMaxUnits> ports;

  LinkBench() {
    for (std::size_t i = 0; i < kMaxUnits; ++i) link.AttachPort(UnitIndex(i), ports[i]);
  }
  TUnitChannel& Unit(std::size_t i) { return link.channel(UnitIndex(i)); }
  void Deliver(std::size_t unit, const Bytes& bytes) { ports[unit].Deliver(bytes); }
  // An identified, idle unit.
  void Connect(std::size_t unit) {
    // Only sets the flags; no operation is begun, so the unit is not busy.
    Unit(unit).UnitConnected = true;
    Unit(unit).UnitStage = Stage::Idle;
  }
};

}  // namespace ravel::testing
