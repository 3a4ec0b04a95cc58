#pragma once
#include <cstdint>

#include "base/clock.h"
#include "base/unit_index.h"
#include "link/unit_link.h"
#include "ops/firmware_file.h"

namespace ravel {

// Firmware block b (0xB7) of the upgrade, masked afresh with random bytes from the clock.
bool SendFirmwareBlock(UnitLink& link, UnitIndex unit, const FirmwareState& firmware, std::uint16_t block,
                       Clock& clock);
// The finish request (0xBD) after the last block.
bool SendFirmwareDone(UnitLink& link, UnitIndex unit);

}  // namespace ravel
