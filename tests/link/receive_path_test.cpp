/*
 * Tests the receive side of the unit link in two layers. ReceiveBytes is driven directly through
 * ChannelBench: it cuts a channel's raw byte stream into C0-delimited frames in FrameBuffer,
 * reports each to a FrameSink, and holds only an unfinished frame in RxBuffer between deliveries.
 * UnitLinkTest works through LinkBench ports, where each complete frame is routed by the unit's
 * stage to a recorded handler, to a default ending, or to a packet error shown on the gauge and
 * memo. Later tests cover watchdog reloads, line errors, BeginOperation and EndOperation state,
 * operation hooks, SendPacket and ten interleaved units.
 */
#include <gtest/gtest.h>

#include <random>

#include "link/unit_channel.h"
#include "link_test_util.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::Hex;
using testing::Reply;
using testing::StatusReply;
using testing::ToHex;
using testing::UnitFrame;

// Records every frame ReceiveBytes cuts out, as hex, and the overlong ones.
struct FrameLog final : FrameSink {
  explicit FrameLog(TUnitChannel& ch) : ch(ch) {}
  // Reads the frame from FrameBuffer at the moment of the callback; n is its length there,
  // delimiters included.
  void OnFrame(std::size_t n) override { frames.push_back(ToHex(ByteView(ch.FrameBuffer.data(), n))); }
  void OnOverlongFrame() override { ++overlong; }
  TUnitChannel& ch;
  std::vector<std::string> frames;
  int overlong = 0;
};

struct ChannelBench {
  // ch is declared before log because log keeps a reference to *ch, and members are built in
  // declaration order.
  std::unique_ptr<TUnitChannel> ch = std::make_unique<TUnitChannel>();
  FrameLog log{*ch};
  void Deliver(const Bytes& b) { ReceiveBytes(*ch, b.data(), b.size(), log); }
  // The bytes RxBuffer holds over for the next delivery, as hex.
  std::string Kept() const { return ToHex(ByteView(ch->RxBuffer.data(), ch->RxLength)); }
};

TEST(ReceiveBytes, CutsFramesAndKeepsOnlyThePartialOne) {
  struct Case {
    const char* name;
    std::vector<const char*> deliveries;
    std::vector<const char*> frames;
    const char* kept;
  } cases[] = {
      {"one frame", {"C0 01 02 C0"}, {"C0 01 02 C0"}, ""},
      {"echoed trailer before the opener", {"FF FF FF FF FF C0 11 C0"}, {"C0 11 C0"}, ""},
      {"doubled opener", {"C0 C0 22 C0"}, {"C0 22 C0"}, ""},
      {"run of delimiters", {"C0 C0 C0 33 C0"}, {"C0 33 C0"}, ""},
      {"two frames and a half", {"C0 01 C0 C0 02 C0 C0 03"}, {"C0 01 C0", "C0 02 C0"}, "C0 03"},
      {"three deliveries", {"C0 01", "02 03", "04 C0"}, {"C0 01 02 03 04 C0"}, ""},
      {"opener split from its double", {"C0", "C0 05 C0"}, {"C0 05 C0"}, ""},
      {"garbage alone is not kept", {"AA BB CC"}, {}, ""},
      {"trailer after the frame", {"C0 01 C0 FF FF"}, {"C0 01 C0"}, ""},
      {"a closing delimiter then a lone one", {"C0 01 C0 C0"}, {"C0 01 C0"}, "C0"},
      {"garbage before a partial frame is dropped", {"AA C0 01"}, {}, "C0 01"},
  };
  // Every case starts from a fresh channel. In "doubled opener", C0 C0 22 C0 yields only C0 22 C0,
  // so two delimiters in a row give no empty frame and the second acts as the opener; in "a
  // closing delimiter then a lone one" the final C0 is kept as the start of the next frame, while
  // garbage with no C0 is never kept.
  for (const auto& c : cases) {
    ChannelBench b;
    for (const char* d : c.deliveries) b.Deliver(Hex(d));
    EXPECT_EQ(b.log.frames, std::vector<std::string>(c.frames.begin(), c.frames.end())) << c.name;
    EXPECT_EQ(b.Kept(), c.kept) << c.name;
  }
}

