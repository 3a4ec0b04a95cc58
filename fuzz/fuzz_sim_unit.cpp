// The simulated unit on bytes from a host: raw bytes, and requests the input fills but whose
// framing and checksums are right (job headers with their check values and mask too), mixed
// with time passing, chips inserted and the cable pulled. A fresh unit per run, configured
// (faults, timing, loader, version) from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <vector>

#include "fuzz_support.h"
#include "link/frame_codec.h"
#include "link/protocol.h"
#include "sim/sim_layout.h"
#include "sim/sim_unit.h"
#include "job/job_keys.h"

using namespace ravel;

namespace {

using namespace simlayout;

constexpr int kMaxSteps = 64;
// The longest request frame with a few escaped bytes.
constexpr std::size_t kMaxRaw = 4600;

constexpr std::uint8_t Cmd(Command c) { return static_cast<std::uint8_t>(c); }

constexpr std::uint8_t kCommands[] = {
    Cmd(Command::CmdJobHeader),   Cmd(Command::CmdLoadMainBlock), Cmd(Command::CmdLoadExtBlock),
    Cmd(Command::CmdRunStandalone), Cmd(Command::CmdChipOperation), Cmd(Command::CmdProgramMain),
    Cmd(Command::CmdProgramExt),  Cmd(Command::CmdProgramData),   Cmd(Command::CmdReadMain),
    Cmd(Command::CmdReadExt),     Cmd(Command::CmdReadData),      Cmd(Command::CmdFirmwareBlock),
    Cmd(Command::CmdFirmwareDone),
};
constexpr ChipOperation kOperations[] = {
    ChipOperation::Erase,      ChipOperation::BlankCheck,   ChipOperation::VerifyMain,
    ChipOperation::VerifyData, ChipOperation::VerifyExt,    ChipOperation::ReadChecksum,
    ChipOperation::WriteOption, ChipOperation::ReadOption, ChipOperation::ReadAddressRange,
};
constexpr std::uint16_t kPayloads[] = {kPayloadJobHeader,     kPayloadImageBlock,       kPayloadProgramBlock,
                                       kPayloadChipOperation, kPayloadWriteOption,      kPayloadReadAddressRange,
                                       kPayloadFirmwareBlock, kPayloadShort};

SimUnitConfig ConfigFrom(FuzzedDataProvider& in) {
  SimUnitConfig c;
  c.unitNumber = in.ConsumeIntegral<std::uint8_t>();
  if (in.ConsumeBool()) c.version = in.ConsumeRandomLengthString(12);
  c.loader = in.ConsumeBool();
  c.timing.lineLimit = in.ConsumeBool();
  c.timing.perProgrammedKB = SimTime{in.ConsumeIntegralInRange<int>(0, 1000)};
  c.timing.perErasedKB = SimTime{in.ConsumeIntegralInRange<int>(0, 1000)};
  // From a tenth of a second: each new chip is filled, and in stand-alone mode programmed, whole.
  c.autoInsertEvery = SimTime{in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(100000, 10000000) : 0};
  c.failureRate = in.ConsumeProbability<double>();
  c.seed = in.ConsumeIntegral<std::uint32_t>();
  SimFaults& f = c.faults;
  f.silentRequest = in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
  f.badChecksumRequest = in.ConsumeBool() ? kEveryRequest : in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
  if (in.ConsumeBool())
    f.forcedStatus.push_back({kCommands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)],
                              in.ConsumeBool() ? std::optional<std::uint16_t>(in.ConsumeIntegral<std::uint16_t>())
                                               : std::nullopt,
                              in.ConsumeIntegral<std::uint8_t>()});
  f.garbage = in.ConsumeBool();
  f.fragments = in.ConsumeBool();
  f.replyDelay = SimTime{in.ConsumeIntegralInRange<int>(0, 100000)};
  f.hangUpAfter = in.ConsumeIntegralInRange<std::uint32_t>(0, 8);
  f.chipNotBlank = in.ConsumeBool();
  f.verifyMismatch = in.ConsumeBool();
  return c;
}

std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& packet) {
  std::vector<std::uint8_t> frame(MaxRequestFrame(packet.size()));
  frame.resize(EncodeFrame(packet, frame));
  return frame;
}

// Most of the time a part of at most 64 KB per area: any size the parameters name is sized in
// the socket, and ten-megabyte chips on every request would leave little time for the rest.
void SmallChip(FuzzedDataProvider& in, std::uint8_t* params) {
  if (!in.ConsumeBool()) return;
  PutLe16(params + op::kMainKBToProcess, in.ConsumeIntegralInRange<std::uint16_t>(0, 64));
  PutLe16(params + op::kMainFlashKB, in.ConsumeIntegralInRange<std::uint16_t>(1, 64));
  PutLe16(params + op::kDataFlashUnits, in.ConsumeIntegralInRange<std::uint16_t>(0, 256));
  PutLe16(params + op::kExtFlashUnits, in.ConsumeIntegralInRange<std::uint16_t>(0, 256));
}

