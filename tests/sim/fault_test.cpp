#include <gtest/gtest.h>

#include "link/identification.h"
#include "sim/sim_options.h"
#include "sim_test_util.h"

namespace ravel::testing {
namespace {

SimUnitConfig With(std::string_view option) {
  SimUnitConfig c;
  EXPECT_EQ(ApplyUnitOption(c, option), std::nullopt) << option;
  return c;
}

class SimFault : public ::testing::Test {
 protected:
  Bytes Blank() { return host.ChipOperation(ChipOperation::BlankCheck); }
  Bytes ProgramFirst() { return host.Program(ImageRegion::Main, 0); }

  std::unique_ptr<Job> job = MakeJob();
  FakeClock clock;
  HostRequests host{*job, clock};
};

TEST_F(SimFault, SilentRequestIsLostWithoutEffect) {
  UnitWire w(With("silent=2"));
  EXPECT_EQ(StatusOf(w.Ask(Blank())), 0x06);
  EXPECT_TRUE(w.Send(HostRequests::Frame(ProgramFirst()), 1s).empty());
  EXPECT_TRUE(w.unit.Chip().IsBlank(SimArea::Main));
  EXPECT_EQ(StatusOf(w.Ask(ProgramFirst())), 0x06);
  EXPECT_FALSE(w.unit.Chip().IsBlank(SimArea::Main));
}

TEST_F(SimFault, BadChecksumOnTheNthReplyOrOnEvery) {
  UnitWire nth(With("bad-checksum=2"));
  EXPECT_EQ(StatusOf(nth.Ask(Blank())), 0x06);
  EXPECT_EQ(StatusOf(nth.Ask(Blank())), kStatusChecksumError);
  EXPECT_EQ(StatusOf(nth.Ask(Blank())), 0x06);
  UnitWire every(With("bad-checksum"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StatusOf(every.Ask(Blank())), kStatusChecksumError);
}

TEST_F(SimFault, ForcedStatusAnswersOnlyTheNamedRequestAndDoesNothing) {
  SimUnitConfig c = With("status=0x93/0x0005:0xE0");
  ASSERT_EQ(ApplyUnitOption(c, "status=0x95:0xE2"), std::nullopt);
  UnitWire w(c);
  EXPECT_EQ(StatusOf(w.Ask(Blank())), 0xE0);
  EXPECT_EQ(StatusOf(w.Ask(host.ChipOperation(ChipOperation::Erase))), 0x06);
  EXPECT_EQ(StatusOf(w.Ask(ProgramFirst())), 0xE2);
  EXPECT_TRUE(w.unit.Chip().IsBlank(SimArea::Main));
}

// A stage fault strikes the first request of its kind only: an erase before it and a second
// blank check after it are answered as ever.
TEST_F(SimFault, StageFaultsStrikeTheFirstMatchingRequestOnly) {
  struct Case {
    const char* option;
    bool answered;  // the first blank check
    bool hungUp;
    bool burst;  // stray bytes before its reply
  };
  const Case cases[] = {
      {"silent-at=0x93/5", false, false, false},
      {"hangup-at=0x93/5", false, true, false},
      {"garbage-at=0x93/5", true, false, true},
      {"silent-at=0x93/6", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    UnitWire w(With(c.option));
    EXPECT_EQ(StatusOf(w.Ask(host.ChipOperation(ChipOperation::Erase))), 0x06);
    w.unit.Receive(HostRequests::Frame(Blank()));
    const Bytes raw = w.Collect();
    EXPECT_EQ(w.unit.HungUp(), c.hungUp);
    const auto packets = SplitFrames(raw);
    ASSERT_EQ(packets.size(), c.answered ? 1u : 0u);
    if (c.answered) {
      EXPECT_EQ(StatusOf(packets[0]), 0x06);
      EXPECT_EQ(raw.size() > kGarbageBurstBytes, c.burst);
    }
    if (c.hungUp) continue;
    w.unit.Receive(HostRequests::Frame(Blank()));
    const Bytes again = w.Collect();
    ASSERT_EQ(SplitFrames(again).size(), 1u);
    EXPECT_LT(again.size(), kGarbageBurstBytes);
  }
  SimUnitConfig config;
  EXPECT_NE(ApplyUnitOption(config, "hangup-at=0x93/0x10000"), std::nullopt);
  EXPECT_NE(ApplyUnitOption(config, "silent-at=x"), std::nullopt);
}

TEST_F(SimFault, GarbageComesBetweenFramesAndNeverLooksLikeADelimiter) {
  UnitWire w(With("garbage"));
  w.unit.Receive(HostRequests::Frame(Blank()));
  w.unit.Receive(HostRequests::Frame(Blank()));
  const Bytes raw = w.Collect();
  ASSERT_FALSE(raw.empty());
  EXPECT_NE(raw.front(), kFrameEnd) << "stray bytes before the first frame";
  const auto packets = SplitFrames(raw);
  ASSERT_EQ(packets.size(), 2u);
  std::size_t framed = 0;
  for (const Bytes& p : packets) {
    EXPECT_EQ(StatusOf(p), 0x06);
    framed += HostRequests::Frame(p).size() - kFrameTrailerLength;
  }
  EXPECT_GT(raw.size(), framed) << "stray bytes between the frames too";
}

TEST_F(SimFault, FragmentsArriveAsSeparateDeliveriesSpacedApart) {
  UnitWire w(With("fragments"));
  w.unit.Receive(HostRequests::Frame(host.Read(ImageRegion::Main, 0)));
  Bytes joined;
  std::vector<SimTime> deliveries;
  for (SimTime t{0}; t < 2s; t += 1ms) {
    w.unit.AdvanceTo(t);
    std::uint8_t chunk[8192];
    for (std::size_t n; (n = w.unit.TakeOutput(chunk)) > 0;) {
      if (deliveries.empty() || deliveries.back() != t) deliveries.push_back(t);
      joined.insert(joined.end(), chunk, chunk + n);
    }
  }
  EXPECT_GT(deliveries.size(), 10u);
  for (std::size_t i = 1; i < deliveries.size(); ++i) EXPECT_GE(deliveries[i] - deliveries[i - 1], kFragmentGap);
  const auto packets = SplitFrames(joined);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(StatusOf(packets[0]), 0x00);
  EXPECT_EQ(PayloadLength(packets[0]), 4096);
}

TEST_F(SimFault, DelayedReplyComesLate) {
  UnitWire w(With("delay=250"));
  w.unit.Receive(HostRequests::Frame(Blank()));
  EXPECT_TRUE(w.Collect(249ms).empty());
  EXPECT_EQ(SplitFrames(w.Collect(2ms)).size(), 1u);
}

TEST_F(SimFault, HangUpAfterTheNthAnsweredRequest) {
  LinkedUnits g({With("hangup=2")});
  bool hungUp = false;
  g.ports[0]->OnRequestHangup([&] { hungUp = true; });
  ASSERT_TRUE(SendIdentifyQuery(g.link, UnitIndex(0)));
  g.Run(10ms);
  EXPECT_TRUE(g.link.channel(UnitIndex(0)).UnitConnected);
  EXPECT_FALSE(hungUp);
  ASSERT_TRUE(SendIdentifyQuery(g.link, UnitIndex(0)));
  g.Run(10ms);
  EXPECT_TRUE(hungUp) << "the line drops once the second request is answered";
  EXPECT_FALSE(g.ports[0]->IsOpen());
  EXPECT_THROW(g.ports[0]->OpenPort(), ECommsError);
  // Plugged back, the unit answers again and counts from power-up.
  g.units[0]->Plug();
  g.ports[0]->OpenPort();
  g.link.channel(UnitIndex(0)).UnitConnected = false;
  ASSERT_TRUE(SendIdentifyQuery(g.link, UnitIndex(0)));
  g.Run(10ms);
  EXPECT_TRUE(g.link.channel(UnitIndex(0)).UnitConnected);
  EXPECT_TRUE(g.ports[0]->IsOpen());
}

// Pulled at its next operation: identification queries before it are answered, the operation's
// request is lost with the line, and plugged back the unit works as before.
TEST_F(SimFault, UnplugAtTheNextOperationLosesItsRequestOnce) {
  UnitWire w;
  w.unit.UnplugAtNextOperation();
  const Bytes query(kIdentifyQuery.begin(), kIdentifyQuery.end());
  EXPECT_EQ(w.Send(query).size(), 1u);
  EXPECT_TRUE(w.unit.Plugged());
  EXPECT_TRUE(w.Send(HostRequests::Frame(Blank())).empty());
  EXPECT_FALSE(w.unit.Plugged());
  w.unit.Plug();
  EXPECT_EQ(StatusOf(w.Ask(Blank())), 0x06);
  EXPECT_TRUE(w.unit.Plugged());
}

TEST_F(SimFault, UsedChipIsNotBlankAndWeakCellFailsVerify) {
  UnitWire used(With("not-blank"));
  EXPECT_EQ(used.Ask(Blank())[9], 0x07);

  UnitWire weak(With("verify-mismatch"));
  for (std::uint16_t b = 0; b < 64; b += 4) ASSERT_EQ(StatusOf(weak.Ask(host.Program(ImageRegion::Main, b))), 0x06);
  job->settings.AreaCtrl = 0;
  const Bytes verify = weak.Ask(host.ChipOperation(ChipOperation::VerifyMain));
  EXPECT_EQ(StatusOf(verify), 0x00);
  EXPECT_EQ(verify[9], 0x01);
  EXPECT_NE(ReplyWord(verify, 10), job->mainSums.chip32);
}

// Units paced as a real line, the host's requests built as in SimFault.
class SimPacing : public SimFault {};

TEST_F(SimPacing, LineLimitDeliversElevenMicrosecondsAByteEachWay) {
  SimUnitConfig c;
  c.timing.lineLimit = true;
  c.timing.perProgrammedKB = std::chrono::milliseconds(2);
  UnitWire w(c);

  // A program request of 4202 packet bytes needs its whole frame on the line, then 8 ms of
  // programming, before the reply's first byte is out.
  const Bytes request = HostRequests::Frame(host.Program(ImageRegion::Main, 0));
  w.unit.Receive(request);
  // The request is complete with its closing delimiter; the trailer after it does not count.
  const SimTime inbound = kLineByteTime * static_cast<std::int64_t>(request.size() - kFrameTrailerLength);
  EXPECT_TRUE(w.Collect(inbound + 8ms).empty());
  const Bytes reply = w.Collect(1ms);
  EXPECT_FALSE(reply.empty());

  // A 4 KB read reply comes out at 11 us a byte once its request is in.
  const Bytes read = HostRequests::Frame(host.Read(ImageRegion::Main, 0));
  w.unit.Receive(read);
  Bytes out = w.Collect(kLineByteTime * static_cast<std::int64_t>(read.size() - kFrameTrailerLength) + 1ms);
  EXPECT_GE(out.size(), 85u);
  EXPECT_LE(out.size(), 91u);
  const Bytes rest = w.Collect(100ms);
  out.insert(out.end(), rest.begin(), rest.end());
  const auto packets = SplitFrames(out);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(PayloadLength(packets[0]), 4096);
}

// The runner waits for NextEventTime with a gather time: while a reply streams out it wakes
// about once a gather time, not once a byte, and it wakes just when the reply's last byte is on
// the line.
TEST_F(SimPacing, GatheredTakesMeetTheLastByteOfAReplyExactly) {
  SimUnitConfig c;
  c.timing.lineLimit = true;
  SimUnit unit(c);
  const Bytes read = HostRequests::Frame(host.Read(ImageRegion::Main, 0));
  unit.Receive(read);
  const SimTime replyStart = kLineByteTime * static_cast<std::int64_t>(read.size() - kFrameTrailerLength);

  constexpr SimTime kGather = 1ms;
  Bytes out;
  std::vector<SimTime> takes;
  std::uint8_t chunk[8192];
  for (int i = 0; i < 10000; ++i) {
    const std::optional<SimTime> next = unit.NextEventTime(kGather);
    if (!next) break;
    unit.AdvanceTo(*next);
    const std::size_t n = unit.TakeOutput(chunk);
    out.insert(out.end(), chunk, chunk + n);
    if (n > 0) takes.push_back(unit.Now());
  }
  const auto packets = SplitFrames(out);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(PayloadLength(packets[0]), 4096);
  EXPECT_EQ(takes.back(), replyStart + kLineByteTime * static_cast<std::int64_t>(out.size()));
  for (std::size_t i = 1; i < takes.size(); ++i) EXPECT_LE(takes[i] - takes[i - 1], kGather + kLineByteTime);
  EXPECT_LE(takes.size(), static_cast<std::size_t>((takes.back() - takes.front()) / kGather) + 2);
}

}  // namespace
}  // namespace ravel::testing
