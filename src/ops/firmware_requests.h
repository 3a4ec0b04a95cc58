#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/clock.h"
#include "base/unit_index.h"
#include "link/unit_link.h"
#include "job/firmware_file.h"

namespace ravel {

// Firmware block b as packet bytes 0..4135 (header and payload); the packet checksum follows.
inline constexpr std::size_t kFirmwareBlockPacketSize = 8 + 0x1020;
void BuildFirmwareBlockPacket(const FirmwareState& firmware, std::uint16_t block, Clock& clock,
                              std::span<std::uint8_t, kFirmwareBlockPacketSize> packet);

// The finish request as packet bytes 0..9; the packet checksum follows.
inline constexpr std::size_t kFirmwareDonePacketSize = 10;
void BuildFirmwareDonePacket(std::span<std::uint8_t, kFirmwareDonePacketSize> packet);


// Firmware block b (0xB7) of the upgrade, masked afresh with random bytes from the clock.
bool SendFirmwareBlock(UnitLink& link, UnitIndex unit, const FirmwareState& firmware, std::uint16_t block,
                       Clock& clock);
// The finish request (0xBD) after the last block.
bool SendFirmwareDone(UnitLink& link, UnitIndex unit);

}  // namespace ravel
