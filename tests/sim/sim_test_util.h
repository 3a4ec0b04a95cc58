/*
 * Test helpers for driving simulated units through the host's own link code. MakeJob builds a job
 * with random area images and the CRCs the host would send. HostRequests runs the host's request
 * builders against a port that only records bytes, then decodes the recorded frame back into a
 * packet. UnitWire pushes frames into one SimUnit and moves simulated time from event to event,
 * splitting the output with SplitFrames. LinkedUnits connects a UnitLink to several SimUnits
 * through SimSerialPort objects and pumps them in 1 ms steps.
 */
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "link/frame_codec.h"
#include "link/protocol.h"
#include "link/request_builders.h"
#include "link/unit_link.h"
#include "recording_console.h"
#include "sim/sim_serial_port.h"
#include "sim/sim_unit.h"
#include "job/checksums.h"
#include "job/job.h"
#include "job/job_header.h"
#include "job/operation_params.h"
#include "test_bytes.h"

namespace ravel::testing {

using namespace std::chrono_literals;

// Start addresses MakeJob uses for the data flash, ext. area and option ranges.
inline constexpr std::uint32_t kDataStart = 0xFF200000;
inline constexpr std::uint32_t kExtStart = 0x01000000;
inline constexpr std::uint32_t kOptionStart = 0xFF300040;

// A small RH850 job with all three areas, random images and the checksums the host sends.
inline std::unique_ptr<Job> MakeJob(std::uint16_t mainKB = 64, std::uint16_t dataKB = 16, std::uint16_t extUnits = 16,
                                    std::uint32_t seed = 7) {
  auto job = std::make_unique<Job>();
  ControlSetting& s = job->settings;
  s.ChipFamily = 0x12;
  s.ChipIndex = 3;
  s.AreaCtrl = 0x0F;  // program and erase data flash and ext. area
  s.OptionRows = 8;
  s.DataFlashUsed = dataKB > 0;
  s.ExtAreaUsed = extUnits > 0;
  TChipRecord& c = job->chip;
  c.ChipName = "R7F701SIM";
  c.MainFlashKB = mainKB;
  c.MainKBToProcess = mainKB;
  // Ranges are inclusive, so the default 64 KB gives {0, 65535}.
  c.MainRange = {0, mainKB * 1024u - 1};
  c.DataFlashKB = dataKB;
  c.DataFlashUnits = static_cast<std::uint16_t>(dataKB * 4);
  if (dataKB > 0) c.DataRange = {kDataStart, kDataStart + dataKB * 1024u - 1};
  c.ExtFlashUnits = extUnits;
  // Each ext. unit spans 256 bytes, so the default 16 units give 0x01000000..0x01000FFF.
  if (extUnits > 0) c.ExtRange = {kExtStart, kExtStart + extUnits * 256u - 1};
  // The option range is always 0x400 bytes long, whatever the other sizes are.
  c.OptionRange = {kOptionStart, kOptionStart + 0x3FF};
  job->ObjectFileName = "sim_job.hex";

  // Each area gets its own seed (seed, seed+1, seed+2), so no two images repeat each other.
  const Bytes main = RandomBytes(mainKB * 1024u, seed);
  const Bytes data = RandomBytes(dataKB * 1024u, seed + 1);
  const Bytes ext = RandomBytes(extUnits * 256u, seed + 2);
  // std::copy does no bounds check, so each of the job's image buffers must hold at least the size
  // asked for.
  std::copy(main.begin(), main.end(), job->mainFlash.data());
  std::copy(data.begin(), data.end(), job->dataFlash.data());
  std::copy(ext.begin(), ext.end(), job->extFlash.data());
  // An empty area takes 0xFFFFFFFF. Without this test, size() - 1 on an empty buffer would wrap to
  // the largest value.
  auto crc = [](const Bytes& b) { return b.empty() ? 0xFFFFFFFFu : CalcCrc32Range(b, 0, static_cast<std::uint32_t>(b.size() - 1)); };
  job->mainSums.chip32 = crc(main);
  job->dataSums.chip32 = crc(data);
  job->extSums.chip32 = crc(ext);
  return job;
}

// The packets the host's request builders write, captured from the unit's port.
class HostRequests {
 public:
  // The one capture port is attached under every unit index, so a builder writes into port_
  // whichever unit it addresses.
  HostRequests(const Job& job, FakeClock& clock) : job_(job), clock_(clock) {
    for (std::size_t i = 0; i < kMaxUnits; ++i) link_.AttachPort(UnitIndex(i), port_);
  }

  // The buffer is sized for the worst case, then trimmed to the length EncodeFrame reports.
  [[nodiscard]] static Bytes Frame(const Bytes& packet) {
    Bytes f(MaxRequestFrame(packet.size()));
    f.resize(EncodeFrame(packet, f));
    return f;
  }

