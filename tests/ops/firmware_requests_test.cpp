/*
 * Tests the firmware download packets: block requests carrying masked slices of the firmware
 * image, and the finish request. They are checked both as built directly and as sent through a
 * UnitLink, where they reach a fake serial port framed and sealed with a CRC16. FirmwareBlockTest
 * packs a test image and decodes it into FirmwareState. It then removes the masking the way the
 * unit does and compares the result with the image.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "base/event_loop.h"
#include "fake_clock.h"
#include "fake_serial_port.h"
#include "link/frame_codec.h"
#include "ops/firmware_requests.h"
#include "recording_console.h"

namespace ravel {
namespace {

TEST(FirmwareRequests, BlocksAndFinishGoOutSealedWithTheirHeaders) {
  auto firmware = std::make_unique<FirmwareState>();
  ASSERT_TRUE(LoadFirmwareFile(std::string(RAVEL_BIN_DIR) + "/Ravel300RHX.FWR", *firmware).ok());
  testing::RecordingConsole console;
  testing::FakeClock clock;
  EventLoop loop;
  testing::FakeSerialPort port(loop);
  TChipRecord chip;
  UnitLink link(console, clock, chip);
  const UnitIndex unit{5};
  port.OpenPort();
  // The port is opened and attached to unit 5, so each send appends a frame to port.written.
  link.AttachPort(unit, port);

  std::vector<std::uint8_t> packet(kPacketBlockSize);
  for (std::uint16_t block : {0, 3}) {
    ASSERT_TRUE(SendFirmwareBlock(link, unit, *firmware, block, clock));
    const DecodedFrame d = DecodeFrame(port.written.back(), packet);
    ASSERT_EQ(d.status, 0);
    // 8 header bytes, 0x1020 payload bytes and 2 CRC bytes.
    ASSERT_EQ(d.length, 8u + 0x1020 + 2);
    EXPECT_EQ(packet[0], 0xB7);
    // Byte 1 carries four times the block number.
    EXPECT_EQ(packet[1], 4 * block);
    EXPECT_EQ(PayloadLength(packet), 0x1020);
    // The CRC16 covers bytes 0 through 7 + 0x1020, header and payload, and is stored little-endian
    // right after them.
    EXPECT_EQ(packet[8 + 0x1020] | packet[9 + 0x1020] << 8, PacketCrc16(packet, 0, 7 + 0x1020));
  }
  ASSERT_TRUE(SendFirmwareDone(link, unit));
  const DecodedFrame d = DecodeFrame(port.written.back(), packet);
  // The finish frame is 10 bytes plus a 2-byte CRC over bytes 0..9.
  ASSERT_EQ(d.length, 12u);
  const std::vector<std::uint8_t> head(packet.begin(), packet.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xBD, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(packet[10] | packet[11] << 8, PacketCrc16(packet, 0, 9));
}

using Bytes = std::vector<std::uint8_t>;

Bytes TestImage(std::size_t n) {
  Bytes image(n);
  // Adding i >> 8 makes bytes 256 apart differ, so reading from the wrong block offset shows up as
  // a mismatch.
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  return image;
}

class FirmwareBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 0x8000 bytes are 16 blocks of 2048 image bytes.
    image = TestImage(0x8000);
    FirmwarePackOptions options;
    options.version = "V1.05";
    ASSERT_TRUE(DecodeFirmware(PackFirmware(image, options).bytes, fw).ok());
  }
  // The unit's side: strip the fill and R from the 2048 data bytes.
  Bytes Unmask(const std::array<std::uint8_t, kFirmwareBlockPacketSize>& packet) {
    // R is the little-endian mask word in bytes 2..3.
    const std::uint16_t r = static_cast<std::uint16_t>(packet[2] | (packet[3] << 8));
    // The mask repeats every four bytes: low byte, high byte, low byte, then zero.
    const std::uint8_t lanes[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                                   static_cast<std::uint8_t>(r), 0};
    Bytes data(2048);
    // Plain byte = data byte at 8 + k XOR fill byte at 2056 + k XOR the mask lane. The payload of
    // 0x1020 bytes is 2048 data bytes followed by 2080 fill bytes.
    for (std::size_t k = 0; k < 2048; ++k) data[k] = packet[8 + k] ^ packet[8 + 2048 + k] ^ lanes[k % 4];
    return data;
  }

  Bytes image;
  FirmwareState fw;
  testing::FakeClock clock;
  std::array<std::uint8_t, kFirmwareBlockPacketSize> packet{};
};

TEST_F(FirmwareBlockTest, BlockCarriesThreeOfEveryFourImageBytes) {
  for (const std::uint16_t block : {0, 3, 15}) {
    BuildFirmwareBlockPacket(fw, block, clock, packet);
    EXPECT_EQ(packet[0], 0xB7);
    EXPECT_EQ(packet[1], 4 * block);
    // R never exceeds 0xFFF4 in these blocks.
    EXPECT_LE(packet[2] | (packet[3] << 8), 0xFFF4);
    EXPECT_EQ(packet[6] | (packet[7] << 8), 0x1020);
    const Bytes data = Unmask(packet);
    for (std::size_t k = 0; k < 2048; ++k) {
      // Image bytes at k % 4 == 3 are not carried and unmask to zero, so a block holds three of
      // every four image bytes.
      const std::uint8_t expected = k % 4 == 3 ? 0 : image[block * 2048u + k];
      ASSERT_EQ(data[k], expected) << "block " << block << " byte " << k;
    }
    // Fill bytes at positions 3 mod 4 are zero across all 2080 fill bytes.
    for (std::size_t k = 3; k < 2080; k += 4) ASSERT_EQ(packet[8 + 2048 + k], 0) << k;
  }
}

TEST_F(FirmwareBlockTest, ImageOffsetWrapsAt64KB) {
  // Block 32 lies 64 KB in: byte 1 is 4 * 32 = 0x80, and the data come from image offset 0 again.
  BuildFirmwareBlockPacket(fw, 32, clock, packet);
  EXPECT_EQ(packet[1], 0x80);
  const Bytes data = Unmask(packet);
  EXPECT_EQ(data[0], image[0]);
  EXPECT_EQ(data[6], image[6]);
}

TEST_F(FirmwareBlockTest, MaskWordIsDrawnForEveryBlock) {
  BuildFirmwareBlockPacket(fw, 0, clock, packet);
  const auto first = packet;
  BuildFirmwareBlockPacket(fw, 0, clock, packet);
  // Two builds of the same block differ on the wire but unmask to the same data, so fresh masking
  // is drawn on every call.
  EXPECT_NE(packet, first);
  EXPECT_EQ(Unmask(packet), Unmask(first));
}

TEST(FirmwareDone, FinishRequestBytes) {
  std::array<std::uint8_t, kFirmwareDonePacketSize> packet{};
  // Pre-filling with 0xEE shows that the builder writes every byte of the packet.
  packet.fill(0xEE);
  BuildFirmwareDonePacket(packet);
  const std::array<std::uint8_t, kFirmwareDonePacketSize> expected = {0xBD, 0x00, 'R', 'S', 0, 0, 0x02, 0, 0, 0};
  EXPECT_EQ(packet, expected);
}

}  // namespace
}  // namespace ravel