TEST(ReceiveBytes, LongestEscapedReplyFitsAndOneByteMoreIsOverlong) {
  const Bytes fits = UnitFrame(Bytes(kMaxReplyPacket, kFrameEnd));
  // Every byte is kFrameEnd and so is escaped to two bytes, the longest frame a
  // kMaxReplyPacket-byte packet can make; its size equalling kFrameBufferSize pins the buffer to
  // exactly that worst case.
  ASSERT_EQ(fits.size(), kFrameBufferSize);
  const Bytes tooLong = UnitFrame(Bytes(kMaxReplyPacket + 1, kFrameEnd));
  const Bytes next = Hex("C0 01 02 03 04 05 06 07 08 C0");

  ChannelBench b;
  // Cut into pieces of at most kMaxDelivery bytes, as a port delivers them.
  for (std::size_t at = 0; at < fits.size(); at += kMaxDelivery)
    b.Deliver(Bytes(fits.begin() + at, fits.begin() + std::min(fits.size(), at + kMaxDelivery)));
  ASSERT_EQ(b.log.frames.size(), 1u);
  EXPECT_EQ(b.log.overlong, 0);

  // The overlong frame and a valid one arrive in one delivery; the valid one must still come out
  // whole, so after the overlong report the cutter resumes at the next opener.
  b.Deliver(Concat({tooLong, next}));
  EXPECT_EQ(b.log.overlong, 1);
  ASSERT_EQ(b.log.frames.size(), 2u);
  EXPECT_EQ(b.log.frames[1], ToHex(next));
}

TEST(ReceiveBytes, EndlessFrameNeverOverflowsAndTheStreamRecovers) {
  ChannelBench b;
  b.Deliver(Hex("C0 01"));
  // An opener, then 20 deliveries of 0x41 with no closing delimiter; RxLength must stay below
  // kFrameBufferSize throughout, so the excess of an unfinished frame is not kept.
  for (int i = 0; i < 20; ++i) {
    b.Deliver(Bytes(kMaxDelivery, 0x41));
    ASSERT_LE(b.ch->RxLength, kRxBufferSize);
    ASSERT_LT(b.ch->RxLength, kFrameBufferSize);
  }
  EXPECT_GE(b.log.overlong, 1);
  // The endless frame's own closing delimiter is followed by the next frame's opener.
  b.Deliver(Hex("C0 C0 01 02 03 04 05 06 07 08 C0"));
  ASSERT_FALSE(b.log.frames.empty());
  EXPECT_EQ(b.log.frames.back(), "C0 01 02 03 04 05 06 07 08 C0");
  // Nothing is left over once the recovered frame is cut.
  EXPECT_EQ(b.ch->RxLength, 0);
}

TEST(ReceiveBytes, DeliveryLargerThanTheBufferLosesNothing) {
  Bytes stream;
  std::vector<std::string> expected;
  // Each of the 12 frames carries a 3000-byte payload and is followed by five 0xFF bytes, as a
  // host-side trailer would be.
  for (int i = 0; i < 12; ++i) {
    const Bytes f = UnitFrame(Reply(Bytes(3000, static_cast<std::uint8_t>(i))));
    expected.push_back(ToHex(f));
    stream = Concat({stream, f, Bytes(5, 0xFF)});
  }
  // Guards the premise: the single delivery is more than three RxBuffers long, so it cannot be
  // held in one.
  ASSERT_GT(stream.size(), 3 * kRxBufferSize);
  ChannelBench b;
  b.Deliver(stream);
  EXPECT_EQ(b.log.frames, expected);
  EXPECT_EQ(b.ch->RxLength, 0);
}

