#include "ops/firmware_requests.h"

#include "link/request_builders.h"

namespace ravel {

bool SendFirmwareBlock(UnitLink& link, UnitIndex unit, const FirmwareState& firmware, std::uint16_t block,
                       Clock& clock) {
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
