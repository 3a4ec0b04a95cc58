// Bytes from a unit, through the receive path of one gang position: frame cutting, decoding,
// identification, stage reports and the stage handlers. The unit starts in a state taken from
// the input (identified or not, busy in some stage, a required firmware version) and the input
// then mixes raw deliveries with well-formed replies, reports and identification answers, so
// both the byte level and the routing behind a valid checksum are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "link/frame_codec.h"
#include "link/identification.h"
#include "link/request_builders.h"
#include "link/unit_link.h"
#include "ops/option_read_printout.h"

using namespace ravel;

namespace {

// Accepts every write, reading it.
class SinkPort final : public SerialPort {
 public:
  void OpenPort() override {}
  void ClosePort() override {}
  bool IsOpen() const override { return true; }
  bool WriteData(const std::uint8_t* data, std::size_t length) override {
    fuzz::Touch(std::span(data, length));
    return length != 0;
  }
  bool Drain(int) override { return true; }
  const std::string& CommName() const override { return name_; }
  void SetCommName(const std::string& name) override { name_ = name; }

 private:
  std::string name_ = "/dev/ttyFUZZ";
};

constexpr Stage kHandledStages[] = {
    Stage::JobHeader,   Stage::LoadMain,    Stage::LoadExt,     Stage::LoadData,    Stage::BlankCheck,
    Stage::Erase,       Stage::ProgramMain, Stage::VerifyMain,  Stage::VerifyExt,   Stage::VerifyData,
    Stage::ReadMain,    Stage::ProgramExt,  Stage::ReadExt,     Stage::ReadChecksum, Stage::ProgramData,
    Stage::ReadData,    Stage::WriteOption, Stage::ReadOption,  Stage::ReadRange,   Stage::ReadRangeBlocks,
};

struct Bench {
  fuzz::FuzzConsole console;
  fuzz::FuzzClock clock;
  // The job fields the reply printouts read; the rest stays at start-up.
  std::unique_ptr<Job> job = std::make_unique<Job>();
  TChipRecord& chip = job->chip;
  std::unique_ptr<UnitLink> link = std::make_unique<UnitLink>(console, clock, chip);
  SinkPort port;