  // Every builder below addresses unit 0 and uses the job and clock given to the constructor.
  [[nodiscard]] Bytes ChipOperation(ravel::ChipOperation op) {
    return Capture([&](UnitLink& l) { return SendChipOperation(l, UnitIndex(0), job_, clock_, op); });
  }
  [[nodiscard]] Bytes AddressRead(std::uint32_t start, std::uint16_t count) {
    return Capture([&](UnitLink& l) { return SendReadAddressRange(l, UnitIndex(0), job_, clock_, start, count); });
  }
  [[nodiscard]] Bytes Program(ImageRegion region, std::uint16_t block) {
    return Capture([&](UnitLink& l) { return SendProgramBlock(l, UnitIndex(0), job_, clock_, region, block); });
  }
  [[nodiscard]] Bytes Read(ImageRegion region, std::uint16_t block) {
    return Capture([&](UnitLink& l) { return SendReadBlock(l, UnitIndex(0), job_, clock_, region, block); });
  }
  [[nodiscard]] Bytes LoadMain(std::uint16_t block) {
    return Capture([&](UnitLink& l) { return SendMainImageBlock(l, UnitIndex(0), job_, block); });
  }
  [[nodiscard]] Bytes LoadData(std::uint16_t block) {
    return Capture([&](UnitLink& l) { return SendDataImageBlock(l, UnitIndex(0), job_, block); });
  }
  [[nodiscard]] Bytes LoadExt(std::uint16_t block) {
    return Capture([&](UnitLink& l) { return SendExtImageBlock(l, UnitIndex(0), job_, block); });
  }
  [[nodiscard]] Bytes RunStandalone() {
    return Capture([&](UnitLink& l) { return SendRunStandalone(l, UnitIndex(0)); });
  }
  // The job header for a unit; `unmasked` receives it as built, unmasked with the packet's R.
  [[nodiscard]] Bytes JobHeader(std::size_t unit, std::uint8_t foundCount = 1,
                                std::array<std::uint8_t, kJobHeaderSize>* unmasked = nullptr) {
    // FoundCount is set on the link before the builder runs, and it stays set for later captures.
    link_.FoundCount = foundCount;
    Bytes p = Capture([&](UnitLink& l) { return SendJobHeader(l, UnitIndex(unit), job_, clock_); });
    // `unmasked` is filled only when the packet has exactly a job header's size. Otherwise it is
    // left as it was.
    if (unmasked && p.size() == kPacketHeaderSize + kJobHeaderSize + kPacketCrcSize) {
      std::copy_n(p.begin() + kOffsetPayload, kJobHeaderSize, unmasked->begin());
      // R is the packet's parameter, read little-endian from bytes 1 and 2.
      MaskJobHeader(*unmasked, static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
    }
    return p;
  }

  // A request header (command, parameter, the job's codes, N) and a zeroed payload, for
  // requests no builder would send.
  [[nodiscard]] Bytes Header(Command cmd, std::uint16_t parameter, std::size_t payload) const {
    // The whole packet starts zeroed, CRC bytes included, so Seal must run before it is sent.
    Bytes p(kPacketHeaderSize + payload + kPacketCrcSize, 0);
    p[0] = static_cast<std::uint8_t>(cmd);
    p[1] = static_cast<std::uint8_t>(parameter);
    p[2] = static_cast<std::uint8_t>(parameter >> 8);
    p[3] = job_.settings.DeviceCode;
    p[4] = job_.settings.ChipFamily;
    p[5] = job_.settings.ChipIndex;
    // N is little-endian. For example, a payload of 0x0104 gives p[6]=0x04 and p[7]=0x01.
    p[6] = static_cast<std::uint8_t>(payload);
    p[7] = static_cast<std::uint8_t>(payload >> 8);
    return p;
  }
  // Seals a crafted packet over bytes 0..crcLast (0: every byte before the checksum).
  [[nodiscard]] static Bytes Seal(Bytes p, std::size_t crcLast = 0) {
    const std::uint16_t n = PayloadLength(p);
    // With crcLast 0 the CRC covers the header and the N payload bytes. If the sealed length
    // differs from the packet's size, an empty packet is returned.
    if (SealPacket(p, n, crcLast == 0 ? kPacketHeaderSize + n - 1 : crcLast) != p.size()) return {};
    return p;
  }

 private:
  // Keeps only the most recent write, since each WriteData replaces `last`.
  class CapturePort final : public SerialPort {
   public:
    Bytes last;
    void OpenPort() override {}
    void ClosePort() override {}
    bool IsOpen() const override { return true; }
    bool WriteData(const std::uint8_t* data, std::size_t length) override {
      last.assign(data, data + length);
      return true;
    }
    bool Drain(int) override { return true; }
  const std::string& CommName() const override { return name_; }
    void SetCommName(const std::string& name) override { name_ = name; }

   private:
    std::string name_ = "capture";
  };

  template <class Send>
  Bytes Capture(Send send) {
    // Cleared first so a builder that writes nothing leaves nothing stale to decode. The EXPECTs
    // record failures but still return whatever was decoded.
    port_.last.clear();
    EXPECT_TRUE(send(link_));
    Bytes packet(kMaxRequestPacket);
    const DecodedFrame d = DecodeFrame(port_.last, packet);
    EXPECT_EQ(d.status, kStatusOk);
    packet.resize(d.length);
    return packet;
  }

  const Job& job_;
  FakeClock& clock_;
  RecordingConsole console_;
  // The link gets its own default chip record, separate from job_.chip.
  TChipRecord chip_;
  // Declared after console_, clock_ and chip_ so that these exist when the link is constructed.
  UnitLink link_{console_, clock_, chip_};
  CapturePort port_;
};

// The frames in a stretch of unit output, decoded with the host's codec (empty frames skipped).
inline std::vector<Bytes> SplitFrames(const Bytes& raw) {
  std::vector<Bytes> packets;
  // open == raw.size() means no opening frame end has been seen yet.
  std::size_t open = raw.size();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != kFrameEnd) continue;
    // A frame needs at least one byte between its two ends. For two adjacent ends the second opens
    // the next frame: in E E a E the frame is the last three bytes. Decode status is not checked;
    // the packet is only trimmed to d.length.
    if (open != raw.size() && i > open + 1) {
      // Room for the largest reply plus 64 bytes of slack.
      Bytes packet(kMaxReplyPacket + 64);
      const DecodedFrame d = DecodeFrame(ByteView(raw.data() + open, i - open + 1), packet);
      packet.resize(d.length);
      packets.push_back(packet);
      open = raw.size();
      continue;
    }
    open = i;
  }
  return packets;
}