// Random packets of every byte value, framed as the host frames them, delivered cut at
// random points with garbage between frames, come out as the same packets in order.
TEST(ReceiveBytes, RandomRoundTripWithGarbageAndRandomCuts) {
  // Fixed seeds 1 to 6 keep every run repeatable.
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
    std::vector<Bytes> packets;
    Bytes stream;
    for (int i = 0; i < 40; ++i) {
      // The first packet is the shortest used (8 bytes), the second the longest request, the rest
      // random between them.
      const std::size_t n = i == 0 ? 8 : i == 1 ? kMaxRequestPacket : pick(8, kMaxRequestPacket);
      Bytes p(n);
      const bool dense = i > 1 && pick(0, 3) == 0;  // only delimiters and escapes
      // Dense packets use only 0xC0 and 0xC0 + 0x1B = 0xDB, the delimiter and escape bytes, so
      // every byte is escaped.
      for (auto& x : p) x = dense ? static_cast<std::uint8_t>(0xC0 + pick(0, 1) * 0x1B) : static_cast<std::uint8_t>(pick(0, 255));
      // Escaping doubles a dense packet, and only up to kMaxReplyPacket bytes does the doubled
      // frame fit the frame buffer.
      if (dense && n > kMaxReplyPacket) p.resize(kMaxReplyPacket);  // the longest that always fits
      packets.push_back(p);
      Bytes frame(MaxRequestFrame(p.size()));
      // Kept at EncodeFrame's full length, trailer included, so trailer bytes also sit between
      // frames.
      frame.resize(EncodeFrame(p, frame));
      Bytes garbage(pick(0, 40));
      for (auto& g : garbage) {
        g = static_cast<std::uint8_t>(pick(0, 255));
        // Garbage never contains kFrameEnd, which would open a false frame.
        if (g == kFrameEnd) g = 0x3C;
      }
      stream = Concat({stream, garbage, frame});
    }

    ChannelBench b;
    std::vector<Bytes> received;
    struct Decoder final : FrameSink {
      TUnitChannel& ch;
      std::vector<Bytes>& out;
      Decoder(TUnitChannel& c, std::vector<Bytes>& o) : ch(c), out(o) {}
      void OnFrame(std::size_t n) override {
        const DecodedFrame d = DecodeFrame(ByteView(ch.FrameBuffer.data(), n), ch.PacketBlock);
        // Each cut frame must decode into PacketBlock with kStatusOk; the decoded length then
        // bounds the copy.
        ASSERT_EQ(d.status, kStatusOk);
        out.emplace_back(ch.PacketBlock.begin(), ch.PacketBlock.begin() + static_cast<std::ptrdiff_t>(d.length));
      }
      void OnOverlongFrame() override { ADD_FAILURE() << "overlong"; }
    } decoder(*b.ch, received);

    for (std::size_t at = 0; at < stream.size();) {
      // A random cut of 1 to kMaxDelivery bytes, clipped to what is left.
      const std::size_t n = std::min(stream.size() - at, pick(1, kMaxDelivery));
      ReceiveBytes(*b.ch, stream.data() + at, n, decoder);
      at += n;
    }
    ASSERT_EQ(received.size(), packets.size()) << "seed " << seed;
    for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(received[i], packets[i]) << "seed " << seed << " #" << i;
  }
}

class UnitLinkTest : public ::testing::Test {
 protected:
  // One handler call: the 0-based unit index, the status passed in and a copy of the reply packet.
  struct Call {
    std::size_t unit;
    std::uint8_t status;
    Bytes packet;
  };

