#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "base/clock.h"
#include "base/unit_index.h"
#include "link/protocol.h"
#include "link/unit_link.h"
#include "job/job.h"

namespace ravel {

// One builder per request kind. Each fills the unit's PacketBlock, seals it with PacketCrc16,
// frames it into SendFrame and queues it on the unit's port; the result is the port's answer
// (a request that was not queued is caught by the unit's watchdog).
//
// The random bytes of the operation parameters (and the job header's mask word and filler)
// are drawn afresh from the clock for every request.

bool SendJobHeader(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock);
// Image blocks of the download: 4096 bytes from block b (in KB) of the area's image.
bool SendMainImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block);
bool SendDataImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block);
bool SendExtImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block);
bool SendRunStandalone(UnitLink& link, UnitIndex unit);

// 0x93 with a sub-operation: the parameter block and 64 option-buffer bytes, or the whole
// option buffer for the option write (whose checksum covers bytes 0..1126 only).
bool SendChipOperation(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ChipOperation operation);
bool SendReadAddressRange(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, std::uint32_t start,
                          std::uint16_t count);

enum class ImageRegion : std::uint8_t { Main, Data, Ext };
// 0x95 / 0x99 / 0x96: the parameter block and 4096 image bytes of block b.
bool SendProgramBlock(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ImageRegion region,
                      std::uint16_t block);
// 0x9B / 0x9D / 0x9C: read block b of the area.
bool SendReadBlock(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ImageRegion region,
                   std::uint16_t block);

// Header bytes 1..5 of a request that carries fixed bytes there instead of the parameter and
// the job's codes (firmware requests).
using FixedHeaderBytes = std::array<std::uint8_t, 5>;
// A request whose payload the caller has built (the firmware upgrade).
bool SendFixedRequest(UnitLink& link, UnitIndex unit, Command command, const FixedHeaderBytes& header,
                      std::span<const std::uint8_t> payload);

// Seals the request the caller has written into the unit's PacketBlock (header and payload of
// payloadLength bytes) and sends it.
bool SealAndSend(UnitLink& link, UnitIndex unit, std::uint16_t payloadLength);

// Where block b of an area's image starts in its buffer: main blocks are offset by MainBase
// rounded down to 16.
[[nodiscard]] std::size_t ImageBlockOffset(const Job& job, ImageRegion region, std::uint16_t block);

}  // namespace ravel
