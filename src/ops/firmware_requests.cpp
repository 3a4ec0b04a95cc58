/*
 * Builds firmware-upgrade request packets in place in a unit channel's PacketBlock and sends them
 * through SealAndSend. SendFirmwareBlock fills the 4136-byte block packet and draws new random
 * bytes from the clock on each call. SendFirmwareDone writes the fixed 10-byte finish request.
 * Every request reuses the same PacketBlock, so each send overwrites the packet before it.
 */
#include "ops/firmware_requests.h"

#include <algorithm>
#include <array>

#include "base/little_endian.h"
#include "link/protocol.h"
#include "link/request_builders.h"

namespace ravel {
namespace {

constexpr std::size_t kBlockImageBytes = 2048;
constexpr std::size_t kBlockFill = 8 + kBlockImageBytes;
constexpr std::uint16_t kBlockPayloadLength = 0x1020;

}  // namespace


void BuildFirmwareBlockPacket(const FirmwareState& firmware, std::uint16_t block, Clock& clock,
                              std::span<std::uint8_t, kFirmwareBlockPacketSize> packet) {
  std::uint8_t* b = packet.data();
  // r is sent in bytes 2..3. Its low byte masks data bytes 0 and 2 of each group and its high byte
  // masks byte 1, together with the tail bytes.
  const auto r = static_cast<std::uint16_t>(clock.Random(0xFFF5));
  b[0] = static_cast<std::uint8_t>(Command::CmdFirmwareBlock);
  b[1] = static_cast<std::uint8_t>(4 * block);
  StoreLe16(b + 2, r);
  b[4] = static_cast<std::uint8_t>(clock.Random(256));
  b[5] = static_cast<std::uint8_t>(clock.Random(256));
  // Payload length 0x1020 (4128) is 2048 data bytes plus 2080 tail bytes.
  StoreLe16(b + 6, kBlockPayloadLength);

  std::uint8_t* fill = b + kBlockFill;
  for (std::size_t i = 0; i < kFirmwareBlockPacketSize - kBlockFill; i += 4) {
    for (std::size_t j = 0; j < 3; ++j) fill[i + j] = static_cast<std::uint8_t>(clock.Random(256));
    fill[i + 3] = 0;
  }

  // The fourth byte of each image group is never sent.
  const auto low = static_cast<std::uint8_t>(r);
  const auto high = static_cast<std::uint8_t>(r >> 8);
  const std::uint8_t* image = firmware.image.data();
  std::uint8_t* data = b + 8;
  for (std::size_t i = 0; i < kBlockImageBytes / 4; ++i) {
    // Each block spans 2048 image offsets but carries 1536 image bytes, three per group.
    const std::size_t s = (std::size_t{block} * kBlockImageBytes + 4 * i) % kFirmwareImageSize;
    data[4 * i] = image[s] ^ low ^ fill[4 * i];
    data[4 * i + 1] = image[s + 1] ^ high ^ fill[4 * i + 1];
    data[4 * i + 2] = image[s + 2] ^ low ^ fill[4 * i + 2];
    data[4 * i + 3] = fill[4 * i + 3];
  }
}

void BuildFirmwareDonePacket(std::span<std::uint8_t, kFirmwareDonePacketSize> packet) {
  constexpr std::array<std::uint8_t, kFirmwareDonePacketSize> kDone = {
      static_cast<std::uint8_t>(Command::CmdFirmwareDone), 0x00, 'R', 'S', 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  std::copy(kDone.begin(), kDone.end(), packet.begin());
}

bool SendFirmwareBlock(UnitLink& link, UnitIndex unit, const FirmwareState& firmware, std::uint16_t block,
                       Clock& clock) {
  // PacketBlock must hold at least kFirmwareBlockPacketSize bytes for this span. The packet is
  // built there, then sealed and sent with the kPayloadFirmwareBlock size.
  auto& packet = link.channel(unit).PacketBlock;
  BuildFirmwareBlockPacket(firmware, block, clock,
                           std::span<std::uint8_t, kFirmwareBlockPacketSize>(packet.data(), kFirmwareBlockPacketSize));
  return SealAndSend(link, unit, kPayloadFirmwareBlock);
}

bool SendFirmwareDone(UnitLink& link, UnitIndex unit) {
  auto& packet = link.channel(unit).PacketBlock;
  BuildFirmwareDonePacket(std::span<std::uint8_t, kFirmwareDonePacketSize>(packet.data(), kFirmwareDonePacketSize));
  return SealAndSend(link, unit, kPayloadShort);
}

}  // namespace ravel