  // Stage handlers that record what they were given and leave the unit waiting.
  void Record(Stage stage) {
    // Registered per stage; the handler sets ReplyAwaited so the unit accepts the next reply,
    // which is otherwise ignored as stray, as the "stray reply" case shows.
    link().handlers().Register(stage, [this](UnitIndex u, std::uint8_t status) {
      const ByteView p = link().ReplyPacket(u);
      // Copied into the Call, since a ByteView only refers to bytes held elsewhere.
      calls.push_back({u.value(), status, Bytes(p.begin(), p.end())});
      link().channel(u).ReplyAwaited = true;  // as if the next request went out
    });
  }
  // Puts a unit mid-operation: connected, begun with the given gauge total, then forced to the
  // stage and marked as waiting; the stage is set after BeginOperation so whatever that leaves
  // there is overwritten.
  void Await(std::size_t unit, Stage stage, std::uint16_t total = 100) {
    bench.Connect(unit);
    link().BeginOperation(UnitIndex(unit), total, true);
    bench.Unit(unit).UnitStage = stage;
    bench.Unit(unit).ReplyAwaited = true;
  }
  UnitLink& link() { return bench.link; }

  testing::LinkBench bench;
  std::vector<Call> calls;
};

TEST_F(UnitLinkTest, ReplySplitOverThreeDeliveriesIsDispatchedOnceAfterTheThird) {
  Record(Stage::BlankCheck);
  Await(2, Stage::BlankCheck);
  const Bytes f = UnitFrame(StatusReply(0x06));
  // Split as the first 3 bytes, all but the last, and the last byte, the closing delimiter; the
  // handler must run only once that arrives.
  bench.Deliver(2, Bytes(f.begin(), f.begin() + 3));
  bench.Deliver(2, Bytes(f.begin() + 3, f.end() - 1));
  EXPECT_TRUE(calls.empty());
  bench.Deliver(2, Bytes(f.end() - 1, f.end()));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].unit, 2u);
  EXPECT_EQ(calls[0].status, 0x06);
  EXPECT_EQ(bench.Unit(2).RxLength, 0);
}

TEST_F(UnitLinkTest, TwoFramesDispatchInOrderAndTheThirdWaits) {
  Record(Stage::VerifyMain);
  Await(0, Stage::VerifyMain);
  const Bytes third = UnitFrame(StatusReply(0x45));
  const std::size_t half = third.size() / 2;
  // Two whole replies and half a third in one delivery: the first two dispatch in order, the half
  // waits in RxBuffer for the rest.
  bench.Deliver(0, Concat({UnitFrame(StatusReply(0x06)), UnitFrame(StatusReply(0x31)), Bytes(third.begin(), third.begin() + half)}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].status, 0x06);
  EXPECT_EQ(calls[1].status, 0x31);
  EXPECT_EQ(ToHex(ByteView(bench.Unit(0).RxBuffer.data(), bench.Unit(0).RxLength)),
            ToHex(ByteView(third).first(half)));
  bench.Deliver(0, Bytes(third.begin() + half, third.end()));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].status, 0x45);
}

