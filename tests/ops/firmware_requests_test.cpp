#include <gtest/gtest.h>

#include <memory>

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
  link.AttachPort(unit, port);

  std::vector<std::uint8_t> packet(kPacketBlockSize);
  for (std::uint16_t block : {0, 3}) {
    ASSERT_TRUE(SendFirmwareBlock(link, unit, *firmware, block, clock));
    const DecodedFrame d = DecodeFrame(port.written.back(), packet);
    ASSERT_EQ(d.status, 0);
    ASSERT_EQ(d.length, 8u + 0x1020 + 2);
    EXPECT_EQ(packet[0], 0xB7);
    EXPECT_EQ(packet[1], 4 * block);
    EXPECT_EQ(PayloadLength(packet), 0x1020);
    EXPECT_EQ(packet[8 + 0x1020] | packet[9 + 0x1020] << 8, PacketCrc16(packet, 0, 7 + 0x1020));
  }
  ASSERT_TRUE(SendFirmwareDone(link, unit));
  const DecodedFrame d = DecodeFrame(port.written.back(), packet);
  ASSERT_EQ(d.length, 12u);
  const std::vector<std::uint8_t> head(packet.begin(), packet.begin() + 10);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0xBD, 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
  EXPECT_EQ(packet[10] | packet[11] << 8, PacketCrc16(packet, 0, 9));
}

}  // namespace
}  // namespace ravel