// A request with a right checksum: a known command (or any byte), a known payload length (or
// any), header and payload from the input.
std::vector<std::uint8_t> Request(FuzzedDataProvider& in) {
  const std::uint8_t command = in.ConsumeBool() ? kCommands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)]
                                                : in.ConsumeIntegral<std::uint8_t>();
  const std::uint16_t parameter =
      command == Cmd(Command::CmdChipOperation) && in.ConsumeBool()
          ? static_cast<std::uint16_t>(kOperations[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kOperations) - 1)])
          : in.ConsumeIntegral<std::uint16_t>();
  const std::uint16_t payload =
      in.ConsumeBool() ? kPayloads[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPayloads) - 1)]
                       : in.ConsumeIntegralInRange<std::uint16_t>(0, kMaxRequestPacket - kPacketHeaderSize - kPacketCrcSize);
  std::vector<std::uint8_t> p(kPacketHeaderSize + payload + kPacketCrcSize, 0);
  p[kOffsetCommand] = command;
  p[kOffsetParameter] = static_cast<std::uint8_t>(parameter);
  p[kOffsetParameter + 1] = static_cast<std::uint8_t>(parameter >> 8);
  for (std::size_t i = kOffsetDeviceCode; i < kOffsetPayloadLength; ++i) p[i] = in.ConsumeIntegral<std::uint8_t>();
  const std::vector<std::uint8_t> body = in.ConsumeBytes<std::uint8_t>(payload);
  std::copy(body.begin(), body.end(), p.begin() + kOffsetPayload);
  if (payload >= op::kSize) SmallChip(in, &p[kOffsetPayload]);
  // Firmware blocks carry a zero in every fourth byte; without it the unit stops at the first check.
  if (command == Cmd(Command::CmdFirmwareBlock) && in.ConsumeBool()) {
    for (std::size_t i = kOffsetPayload + 3; i < kOffsetPayload + payload; i += 4) p[i] = 0;
  }
  const bool writeOption = command == Cmd(Command::CmdChipOperation) &&
                           parameter == static_cast<std::uint16_t>(ChipOperation::WriteOption);
  if (writeOption && payload == kPayloadWriteOption)
    (void)SealPacket(p, payload, 1126);
  else
    (void)SealPacket(p, payload);
  return Framed(p);
}

// A job header the unit takes: magic, the copy of its first half, both check pairs, the mask.
std::vector<std::uint8_t> JobHeader(FuzzedDataProvider& in) {
  std::array<std::uint8_t, job::kSize> h{};
  const std::vector<std::uint8_t> fill = in.ConsumeBytes<std::uint8_t>(job::kSize);
  std::copy(fill.begin(), fill.end(), h.begin());
  SmallChip(in, &h[job::kParams]);
  std::copy_n("HRZW", 4, h.begin());
  PutLe16(&h[job::kCrcFirst], PacketCrc16(h, 0, job::kCrcFirst - 1));
  PutLe16(&h[job::kSumFirst], ByteSum16(h, 0, job::kSumFirst - 1));
  PutLe16(&h[job::kCrcSecond], PacketCrc16(h, 0, job::kCrcSecond - 1));
  PutLe16(&h[job::kSumSecond], ByteSum16(h, 0, job::kSumSecond - 1));
  std::copy_n(h.begin(), job::kCopy, h.begin() + job::kCopy);

  const auto r = in.ConsumeIntegral<std::uint16_t>();
  const auto lo = static_cast<std::uint8_t>((r & 0xFF) ^ kJobMaskK0);
  const auto hi = static_cast<std::uint8_t>((r >> 8) ^ kJobMaskK1);
  for (std::size_t i = 0; i < h.size(); i += 2) {
    h[i] ^= lo;
    h[i + 1] ^= hi;
  }
  std::vector<std::uint8_t> p(kPacketHeaderSize + job::kSize + kPacketCrcSize, 0);
  p[kOffsetCommand] = Cmd(Command::CmdJobHeader);
  p[kOffsetParameter] = static_cast<std::uint8_t>(r);
  p[kOffsetParameter + 1] = static_cast<std::uint8_t>(r >> 8);
  std::copy(h.begin(), h.end(), p.begin() + kOffsetPayload);
  (void)SealPacket(p, kPayloadJobHeader);
  return Framed(p);
}

std::vector<std::uint8_t> RunStandalone() {
  std::vector<std::uint8_t> p = {Cmd(Command::CmdRunStandalone), 'R', 'E', 'S', 'T', 0xA8, 0, 0, 0, 0, 0, 0};
  (void)SealPacket(p, kPayloadShort);
  return Framed(p);
}

// A unit inserting chips on its own never runs out of events, and each chip may be ten
// megabytes to fill and program: its clock stops here, so an input inserts at most a hundred.
constexpr SimTime kInsertingSpan{10000000};

// Moves the unit's clock on and takes what it sent; bounded in events too.
void Drain(SimUnit& unit, SimTime until) {
  std::array<std::uint8_t, 4096> out;
  for (int i = 0; i < 2000; ++i) {
    const std::optional<SimTime> next = unit.NextEventTime();
    if (!next || *next > until) break;
    unit.AdvanceTo(std::max(*next, unit.Now()));
    fuzz::Touch(std::span(out.data(), unit.TakeOutput(out)));
  }
  unit.AdvanceTo(std::max(until, unit.Now()));
  fuzz::Touch(std::span(out.data(), unit.TakeOutput(out)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const SimUnitConfig config = ConfigFrom(in);
  SimUnit unit(config);
  const SimTime stop = config.autoInsertEvery.count() > 0 ? kInsertingSpan : SimTime::max();
  // A bounded number of steps, so one input cannot keep the unit busy for seconds.
  for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
        unit.Receive(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, kMaxRaw)));
        break;
      case 1:
        unit.Receive(Request(in));
        break;
      case 2:
        unit.Receive(JobHeader(in));
        break;
      case 3:
        unit.Receive(kIdentifyQuery);
        break;
      case 4:
        unit.Receive(RunStandalone());
        break;
      case 5:
        unit.InsertChip();
        break;
      case 6:
        if (unit.Plugged())
          unit.Unplug();
        else
          unit.Plug();
        break;
      default:
        Drain(unit, std::min(stop, unit.Now() + SimTime{in.ConsumeIntegralInRange<int>(0, 5000000)}));
        break;
    }
    fuzz::Touch(unit.IdentificationText());
  }
  Drain(unit, std::min(stop, unit.Now() + SimTime{60000000}));
  return 0;
}