TEST_F(UnitLinkTest, RoutesByStageWithTheReplyStatus) {
  const Bytes data = [] {
    // kMaxReplyData bytes counting 0 to 255 over and over.
    Bytes d(kMaxReplyData);
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i);
    return d;
  }();
  Bytes badCrc = StatusReply(0x06);
  // Flipping the last byte spoils the CRC while the frame stays well formed.
  badCrc.back() ^= 0xFF;
  // The header claims 4096 data bytes, 100 arrived; the checksum matches what arrived.
  Bytes shortData = Reply(Bytes(100, 0x5A));
  // Bytes 6 and 7 hold the data length low byte first: 00 10 is 0x1000, 4096.
  shortData[6] = 0x00;
  shortData[7] = 0x10;
  // Recomputed over bytes 0 through size-3, everything before the two CRC bytes, and stored low
  // byte first, so only the length is wrong.
  const std::uint16_t crc = PacketCrc16(shortData, 0, static_cast<std::uint32_t>(shortData.size() - 3));
  shortData[shortData.size() - 2] = static_cast<std::uint8_t>(crc);
  shortData[shortData.size() - 1] = static_cast<std::uint8_t>(crc >> 8);

  // Handler: the stage's handler runs; Default: no handler, the unit ends idle with a full blue
  // gauge; PacketError: the unit fails with a red gauge and a memo line; Ignored: nothing changes.
  enum class Route { Handler, Default, PacketError, Ignored };
  struct Case {
    const char* name;
    Stage stage;
    Bytes frame;
    Route route;
    std::uint8_t status;
    bool awaited = true;  // a request is out
  } cases[] = {
      {"result success", Stage::BlankCheck, UnitFrame(StatusReply(0x06)), Route::Handler, 0x06},
      {"result error", Stage::BlankCheck, UnitFrame(StatusReply(0xC1)), Route::Handler, 0xC1},
      {"data reply", Stage::ReadMain, UnitFrame(Reply(data, 0x9B)), Route::Handler, 0x00},
      {"checksum mismatch", Stage::BlankCheck, UnitFrame(badCrc), Route::Handler, 0x23},
      {"reply while idle", Stage::Idle, UnitFrame(StatusReply(0x06)), Route::Ignored, 0},
      {"stray reply, no request out", Stage::BlankCheck, UnitFrame(StatusReply(0x06)), Route::Ignored, 0, false},
      {"garbage, no request out", Stage::BlankCheck, Hex("C0 93 00 00 80 C0"), Route::Ignored, 0, false},
      {"stage without handler", static_cast<Stage>(77), UnitFrame(StatusReply(0x31)), Route::Default, 0},
      {"body shorter than 8", Stage::BlankCheck, Hex("C0 93 00 00 80 C0"), Route::PacketError, 0},
      {"bad escape", Stage::BlankCheck, Hex("C0 93 00 00 80 00 00 01 00 DB 01 C0"), Route::PacketError, 0},
      {"length disagrees with N", Stage::ReadMain, UnitFrame(shortData), Route::PacketError, 0},
  };
  // The bytes C0 93 00 00 80 C0 are ignored with no request out but give a packet error while one
  // is awaited, so the awaited check comes before the packet is validated; a checksum mismatch
  // still reaches the handler, with status 0x23.
  Record(Stage::BlankCheck);
  Record(Stage::ReadMain);
  for (const auto& c : cases) {
    calls.clear();
    bench.console.memo.clear();
    Await(4, c.stage);
    bench.Unit(4).ReplyAwaited = c.awaited;
    // Gauge state before delivery, to show an ignored frame leaves it alone.
    const auto before = bench.console.gauges[4];
    bench.Deliver(4, c.frame);
    const TUnitChannel& ch = bench.Unit(4);
    const auto& gauge = bench.console.gauges[4];
    switch (c.route) {
      case Route::Ignored:
        EXPECT_TRUE(calls.empty()) << c.name;
        EXPECT_TRUE(ch.UnitBusy) << c.name;
        EXPECT_EQ(ch.UnitStage, c.stage) << c.name;
        EXPECT_EQ(gauge.colour, before.colour) << c.name;
        EXPECT_EQ(gauge.position, before.position) << c.name;
        EXPECT_TRUE(bench.console.memo.empty()) << c.name;
        break;
      case Route::Handler:
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].status, c.status) << c.name;
        EXPECT_TRUE(ch.UnitBusy) << c.name;
        break;
      case Route::Default:
        EXPECT_TRUE(calls.empty()) << c.name;
        EXPECT_FALSE(ch.UnitBusy) << c.name;
        EXPECT_EQ(ch.UnitStage, Stage::Idle) << c.name;
        EXPECT_EQ(gauge.colour, GaugeColour::Blue) << c.name;
        EXPECT_EQ(gauge.position, gauge.max) << c.name;
        EXPECT_TRUE(bench.console.memo.empty()) << c.name;
        break;
      case Route::PacketError:
        EXPECT_TRUE(calls.empty()) << c.name;
        EXPECT_FALSE(ch.UnitBusy) << c.name;
        EXPECT_EQ(ch.UnitStage, Stage::Idle) << c.name;
        EXPECT_EQ(gauge.colour, GaugeColour::Red) << c.name;
        // One memo line stamped with the fake clock's 10:00:00 and the 1-based unit name, C5 for
        // index 4.
        EXPECT_EQ(bench.console.MemoText(), "> 10:00:00 C5 : 数据包错误！\n") << c.name;
        break;
    }
  }
  // The data reply reached its handler whole.
  calls.clear();
  // The Handler cases checked only the status; this checks the data reply is passed on byte for
  // byte.
  Await(4, Stage::ReadMain);
  bench.Deliver(4, UnitFrame(Reply(data, 0x9B)));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].packet, Reply(data, 0x9B));
}