// One simulated unit driven directly: requests in, frames out, time moved by the test.
struct UnitWire {
  explicit UnitWire(SimUnitConfig config = {}) : unit(std::move(config)) {}

  // Everything the unit sends between now and now + span.
  Bytes Collect(SimTime span = 100ms) {
    Bytes out;
    const SimTime end = now + span;
    while (true) {
      // Output is drained at each time point before time moves on, so a final pass always happens
      // at `end`.
      unit.AdvanceTo(now);
      std::uint8_t chunk[4096];
      for (std::size_t n; (n = unit.TakeOutput(chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
      if (now >= end) break;
      const auto next = unit.NextEventTime();
      // Jumps to the next event only if it lies strictly between now and end, otherwise to end.
      // With now 0 ms, span 100 ms and one event at 30 ms, output is drained at 0, 30 and 100 ms.
      now = next && *next > now && *next < end ? *next : end;
    }
    return out;
  }
  // Sends a frame and returns the packets the unit answers with within `span`.
  std::vector<Bytes> Send(const Bytes& frame, SimTime span = 100ms) {
    // The unit is brought up to `now` first, so the frame arrives at the current simulated time.
    unit.AdvanceTo(now);
    unit.Receive(frame);
    return SplitFrames(Collect(span));
  }
  // The one reply to a request (empty when there is not exactly one).
  Bytes Ask(const Bytes& packet, SimTime span = 100ms) {
    const auto packets = Send(HostRequests::Frame(packet), span);
    // No reply and several replies both give an empty result.
    return packets.size() == 1 ? packets[0] : Bytes{};
  }

  SimUnit unit;
  SimTime now{0};
};

// Status of a reply as the host derives it.
inline std::uint8_t StatusOf(const Bytes& reply) { return reply.empty() ? 0xFF : ReplyStatus(reply); }
inline std::uint32_t ReplyWord(const Bytes& reply, std::size_t at) {
  // Little-endian, with at least four bytes needed from `at`. Bytes 78 56 34 12 give 0x12345678.
  // The top byte is widened first so the shift by 24 is done in unsigned arithmetic.
  return reply[at] | (reply[at + 1] << 8) | (reply[at + 2] << 16) | (static_cast<std::uint32_t>(reply[at + 3]) << 24);
}

// The host's link core wired in-process to simulated units.
struct LinkedUnits {
  explicit LinkedUnits(std::vector<SimUnitConfig> configs) {
    for (std::size_t i = 0; i < configs.size(); ++i) {
      // Units are held by pointer because each port keeps a reference to its unit, and growing the
      // vector must not move the units.
      units.push_back(std::make_unique<SimUnit>(configs[i]));
      // Ports are named from 1: index 0 is SIM1, index 1 is SIM2.
      ports.push_back(std::make_unique<SimSerialPort>(*units[i], "SIM" + std::to_string(i + 1)));
      ports[i]->OpenPort();
      link.AttachPort(UnitIndex(i), *ports[i]);
    }
  }
  // Moves time forward in 1 ms steps, pumping every port.
  void Run(SimTime span) {
    // A span of 5 ms gives five rounds at now+1 through now+5, each pumping the ports in index
    // order.
    const SimTime end = now + span;
    while (now < end) {
      now += 1ms;
      for (auto& p : ports) p->Pump(now);
    }
  }

  RecordingConsole console;
  FakeClock clock;
  TChipRecord chip;
  UnitLink link{console, clock, chip};
  std::vector<std::unique_ptr<SimUnit>> units;
  std::vector<std::unique_ptr<SimSerialPort>> ports;
  SimTime now{0};
};

inline FirmwareVersion VersionOf(std::string_view text) {
  FirmwareVersion v{};
  // Longer text is cut to the array's size, and shorter text leaves the remaining bytes zero.
  std::copy_n(text.begin(), std::min(text.size(), v.size()), v.begin());
  return v;
}

}  // namespace ravel::testing
