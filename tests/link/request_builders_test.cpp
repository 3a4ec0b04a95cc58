/*
 * Checks the functions that build one request packet and put it on a unit's port: header fields,
 * length and CRC, which part of the job's image buffers lands in the payload, option bytes by chip
 * family, the address-read window, the standalone request and the masked job header. SetUp gives
 * the job known settings and byte patterns, opens a FakeSerialPort and attaches it to unit 3; each
 * check then calls a builder and reads the packet back with SentPacket. As the checks read it, a
 * packet is command, 16-bit parameter, device code, family, chip index, 16-bit length, payload and
 * 16-bit CRC, multi-byte fields low byte first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/event_loop.h"
#include "fake_serial_port.h"
#include "link/request_builders.h"
#include "link_test_util.h"
#include "job/job_header.h"
#include "job/job_keys.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

using testing::Bytes;

class RequestBuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job->settings.ChipFamily = 0x02;
    job->settings.ChipIndex = 7;
    job->settings.DeviceCode = 0x81;
    job->chip.ChipName = "R7F7010343xxx";
    job->chip.MainFlashKB = 1536;
    job->chip.MainKBToProcess = 1536;
    job->chip.MainRange = {0, 1536 * 1024 - 1};
    // Each image gets its own pattern, so a payload from the wrong buffer or offset fails memcmp;
    // option[i] is i cut to a byte, so option[256] is 0 and option[128] is 0x80.
    for (std::size_t i = 0; i < job->mainFlash.size(); ++i) job->mainFlash[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < job->dataFlash.size(); ++i) job->dataFlash[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    for (std::size_t i = 0; i < job->option.size(); ++i) job->option[i] = static_cast<std::uint8_t>(i);
    port.OpenPort();
    link.AttachPort(unit, port);
  }

  // The one packet the last request put on the wire, decoded.
  Bytes SentPacket() {
    // Decodes the last write into a kPacketBlockSize buffer, requires status 0, trims to the
    // decoded length and checks the frame ends in five 0xFF bytes.
    EXPECT_FALSE(port.written.empty());
    const Bytes& frame = port.written.back();
    Bytes packet(kPacketBlockSize);
    const DecodedFrame d = DecodeFrame(frame, packet);
    EXPECT_EQ(d.status, 0);
    packet.resize(d.length);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 5, frame.end()), Bytes(5, 0xFF));
    return packet;
  }
  static std::uint16_t Word(const Bytes& p, std::size_t at) { return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8); }
  static ByteView Payload(const Bytes& p, std::size_t at, std::size_t n) { return ByteView(p).subspan(at, n); }

  std::unique_ptr<Job> job = std::make_unique<Job>();
  testing::RecordingConsole console;
  testing::FakeClock clock;
  EventLoop loop;
  testing::FakeSerialPort port{loop};
  // Built on job->chip, so job must be declared before link, as loop is before port.
  UnitLink link{console, clock, job->chip};
  UnitIndex unit{3};
};

TEST_F(RequestBuildersTest, EveryRequestCarriesItsHeaderLengthAndChecksum) {
  struct Case {
    const char* name;
    std::function<bool()> send;
    std::uint8_t command;
    std::uint16_t parameter;
    std::uint16_t length;
  };
  // Data image block 0 goes out with parameter 1536, the same number as the 1536 KB of main flash
  // set in SetUp.
  const Case cases[] = {
      {"main image", [&] { return SendMainImageBlock(link, unit, *job, 8); }, 0x55, 8, 0x1000},
      {"data image", [&] { return SendDataImageBlock(link, unit, *job, 0); }, 0x55, 1536, 0x1000},
      {"ext image", [&] { return SendExtImageBlock(link, unit, *job, 4); }, 0x5A, 4, 0x1000},
      {"erase", [&] { return SendChipOperation(link, unit, *job, clock, ChipOperation::Erase); }, 0x93, 0x0003, 0xA0},
      {"verify data", [&] { return SendChipOperation(link, unit, *job, clock, ChipOperation::VerifyData); }, 0x93,
       0x0333, 0xA0},
      {"read option", [&] { return SendChipOperation(link, unit, *job, clock, ChipOperation::ReadOption); }, 0x93,
       0x0055, 0xA0},
      {"address read", [&] { return SendReadAddressRange(link, unit, *job, clock, 0x1234, 0x100); }, 0x93, 0x0079,
       0x60},
      {"program main", [&] { return SendProgramBlock(link, unit, *job, clock, ImageRegion::Main, 12); }, 0x95, 12,
       0x1060},
      {"program data", [&] { return SendProgramBlock(link, unit, *job, clock, ImageRegion::Data, 4); }, 0x99, 4,
       0x1060},
      {"program ext", [&] { return SendProgramBlock(link, unit, *job, clock, ImageRegion::Ext, 0); }, 0x96, 0, 0x1060},
      {"read main", [&] { return SendReadBlock(link, unit, *job, clock, ImageRegion::Main, 20); }, 0x9B, 20, 0xA0},
      {"read ext", [&] { return SendReadBlock(link, unit, *job, clock, ImageRegion::Ext, 4); }, 0x9C, 4, 0xA0},
      {"read data", [&] { return SendReadBlock(link, unit, *job, clock, ImageRegion::Data, 8); }, 0x9D, 8, 0xA0},
      {"job header", [&] { return SendJobHeader(link, unit, *job, clock); }, 0x53, 0, 0x0C00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.send());
    const Bytes p = SentPacket();
    // 8 header bytes plus 2 CRC bytes around the payload.
    ASSERT_EQ(p.size(), 10u + c.length);
    EXPECT_EQ(p[0], c.command);
    // The job header's parameter is a random mask value, so it is not compared.
    if (c.command != 0x53) EXPECT_EQ(Word(p, 1), c.parameter);
    EXPECT_EQ(p[3], 0x81);
    EXPECT_EQ(p[4], 0x02);
    EXPECT_EQ(p[5], 7);
    EXPECT_EQ(Word(p, 6), c.length);
    // The CRC covers bytes 0 through 7 + length, everything before it: 0..167 for a 0xA0-byte
    // payload.
    EXPECT_EQ(Word(p, 8 + c.length), PacketCrc16(p, 0, 7 + c.length));
  }
}

TEST_F(RequestBuildersTest, ImagePayloadsComeFromTheRightBufferOffset) {
  job->chip.MainBase = 0x23;  // used rounded down to 16
  ASSERT_TRUE(SendMainImageBlock(link, unit, *job, 4));
  Bytes p = SentPacket();
  // Block 4 starts 4 × 1024 = 4096 bytes in, plus MainBase rounded down to 0x20; the payload
  // follows the 8-byte header.
  EXPECT_EQ(0, std::memcmp(p.data() + 8, job->mainFlash.data() + 4096 + 0x20, 4096));

  ASSERT_TRUE(SendProgramBlock(link, unit, *job, clock, ImageRegion::Data, 8));
  p = SentPacket();
  // Program requests put their 4096 data bytes after 96 leading payload bytes; data block 8 is
  // read from 8 × 1024.
  EXPECT_EQ(0, std::memcmp(p.data() + 8 + 96, job->dataFlash.data() + 8 * 1024, 4096));

  // A block past the end of the ext. buffer is sent blank, never read beyond it.
  ASSERT_TRUE(SendExtImageBlock(link, unit, *job, 62));
  p = SentPacket();
  // Block 62 starts at 62 × 1024 and only 2048 bytes of it lie in the buffer; the other 2048 come
  // out as 0xFF.
  EXPECT_EQ(0, std::memcmp(p.data() + 8, job->extFlash.data() + 62 * 1024, 2048));
  EXPECT_EQ(Bytes(p.begin() + 8 + 2048, p.begin() + 8 + 4096), Bytes(2048, 0xFF));
}

TEST_F(RequestBuildersTest, OptionBytesFollowTheFamily) {
  ASSERT_TRUE(SendChipOperation(link, unit, *job, clock, ChipOperation::BlankCheck));
  Bytes p = SentPacket();
  // With the SetUp pattern a zero here fits offset 256 and not 128, where the byte would be 0x80.
  EXPECT_EQ(p[8 + 96], 0x00) << "RH850 sends option bytes 256..319";
  EXPECT_EQ(0, std::memcmp(p.data() + 8 + 96, job->option.data() + 256, 64));
  // Family 0x84 takes option bytes 128..191 instead.
  job->settings.ChipFamily = 0x84;
  ASSERT_TRUE(SendReadBlock(link, unit, *job, clock, ImageRegion::Main, 0));
  p = SentPacket();
  EXPECT_EQ(0, std::memcmp(p.data() + 8 + 96, job->option.data() + 128, 64));
}

TEST_F(RequestBuildersTest, OptionWriteCarriesTheWholeBufferAndItsShortChecksum) {
  ASSERT_TRUE(SendChipOperation(link, unit, *job, clock, ChipOperation::WriteOption));
  const Bytes p = SentPacket();
  // 8 header bytes, 0x460 (1120) payload bytes, which are 96 bytes then the 1024-byte option
  // buffer, and 2 CRC bytes.
  ASSERT_EQ(p.size(), 8u + 0x460 + 2);
  EXPECT_EQ(0, std::memcmp(p.data() + 8 + 96, job->option.data(), 1024));
  // This CRC stops one byte short of the usual range: 0..1126, where 7 + 0x460 would give 1127,
  // which the next check rules out.
  EXPECT_EQ(Word(p, 8 + 0x460), PacketCrc16(p, 0, 1126));
  EXPECT_NE(Word(p, 8 + 0x460), PacketCrc16(p, 0, 1127));
}

TEST_F(RequestBuildersTest, AddressReadCarriesItsWindowAndFreshRandomBytes) {
  ASSERT_TRUE(SendReadAddressRange(link, unit, *job, clock, 0x00012300, 0x0500));
  const Bytes first = SentPacket();
  // Payload bytes 32..39 hold the address 0x00012300 and the count 0x0500, each as four bytes low
  // first.
  EXPECT_EQ(Bytes(first.begin() + 8 + 32, first.begin() + 8 + 40), testing::Hex("00 23 01 00 00 05 00 00"));
  int same = 0;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(SendReadAddressRange(link, unit, *job, clock, 0x00012300, 0x0500));
    const Bytes again = SentPacket();
    same += Word(again, 8 + 6) == Word(first, 8 + 6);
  }
  // Payload bytes 6 and 7 are compared over eight more requests; the check passes if any one
  // differs from the first.
  EXPECT_LT(same, 8) << "offsets 6 and 7 are drawn for every request";
}

TEST_F(RequestBuildersTest, StandaloneRequestIsTheKnownFrame) {
  ASSERT_TRUE(SendRunStandalone(link, unit));
  // Exact bytes, the closing C0 and the five 0xFF trailer bytes included.
  EXPECT_EQ(testing::ToHex(port.written.back()), "C0 8A 52 45 53 54 A8 02 00 00 00 CD 02 C0 FF FF FF FF FF");
}

TEST_F(RequestBuildersTest, JobHeaderUnmasksToItsTagChecksumsAndThisUnitsSerial) {
  job->settings.SNValue = 0x00001000;
  job->settings.SNIncrement = 2;
  ASSERT_TRUE(SendJobHeader(link, unit, *job, clock));
  Bytes p = SentPacket();
  // The parameter word R, which seeds the payload mask.
  const std::uint16_t r = Word(p, 1);
  JobHeaderBytes payload(p.data() + 8, kJobHeaderSize);
  // Unmask with our own reading of the mask: every word XOR (R XOR K1:K0).
  for (std::size_t i = 0; i < kJobHeaderSize; i += 2) {
    // Each byte pair is XORed with R's low byte and K0, and with R's high byte and K1, undoing the
    // mask.
    payload[i] ^= static_cast<std::uint8_t>(r) ^ kJobMaskK0;
    payload[i + 1] ^= static_cast<std::uint8_t>(r >> 8) ^ kJobMaskK1;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data()), 4), "HRZW");
  // The tag and the header's own checksums must come back intact after unmasking.
  EXPECT_TRUE(JobHeaderChecksumsValid(ByteView(payload.data(), kJobHeaderSize)));
  const std::uint32_t serial = payload[108] | payload[109] << 8 | payload[110] << 16 | payload[111] << 24;
  // 0x1006 is 0x1000 plus 3 × 2, the unit index times SNIncrement, read low byte first from
  // payload 108..111.
  EXPECT_EQ(serial, 0x00001006u);
  // The option buffer is carried at payload offset 1024.
  EXPECT_EQ(0, std::memcmp(payload.data() + 1024, job->option.data(), 1024));
}

}  // namespace
}  // namespace ravel