TEST_F(UnitLinkTest, StageReportDuringAnOperationMovesTheGaugeAndLeavesTheOperation) {
  Record(Stage::ProgramMain);
  Await(1, Stage::ProgramMain, 64);
  // A report for stage 0x40 with count 0 of 200 moves the gauge to position 2 of a new max of 200,
  // calls no handler and keeps the operation's stage.
  bench.Deliver(1, UnitFrame(testing::StageReport(0x40, 0, 0, 200)));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(bench.Unit(1).UnitBusy);
  EXPECT_EQ(bench.Unit(1).UnitStage, Stage::ProgramMain);
  EXPECT_EQ(bench.console.gauges[1].position, 2);
  EXPECT_EQ(bench.console.gauges[1].max, 200);
  // The report did not take the place of the awaited reply, so the following status reply still
  // dispatches.
  bench.Deliver(1, UnitFrame(StatusReply(0x00)));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, 0x00);
}

TEST_F(UnitLinkTest, LineErrorDropsThePartialFrameExceptOnTheFirstUnit) {
  Record(Stage::Erase);
  const Bytes f = UnitFrame(StatusReply(0x06));
  for (std::size_t unit : {0u, 1u, 9u}) {
    calls.clear();
    Await(unit, Stage::Erase);
    bench.Deliver(unit, Bytes(f.begin(), f.begin() + 4));
    // After the line error, units other than index 0 have dropped the first 4 bytes, so the rest
    // gives no call; its closing C0 is then kept as an opener and the full frame that follows
    // dispatches.
    bench.ports[unit].LineError();
    bench.Deliver(unit, Bytes(f.begin() + 4, f.end()));
    EXPECT_EQ(calls.size(), unit == 0 ? 1u : 0u) << "C" << unit + 1;
    bench.Deliver(unit, f);
    EXPECT_EQ(calls.size(), unit == 0 ? 2u : 1u) << "C" << unit + 1;
  }
}

TEST_F(UnitLinkTest, EveryDeliveryReloadsTheWatchdogByPosition) {
  for (std::size_t unit : {0u, 1u, 9u}) {
    bench.Unit(unit).Watchdog = 3;
    bench.Deliver(unit, Hex("FF"));
    // Any delivery, even one garbage byte, reloads the watchdog: 500 for the first unit, 1000 for
    // the others.
    EXPECT_EQ(bench.Unit(unit).Watchdog, unit == 0 ? 500 : 1000);
  }
}

