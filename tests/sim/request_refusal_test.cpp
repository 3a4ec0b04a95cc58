/*
 * Sends malformed or impossible requests to a lone simulated unit. Each request is built by the
 * host request builders and then spoiled. The reply must carry the expected refusal code and a
 * two-byte payload, and it must echo the request's command byte. After every refusal a fresh blank
 * check must still be answered with 0x06. Separate tests cover frames that cannot be decoded or
 * are too long, a request whose bytes need escaping, the limited checksum range of the
 * write-option request, and that a refused job header leaves the stored job as it was.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sim_test_util.h"

namespace ravel::testing {
namespace {

// A case may change the job before building its request, and the request is expected to reflect
// that change; PartNoSocketTakes depends on this.
struct Bench {
  std::unique_ptr<Job> job = MakeJob();
  FakeClock clock;
  HostRequests host{*job, clock};
};

// A malformed or impossible request and the code the unit must refuse it with.
struct RefusalCase {
  const char* name;
  // A builder run against a fresh Bench rather than stored bytes, so a case can alter the job
  // first or edit the packet after it is built.
  std::function<Bytes(Bench&)> request;
  std::uint8_t code;
};

// Flips the low bit of one byte in a copy of the packet, so a checksum computed before the flip no
// longer matches.
Bytes Flip(Bytes p, std::size_t at) {
  p[at] ^= 0x01;
  return p;
}

// Cases that edit a built packet either reseal it with HostRequests::Seal or recompute its CRC.
// This way the refusal comes from the edited field. ChecksumWrong is the exception and keeps the
// stale checksum on purpose.
const RefusalCase kRefusals[] = {
    {"ChecksumWrong", [](Bench& b) { return Flip(b.host.ChipOperation(ChipOperation::Erase), 20); }, 0xC2},
    {"UnknownCommand", [](Bench& b) { return HostRequests::Seal(b.host.Header(Command{0x42}, 0, 2)); }, 0xC0},
    {"UnknownSubOperation",
     [](Bench& b) { return HostRequests::Seal(b.host.Header(Command::CmdChipOperation, 0x0077, 0xA0)); }, 0xC0},
    {"LengthDisagreesWithHeader",
     [](Bench& b) {
       // Drops one byte of a blank check. It then recomputes PacketCrc16 over (0, size - 3) and
       // writes the result low byte first into the last two bytes, so only the length is wrong.
       Bytes p = b.host.ChipOperation(ChipOperation::BlankCheck);
       p.erase(p.begin() + 20);
       const std::uint16_t crc = PacketCrc16(p, 0, static_cast<std::uint32_t>(p.size() - 3));
       p[p.size() - 2] = static_cast<std::uint8_t>(crc);
       p[p.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
       return p;
     },
     0xC1},
    {"WrongPayloadForCommand", [](Bench& b) { return HostRequests::Seal(b.host.Header(Command::CmdProgramMain, 0, 0xA0)); },
     0xC1},
    {"TooShort", [](Bench&) { return Bytes{0x93, 0x05, 0x00, 0x80, 0x12}; }, 0xC1},
    {"RunStandaloneWithoutItsTag",
     [](Bench& b) {
       Bytes p = b.host.RunStandalone();
       // Spoils the fifth byte, which the case name marks as the run request's tag. Resealing then
       // leaves the tag as the only fault.
       p[4] = 'X';
       return HostRequests::Seal(p);
     },
     0xC1},
    {"FirmwareDoneWithoutItsTag", [](Bench& b) { return HostRequests::Seal(b.host.Header(Command::CmdFirmwareDone, 0, 2)); },
     0xC1},
    {"FirmwareBlockWithAFourthByteSent",
     [](Bench& b) {
       Bytes p = b.host.Header(Command::CmdFirmwareBlock, 0, 0x1020);
       // Puts a non-zero byte at payload offset 7 of a firmware block before sealing. The case
       // name calls this a fourth byte that was sent.
       p[kOffsetPayload + 7] = 0x5A;
       return HostRequests::Seal(p);
     },
     0xC1},
    {"ImageBlockBeforeAnyJobHeader", [](Bench& b) { return b.host.LoadMain(0); }, 0xC3},
    {"ProgramPastTheArea", [](Bench& b) { return b.host.Program(ImageRegion::Main, 64); }, 0xD0},
    {"ReadPastTheArea", [](Bench& b) { return b.host.Read(ImageRegion::Data, 16); }, 0xD0},
    {"AddressOutsideEveryArea", [](Bench& b) { return b.host.AddressRead(0x20000000, 16); }, 0xD0},
    {"PartNoSocketTakes",
     [](Bench& b) {
       // An area size of 0xFFFF KB is set before building, so the blank check describes a part the
       // unit must refuse with 0x36.
       b.job->chip.MainFlashKB = 0xFFFF;
       return b.host.ChipOperation(ChipOperation::BlankCheck);
     },
     0x36},
    {"JobHeaderWithAWrongChecksumPair",
     [](Bench& b) {
       std::array<std::uint8_t, kJobHeaderSize> h;
       // JobHeader also returns the plain header in h. The edit is made there and copied over the
       // payload, then masked again with the word in packet bytes 1 and 2, low byte first.
       // Resealing keeps the packet well formed while the header's checksums disagree.
       Bytes p = b.host.JobHeader(0, 1, &h);
       h[200] ^= 0x10;  // inside the first checksummed range, copy kept in step
       h[512 + 200] ^= 0x10;
       std::copy(h.begin(), h.end(), p.begin() + kOffsetPayload);
       MaskJobHeader(JobHeaderBytes(p.data() + kOffsetPayload, kJobHeaderSize), static_cast<std::uint16_t>(p[1] | (p[2] << 8)));
       return HostRequests::Seal(p);
     },
     0xC2},
    {"JobHeaderWithAnotherMaskWord",
     [](Bench& b) {
       Bytes p = b.host.JobHeader(0);
       // The mask word is changed after the payload was masked with the old one. Resealing makes
       // the checksum hold, so only the mask word disagrees.
       p[1] ^= 0x01;
       return HostRequests::Seal(p);
     },
     0xC1},
    {"WriteOptionCheckedOverEveryByte",
     [](Bench& b) { return HostRequests::Seal(b.host.ChipOperation(ChipOperation::WriteOption), 8 + 0x460 - 1); }, 0xC2},
};

class SimRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SimRefusal, AnswersTheErrorCodeInAShortReply) {
  Bench b;
  UnitWire w;
  const Bytes request = GetParam().request(b);
  // Frames the request, sends it and returns the reply packet. An empty reply means nothing came
  // back.
  const Bytes reply = w.Ask(request);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(StatusOf(reply), GetParam().code);
  EXPECT_EQ(PayloadLength(reply), 2);
  EXPECT_EQ(reply[0], request[0]) << "the reply names the request's command";
  // The unit goes on answering after a refusal.
  Bench fresh;
  EXPECT_EQ(StatusOf(w.Ask(fresh.host.ChipOperation(ChipOperation::BlankCheck))), 0x06);
}

INSTANTIATE_TEST_SUITE_P(Requests, SimRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimFraming, UndecodableAndOverlongFramesAreRefusedAsPacketErrors) {
  Bench b;
  UnitWire w;
  // The 0xDB in this frame is followed by 0x01, a pair the unit is expected to fail to decode. It
  // must still send one reply.
  const Bytes badEscape = {0xC0, 0x93, 0x05, 0x00, 0xDB, 0x01, 0x12, 0x03, 0x02, 0x00, 0x00, 0x00, 0xC0};
  auto packets = w.Send(badEscape);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(StatusOf(packets[0]), 0xC1);

  // The body is more than twice the largest request packet, filled with 0x11 between two
  // delimiters, and must draw a single 0xC1 reply.
  Bytes overlong(2 * kMaxRequestPacket + 16, 0x11);
  overlong.front() = kFrameEnd;
  overlong.back() = kFrameEnd;
  packets = w.Send(overlong);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(StatusOf(packets[0]), 0xC1);

  // A request whose bytes need escaping is read back whole.
  b.job->option[256] = kFrameEnd;
  b.job->option[257] = kFrameEsc;
  EXPECT_EQ(StatusOf(w.Ask(b.host.ChipOperation(ChipOperation::BlankCheck))), 0x06);
}

TEST(SimFraming, WriteOptionIsCheckedOverItsFirst1127BytesOnly) {
  Bench b;
  UnitWire w;
  Bytes p = b.host.ChipOperation(ChipOperation::WriteOption);
  ASSERT_EQ(StatusOf(w.Ask(p)), 0x06);
  p[1127] ^= 0xFF;  // the last option byte lies outside the range the checksum covers
  EXPECT_EQ(StatusOf(w.Ask(p)), 0x06);
  // Packet byte 1127 carries option byte 1023, so the unit stored the flipped value even though
  // its checksum never covered it.
  EXPECT_EQ(w.unit.Chip().Option()[1023], static_cast<std::uint8_t>(b.job->option[1023] ^ 0xFF));
}

TEST(SimDownloadRefusal, ARefusedJobHeaderLeavesTheStoredJob) {
  Bench b;
  UnitWire w;
  std::array<std::uint8_t, kJobHeaderSize> sent;
  // The third argument receives the header as sent, which is compared with the stored job below.
  ASSERT_EQ(StatusOf(w.Ask(b.host.JobHeader(0, 1, &sent))), 0x06);
  Bytes bad = b.host.JobHeader(1);
  // Flipping one bit at packet byte 100 and resealing gives a well-formed packet whose header the
  // unit must refuse.
  bad[100] ^= 0x40;
  ASSERT_NE(StatusOf(w.Ask(HostRequests::Seal(bad))), 0x06);
  EXPECT_TRUE(w.unit.Job().valid);
  EXPECT_EQ(w.unit.Job().header, sent);
}

}  // namespace
}  // namespace ravel::testing
