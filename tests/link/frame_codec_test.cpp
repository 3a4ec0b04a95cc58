/*
 * These tests cover the link framing. EncodeFrame puts a packet between C0 bytes, writes C0 inside
 * it as DB DC and DB as DB DD, and appends five FF bytes. DecodeFrame undoes that into a caller's
 * buffer and reports a status and a length, and both directions refuse buffers that are too small.
 * Further tests cover SealPacket, ReplyStatus and ParseProgressReport.
 */
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "link_test_util.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::Hex;
using testing::ToHex;

// An empty packet still gives C0 C0 plus the trailer. The last row shows that DC, DD and FF inside
// a packet pass unchanged.
TEST(EncodeFrame, EscapesDelimiterAndEscapeAndAppendsTheTrailer) {
  struct Case {
    const char* packet;
    const char* frame;
  } cases[] = {
      {"", "C0 C0 FF FF FF FF FF"},
      {"01 02", "C0 01 02 C0 FF FF FF FF FF"},
      {"C0", "C0 DB DC C0 FF FF FF FF FF"},
      {"DB", "C0 DB DD C0 FF FF FF FF FF"},
      {"C0 DB DC DD DB C0 FF", "C0 DB DC DB DD DC DD DB DD DB DC FF C0 FF FF FF FF FF"},
  };
  for (const auto& c : cases) {
    const Bytes packet = Hex(c.packet);
    // The buffer is prefilled with 0x55 and sized by MaxRequestFrame, so the returned length alone
    // decides what is compared.
    Bytes frame(MaxRequestFrame(packet.size()), 0x55);
    const std::size_t n = EncodeFrame(packet, frame);
    frame.resize(n);
    EXPECT_EQ(ToHex(frame), c.frame) << c.packet;
  }
}

TEST(EncodeFrame, SealedStandaloneRequestMatchesTheWireExample) {
  Bytes packet = Hex("8A 52 45 53 54 A8 02 00 00 00 00 00");
  // SealPacket fills the final two bytes, here CD 02, and returns the length unchanged at 12.
  ASSERT_EQ(SealPacket(packet, 2), 12u);
  EXPECT_EQ(ToHex(packet), "8A 52 45 53 54 A8 02 00 00 00 CD 02");
  // No byte here is C0 or DB, so the frame is 12 + 2 delimiters + 5 trailer = 19 bytes.
  Bytes frame(kSendFrameSize);
  frame.resize(EncodeFrame(packet, frame));
  EXPECT_EQ(ToHex(frame), "C0 8A 52 45 53 54 A8 02 00 00 00 CD 02 C0 FF FF FF FF FF");
}

TEST(EncodeFrame, RefusesABufferThatCouldNotHoldTheWorstCase) {
  // An all-C0 packet of the largest size is the worst case: every byte doubles, and the result
  // exactly fills kMaxSendFrame.
  const Bytes packet(kMaxRequestPacket, kFrameEnd);
  Bytes exact(kMaxSendFrame, 0x55);
  EXPECT_EQ(EncodeFrame(packet, exact), kMaxSendFrame);
  EXPECT_EQ(exact.back(), kFrameTrailerByte);
  Bytes shortBuf(kMaxSendFrame - 1, 0x55);
  // One byte short is refused with 0 before anything is written, so the first byte stays 0x55.
  EXPECT_EQ(EncodeFrame(packet, shortBuf), 0u);
  EXPECT_EQ(shortBuf.front(), 0x55);
}

// Leading C0 bytes and leading junk are skipped, escapes are undone, and bytes after the closing
// C0 are ignored. A 7-byte packet is refused with length 7, while 8 bytes are accepted. A missing
// opening or closing C0 is refused with length 0. A DB followed by neither DC nor DD is refused at
// the length reached, 1. A DB just before the closing C0 is refused with length 8.
TEST(DecodeFrame, StatusLengthAndBytesPerFrame) {
  struct Case {
    const char* frame;
    std::uint8_t status;
    std::size_t length;
    const char* packet;  // checked when status is 0
  } cases[] = {
      {"C0 01 02 03 04 05 06 07 08 C0", 0x00, 8, "01 02 03 04 05 06 07 08"},
      {"C0 C0 01 02 03 04 05 06 07 08 C0", 0x00, 8, "01 02 03 04 05 06 07 08"},
      {"FF FF C0 01 02 03 04 05 06 07 08 C0", 0x00, 8, "01 02 03 04 05 06 07 08"},
      {"C0 01 DB DC 03 DB DD 05 06 07 08 C0", 0x00, 8, "01 C0 03 DB 05 06 07 08"},
      {"C0 01 02 03 04 05 06 07 08 C0 99 C0", 0x00, 8, "01 02 03 04 05 06 07 08"},
      {"C0 01 02 03 04 05 06 07 C0", 0x20, 7, ""},
      {"C0 C0", 0x20, 0, ""},
      {"C0 01 02 03 04 05 06 07 08", 0x20, 0, ""},
      {"C0 01 02 03 04 05 06 07 08 DB", 0x20, 0, ""},
      {"C0 01 DB 00 03 04 05 06 07 08 C0", 0x20, 1, ""},
      {"C0 01 02 03 04 05 06 07 08 DB C0", 0x20, 8, ""},
      {"01 02 03 04 05 06 07 08", 0x20, 0, ""},
      {"", 0x20, 0, ""},
  };
  for (const auto& c : cases) {
    // A 64-byte buffer keeps buffer size out of these rows.
    Bytes packet(64, 0);
    const DecodedFrame d = DecodeFrame(Hex(c.frame), packet);
    EXPECT_EQ(d.status, c.status) << c.frame;
    EXPECT_EQ(d.length, c.length) << c.frame;
    if (c.status == 0) {
      EXPECT_EQ(ToHex(ByteView(packet).first(d.length)), c.packet) << c.frame;
    }
  }
}