TEST_F(UnitLinkTest, OverlongFrameFailsABusyUnitAndNotAnIdleOne) {
  Record(Stage::ReadMain);
  const Bytes overlong = UnitFrame(Bytes(kMaxReplyPacket + 1, kFrameEnd));
  Await(3, Stage::ReadMain);
  // Chunks of at most kMaxDelivery, while the unit at index 3 is waiting for a reply.
  for (std::size_t at = 0; at < overlong.size(); at += kMaxDelivery)
    bench.Deliver(3, Bytes(overlong.begin() + at, overlong.begin() + std::min(overlong.size(), at + kMaxDelivery)));
  EXPECT_FALSE(bench.Unit(3).UnitBusy);
  EXPECT_EQ(bench.console.gauges[3].colour, GaugeColour::Red);
  EXPECT_EQ(bench.console.MemoText(), "> 10:00:00 C4 : 数据包错误！\n");
  EXPECT_TRUE(calls.empty());

  bench.console.memo.clear();
  bench.Connect(5);
  // A connected but idle unit gets the same overlong frame and writes no memo.
  bench.Deliver(5, overlong);
  EXPECT_TRUE(bench.console.memo.empty());
}

TEST_F(UnitLinkTest, BeginAndEndOperationArmAndReleaseTheUnit) {
  // The BlockEnd expected when the operation is not block counted.
  bench.chip.MainFlashKB = 2048;
  struct Case {
    std::uint16_t total;
    bool blockCounted;
    std::uint16_t blockEnd;
    bool timed;
    int position;
  } cases[] = {
      {512, true, 512, false, 4},
      {1000, false, 2048, true, 20},
      {49, false, 2048, true, 0},
  };
  // BeginOperation runs three times on one unit, so later cases begin on a busy unit; each resets
  // BlockPos from 77 to 0 and arms the watchdog at 1500. Block-counted runs end at total; the
  // others end at MainFlashKB and use timed progress.
  for (const auto& c : cases) {
    auto& ch = bench.Unit(6);
    ch.BlockPos = 77;
    link().BeginOperation(UnitIndex(6), c.total, c.blockCounted);
    EXPECT_TRUE(ch.UnitBusy);
    EXPECT_EQ(ch.Watchdog, 1500);
    EXPECT_EQ(ch.BlockPos, 0);
    EXPECT_EQ(ch.BlockEnd, c.blockEnd);
    EXPECT_EQ(ch.TimedProgress, c.timed);
    EXPECT_EQ(bench.console.gauges[6].position, c.position);
    EXPECT_EQ(bench.console.gauges[6].max, c.total);
    EXPECT_EQ(bench.console.gauges[6].colour, GaugeColour::Blue);
  }
  bench.Unit(6).UnitStage = Stage::ProgramMain;
  // A failed end leaves the unit idle with a red gauge filled to 49, the max set by the last case;
  // a passed end turns it blue.
  link().EndOperation(UnitIndex(6), true);
  EXPECT_FALSE(bench.Unit(6).UnitBusy);
  EXPECT_EQ(bench.Unit(6).UnitStage, Stage::Idle);
  EXPECT_EQ(bench.console.gauges[6].position, 49);
  EXPECT_EQ(bench.console.gauges[6].colour, GaugeColour::Red);
  link().EndOperation(UnitIndex(6), false);
  EXPECT_EQ(bench.console.gauges[6].colour, GaugeColour::Blue);
}

TEST_F(UnitLinkTest, HooksHearEveryStartAndStepAndTheEndOfABusyUnitOnly) {
  std::vector<std::string> heard;
  link().OperationBegun = [&](UnitIndex u, bool wasBusy) {
    heard.push_back("begin C" + std::to_string(u.number()) + (wasBusy ? " step" : " start"));
  };
  link().OperationEnded = [&](UnitIndex u, bool failed) {
    heard.push_back("end C" + std::to_string(u.number()) + (failed ? " failed" : " passed"));
  };
  link().BeginOperation(UnitIndex(2), 100, true);
  link().BeginOperation(UnitIndex(2), 200, true);
  link().EndOperation(UnitIndex(2), true);
  link().EndOperation(UnitIndex(2), false);
  // The second BeginOperation finds the unit busy and reports a step; the second EndOperation
  // finds it idle and is not heard. number() is 1-based, so index 2 is C3.
  EXPECT_EQ(heard, (std::vector<std::string>{"begin C3 start", "begin C3 step", "end C3 failed"}));
}