  Bench() {
    // Stand-ins for the operation handlers: read the whole reply, then end the operation or
    // go on with a next request, as the real ones do.
    for (const Stage stage : kHandledStages) {
      link->handlers().Register(stage, [this, stage](UnitIndex unit, std::uint8_t status) {
        fuzz::Require(unit.value() < kMaxUnits, "handler unit");
        const ByteView reply = link->ReplyPacket(unit);
        fuzz::Require(reply.size() <= kPacketBlockSize, "reply longer than the packet block");
        fuzz::Touch(reply);
        if (stage == Stage::ReadOption) PrintOptionReadResult(*job, reply, unit, console, clock);
        if (IsSuccess(status) && stage == Stage::LoadMain) {
          (void)SendRunStandalone(*link, unit);
          return;
        }
        link->EndOperation(unit, !IsSuccess(status));
        link->ReportResult(status, unit);
      });
    }
    link->StartFirmwareUpgrade = [this](UnitIndex unit) {
      TUnitChannel& ch = link->channel(unit);
      ch.UnitStage = Stage::FirmwareUpgrade;
      ch.UnitBusy = true;
    };
  }
};

std::vector<std::uint8_t> Framed(const std::vector<std::uint8_t>& packet) {
  std::vector<std::uint8_t> frame(MaxRequestFrame(packet.size()));
  frame.resize(EncodeFrame(packet, frame) - kFrameTrailerLength);
  return frame;
}

// A reply with a right checksum: header and payload from the input, N as long as the payload.
std::vector<std::uint8_t> ReplyFrame(FuzzedDataProvider& in) {
  const auto payload = in.ConsumeIntegralInRange<std::uint16_t>(0, kMaxReplyData + 16);
  std::vector<std::uint8_t> packet = in.ConsumeBytes<std::uint8_t>(kPacketHeaderSize);
  packet.resize(kPacketHeaderSize + payload + kPacketCrcSize);
  const std::vector<std::uint8_t> body = in.ConsumeBytes<std::uint8_t>(payload);
  std::copy(body.begin(), body.end(), packet.begin() + kOffsetPayload);
  (void)SealPacket(packet, payload);
  if (in.ConsumeBool()) packet[kOffsetPayloadLength] = in.ConsumeIntegral<std::uint8_t>();  // N that lies
  return Framed(packet);
}

// A stage report with its check byte.
std::vector<std::uint8_t> ReportFrame(FuzzedDataProvider& in) {
  std::vector<std::uint8_t> r = {kProgressReportCode};
  for (int i = 0; i < 6; ++i) r.push_back(in.ConsumeIntegral<std::uint8_t>());
  std::uint8_t sum = 0;
  for (const std::uint8_t b : r) sum = static_cast<std::uint8_t>(sum + b);
  r.push_back(static_cast<std::uint8_t>(0x100 - sum));
  return Framed(r);
}

// An identification answer: the model name the host expects, the loader's, or none; a text
// and a length field that may or may not agree with it.
std::vector<std::uint8_t> IdentifyFrame(FuzzedDataProvider& in) {
  std::vector<std::uint8_t> p(kOffsetIdentifyText, 0);
  std::copy(kIdentifyReplyTag.begin(), kIdentifyReplyTag.end(), p.begin());
  p[kOffsetUnitNumber] = in.ConsumeIntegral<std::uint8_t>();
  static constexpr std::string_view kPrefixes[] = {kExpectedModel, kLoaderModel, ""};
  const std::string_view prefix = kPrefixes[in.ConsumeIntegralInRange<int>(0, 2)];
  p.insert(p.end(), prefix.begin(), prefix.end());
  const std::string text = in.ConsumeRandomLengthString(200);
  p.insert(p.end(), text.begin(), text.end());
  const auto declared = in.ConsumeBool() ? static_cast<std::uint16_t>(p.size() - kOffsetIdentifyText)
                                         : in.ConsumeIntegral<std::uint16_t>();
  p[kOffsetIdentifyTextLength] = static_cast<std::uint8_t>(declared);
  p[kOffsetIdentifyTextLength + 1] = static_cast<std::uint8_t>(declared >> 8);
  return Framed(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench bench;
  FuzzedDataProvider in(data, size);
  UnitLink& link = *bench.link;
  const UnitIndex unit(in.ConsumeIntegralInRange<std::size_t>(0, kMaxUnits - 1));

  link.channel(unit) = TUnitChannel{};
  link.AttachPort(unit, bench.port);
  // Another unit in the middle of its own operation, with half a frame received.
  const UnitIndex other((unit.value() + 1) % kMaxUnits);
  TUnitChannel& bystander = link.channel(other);
  bystander = TUnitChannel{};
  bystander.UnitConnected = bystander.UnitBusy = true;
  bystander.UnitStage = Stage::ReadMain;
  bystander.RxBuffer[0] = kFrameEnd;
  bystander.RxBuffer[1] = 0x9B;
  bystander.RxLength = 2;
  bystander.Watchdog = 77;
  bystander.gauge = {50, 20, GaugeColour::Blue};
  link.ResetSearch();
  link.TotalOkCount = link.TotalNgCount = 0;
  link.RequiredVersion = {};
  const std::string required = in.ConsumeRandomLengthString(link.RequiredVersion.size());
  std::copy(required.begin(), required.end(), link.RequiredVersion.begin());
  bench.chip.MainFlashKB = in.ConsumeIntegral<std::uint16_t>();
  ControlSetting& cs = bench.job->settings;
  cs.ChipFamily = in.ConsumeIntegral<std::uint8_t>();
  cs.ChipCtrl = in.ConsumeIntegral<std::uint8_t>();
  cs.InterfaceCtrl = in.ConsumeIntegral<std::uint8_t>();
  cs.OptionRows = in.ConsumeIntegral<std::uint8_t>();
  bench.chip.IdCodeLength = in.ConsumeIntegral<std::uint8_t>();

  TUnitChannel& ch = link.channel(unit);
  auto setState = [&] {
    ch.UnitConnected = in.ConsumeBool();
    ch.UnitBusy = in.ConsumeBool();
    ch.UnitStage = static_cast<Stage>(in.ConsumeIntegral<std::uint8_t>());
  };
  setState();

  while (in.remaining_bytes() > 0) {
    std::vector<std::uint8_t> bytes;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 2 * kMaxDelivery));
        break;
      case 1:
        bytes = ReplyFrame(in);
        break;
      case 2:
        bytes = ReportFrame(in);
        break;
      case 3:
        bytes = IdentifyFrame(in);
        break;
      case 4:
        link.ReceiveError(unit);
        break;
      case 5:
        setState();
        break;
      case 6: {
        // A long run of one byte: overlong frames and a full RxBuffer without a long input.
        const auto n = in.ConsumeIntegralInRange<std::size_t>(0, 3 * kFrameBufferSize);
        bytes.assign(n, in.ConsumeIntegral<std::uint8_t>());
        break;
      }
      default: {
        const auto total = in.ConsumeIntegral<std::uint16_t>();
        link.BeginOperation(unit, total, in.ConsumeBool());
        break;
      }
    }
    // Delivered in up to three pieces, as a port splits what it reads.
    std::size_t at = 0;
    for (int piece = 0; piece < 3 && at < bytes.size(); ++piece) {
      const std::size_t n = piece == 2 ? bytes.size() - at : in.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - at);
      link.ReceiveData(unit, bytes.data() + at, n);
      at += n;
    }
    if (at < bytes.size()) link.ReceiveData(unit, bytes.data() + at, bytes.size() - at);
    fuzz::Require(ch.RxLength <= ch.RxBuffer.size(), "RxLength beyond RxBuffer");
    fuzz::Require(ch.PacketLength <= ch.PacketBlock.size(), "PacketLength beyond PacketBlock");
    fuzz::Touch(IdentificationText(ch));
  }
  fuzz::Require(bystander.UnitStage == Stage::ReadMain && bystander.UnitBusy && bystander.RxLength == 2 &&
                    bystander.Watchdog == 77 && bystander.gauge.position == 20 && bystander.OkCount == 0,
                "another unit noticed");
  return 0;
}