TEST(DecodeFrame, NeverWritesPastThePacketBuffer) {
  Bytes packet(10, 0);
  Bytes guarded(12, 0xEE);
  // Eleven data bytes against a 10-byte span must be refused without touching the two guard bytes
  // after it. Ten bytes fit exactly.
  const Bytes frame = Hex("C0 01 02 03 04 05 06 07 08 09 0A 0B C0");
  const DecodedFrame d = DecodeFrame(frame, std::span(guarded).first(10));
  EXPECT_EQ(d.status, kStatusPacketError);
  EXPECT_EQ(guarded[10], 0xEE);
  EXPECT_EQ(guarded[11], 0xEE);
  EXPECT_EQ(DecodeFrame(Hex("C0 01 02 03 04 05 06 07 08 09 0A C0"), packet).status, kStatusOk);
}

TEST(DecodeFrame, InvertsEncodeFrameForEveryByteValue) {
  Bytes packet(512);
  // Over 512 bytes the pattern reaches every byte value, C0 and DB included, more than once.
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  Bytes frame(MaxRequestFrame(packet.size()));
  frame.resize(EncodeFrame(packet, frame));
  Bytes back(packet.size());
  const DecodedFrame d = DecodeFrame(frame, back);
  EXPECT_EQ(d.status, kStatusOk);
  EXPECT_EQ(d.length, packet.size());
  EXPECT_EQ(back, packet);
}

// The checksum is checked first, so a damaged success reply still gives 0x23. With one data byte,
// that byte is the status. With two, the first one (0x31) is. With three or more, the reply is
// data and the status is 0. With none, the status is 0x20.
TEST(ReplyStatus, ChecksumThenResultCodeThenDataReply) {
  using testing::Reply;
  Bytes data(kMaxReplyData, 0x31);
  Bytes badCrcSuccess = Reply({0x06});
  // Flipping the lowest bit of the last byte breaks the checksum.
  badCrcSuccess.back() ^= 0x01;
  Bytes badCrcData = Reply(data);
  badCrcData[100] ^= 0x80;
  struct Case {
    const char* name;
    Bytes packet;
    std::uint8_t status;
  } cases[] = {
      {"N=1 success 6", Reply({0x06}), 0x06},
      {"N=1 success 0", Reply({0x00}), 0x00},
      {"N=1 unit error", Reply({0xC1}), 0xC1},
      {"N=2 takes byte 8", Reply({0x31, 0x06}), 0x31},
      {"N=3 is a data reply", Reply({0x31, 0x31, 0x31}), 0x00},
      {"N=4096 data whatever byte 8", Reply(data), 0x00},
      {"checksum beats success", badCrcSuccess, 0x23},
      {"checksum on a data reply", badCrcData, 0x23},
      {"N=0 carries no result code", Reply({}), 0x20},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyStatus(c.packet), c.status) << c.name;
}

TEST(ParseProgressReport, ReadsFieldsOnlyWhenTheEightBytesSumToZero) {
  const Bytes good = testing::StageReport(0x40, 0x00, 0x1234, 0x0400);
  // A report is read only when its first eight bytes sum to zero.
  const auto r = ParseProgressReport(good);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->stage, 0x40);
  EXPECT_EQ(r->count, 0x1234);
  EXPECT_EQ(r->total, 0x0400);

  Bytes withTail = good;
  // Bytes past the eighth are ignored.
  withTail.push_back(0x77);  // bytes after the eighth do not count
  EXPECT_TRUE(ParseProgressReport(withTail).has_value());

  Bytes badSum = good;
  badSum[7] ^= 1;
  EXPECT_FALSE(ParseProgressReport(badSum).has_value());
  // Seven bytes are too few to hold a report.
  EXPECT_FALSE(ParseProgressReport(ByteView(good).first(7)).has_value());
  Bytes notReport = good;
  // A different first byte is refused, so the sum alone does not make a report.
  notReport[0] = 0xFC;
  notReport[7] = static_cast<std::uint8_t>(notReport[7] + 1);
  EXPECT_FALSE(ParseProgressReport(notReport).has_value());
}

}  // namespace
}  // namespace ravel