TEST_F(UnitLinkTest, SendPacketFramesPacketBlockOntoTheUnitsPort) {
  auto& ch = bench.Unit(7);
  // Command 0x95 with a payload holding 0xC0 and 0xDB, so the frame written must contain escapes.
  const Bytes request = Reply({0x00, 0xC0, 0xDB}, 0x95);
  std::copy(request.begin(), request.end(), ch.PacketBlock.begin());
  ASSERT_TRUE(link().SendPacket(UnitIndex(7), request.size()));
  ASSERT_EQ(bench.ports[7].written.size(), 1u);
  Bytes expected(MaxRequestFrame(request.size()));
  expected.resize(EncodeFrame(request, expected));
  // The whole EncodeFrame output, trailer included, goes out in one write, and only on unit 7's
  // port.
  EXPECT_EQ(bench.ports[7].written[0], expected);
  EXPECT_TRUE(bench.ports[6].written.empty());

  bench.ports[7].open = false;
  EXPECT_FALSE(link().SendPacket(UnitIndex(7), request.size()));
  // Sending fails on a closed port and for a length past kPacketBlockSize.
  EXPECT_FALSE(link().SendPacket(UnitIndex(8), kPacketBlockSize + 1));
}

// Ten units answering at once, their deliveries interleaved at random: every unit's handler
// sees exactly its own replies, in order.
TEST_F(UnitLinkTest, TenUnitsInterleavedKeepTheirOwnRepliesInOrder) {
  std::mt19937 rng(77);
  auto pick = [&](std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng); };
  std::array<std::vector<Bytes>, kMaxUnits> sent;
  std::array<Bytes, kMaxUnits> streams;
  for (std::size_t u = 0; u < kMaxUnits; ++u) {
    // Every unit waits in ReadMain for 12 replies of random length up to kMaxReplyData; commands
    // alternate 0x9B and 0x9C by unit parity, and up to five 0xFF bytes precede each frame.
    Record(Stage::ReadMain);
    Await(u, Stage::ReadMain);
    for (int i = 0; i < 12; ++i) {
      Bytes payload(pick(1, kMaxReplyData));
      for (auto& x : payload) x = static_cast<std::uint8_t>(pick(0, 255));
      Bytes reply = Reply(payload, static_cast<std::uint8_t>(0x9B + (u & 1)));
      sent[u].push_back(reply);
      streams[u] = Concat({streams[u], Bytes(pick(0, 5), 0xFF), UnitFrame(reply)});
    }
  }
  std::array<std::size_t, kMaxUnits> at{};
  for (bool more = true; more;) {
    more = false;
    // Each step picks a random unit and delivers its next random-length piece; the loop ends once
    // every stream has been delivered.
    const std::size_t u = pick(0, kMaxUnits - 1);
    const std::size_t n = std::min(streams[u].size() - at[u], pick(1, kMaxDelivery));
    bench.Deliver(u, Bytes(streams[u].begin() + static_cast<std::ptrdiff_t>(at[u]),
                           streams[u].begin() + static_cast<std::ptrdiff_t>(at[u] + n)));
    at[u] += n;
    for (std::size_t k = 0; k < kMaxUnits; ++k) more = more || at[k] < streams[k].size();
  }
  std::array<std::vector<Bytes>, kMaxUnits> got;
  for (const auto& c : calls) {
    // Data replies reach the handler with status 0x00; grouped by unit they must match each unit's
    // sent sequence.
    EXPECT_EQ(c.status, 0x00);
    got[c.unit].push_back(c.packet);
  }
  for (std::size_t u = 0; u < kMaxUnits; ++u) EXPECT_EQ(got[u], sent[u]) << "C" << u + 1;
  EXPECT_TRUE(bench.console.memo.empty());
}

}  // namespace
}  // namespace ravel
