// The receive path of one unit: frames cut out of deliveries, decoded, checked and routed.
// "per_byte" is the CPU time per wire byte; ten units at 1,000,000 baud deliver at most
// 10 x 91,000 bytes per second, so the share of one core is per_byte (ns) x 0.091 %.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "base/clock.h"
#include "base/null_console.h"
#include "base/operator_console.h"
#include "link/frame_codec.h"
#include "link/unit_link.h"

namespace ravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using QuietConsole = NullConsole;

class StillClock final : public Clock {
 public:
  std::string ShortDate() const override { return "2026-01-01"; }
  std::string LongTime() const override { return "00:00:00"; }
  std::string IsoTime() const override { return "2026-01-01T00:00:00+00:00"; }
  void Seed(std::uint32_t) override {}
  std::uint32_t Random(std::uint32_t) override { return 0; }
  void after(int, std::function<void()>) override {}
  std::int64_t NowMs() const override { return 0; }
};

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// A sealed packet with a payload of n bytes, framed as a unit frames it (no trailer).
Bytes ReplyFrame(const Bytes& payload) {
  Bytes packet(kPacketHeaderSize + payload.size() + kPacketCrcSize, 0);
  packet[0] = static_cast<std::uint8_t>(Command::CmdReadMain);
  std::copy(payload.begin(), payload.end(), packet.begin() + kOffsetPayload);
  (void)SealPacket(packet, static_cast<std::uint16_t>(payload.size()));
  Bytes frame(MaxRequestFrame(packet.size()));
  frame.resize(EncodeFrame(packet, frame) - kFrameTrailerLength);
  return frame;
}

void ReportPerByte(benchmark::State& state, std::size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytesPerIteration));
  state.counters["per_byte"] = benchmark::Counter(
      static_cast<double>(bytesPerIteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EncodeRequest(benchmark::State& state) {
  const Bytes packet = RandomBytes(kMaxRequestPacket, 1);
  auto frame = std::make_unique<std::array<std::uint8_t, kSendFrameSize>>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeFrame(packet, *frame));
    benchmark::ClobberMemory();
  }
  ReportPerByte(state, packet.size());
}
BENCHMARK(BM_EncodeRequest);

// A 4096-byte read reply delivered in pieces of range(0) bytes (0 = whole) to an identified
// unit waiting on a block read, through to its stage handler.
void ReceiveReply(benchmark::State& state, const Bytes& frame) {
  QuietConsole console;
  StillClock clock;
  TChipRecord chip;
  auto link = std::make_unique<UnitLink>(console, clock, chip);
  const UnitIndex unit(3);
  std::size_t replies = 0;
  link->handlers().Register(Stage::ReadMain, [&](UnitIndex, std::uint8_t status) { replies += status == 0; });
  TUnitChannel& ch = link->channel(unit);
  ch.UnitConnected = true;
  ch.UnitStage = Stage::ReadMain;
  const std::size_t piece = state.range(0) == 0 ? frame.size() : static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t at = 0; at < frame.size(); at += piece)
      link->ReceiveData(unit, frame.data() + at, std::min(piece, frame.size() - at));
  }
  if (replies != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a reply was lost");
  ReportPerByte(state, frame.size());
}

void BM_ReceiveReply(benchmark::State& state) { ReceiveReply(state, ReplyFrame(RandomBytes(kMaxReplyData, 2))); }
BENCHMARK(BM_ReceiveReply)->Arg(0)->Arg(64)->Arg(256)->Arg(1024)->Arg(2048);

// Every data byte a delimiter or an escape: the frame doubles to 8214 bytes.
void BM_ReceiveEscapedReply(benchmark::State& state) {
  Bytes payload(kMaxReplyData);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = i % 2 ? kFrameEnd : kFrameEsc;
  ReceiveReply(state, ReplyFrame(payload));
}
BENCHMARK(BM_ReceiveEscapedReply)->Arg(0)->Arg(64)->Arg(2048);

}  // namespace
}  // namespace ravel

BENCHMARK_MAIN();
