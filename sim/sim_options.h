#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/sim_unit.h"

namespace ravel {

// A number written in decimal or with a "0x" prefix in hexadecimal.
[[nodiscard]] std::optional<std::uint32_t> ParseSimNumber(std::string_view text);

// Applies one unit option, "NAME" or "NAME=VALUE", to a unit's configuration:
//   silent=N              no reply to the N-th request (the request is lost)
//   bad-checksum[=N]      wrong packet checksum on the reply to the N-th request (every reply without N)
//   status=CMD[/PARAM]:CODE  answer CODE to command CMD (with that parameter word) and do nothing
//   garbage               stray bytes before every frame
//   fragments             frames cut into random pieces
//   delay=MS              every reply MS milliseconds late
//   hangup=N              the line drops once the N-th request is answered
//   silent-at=CMD[/PARAM]   the first request with command CMD (and that parameter word) is lost
//   hangup-at=CMD[/PARAM]   the line drops as the first such request arrives, unanswered
//   garbage-at=CMD[/PARAM]  a burst of stray bytes (no frame delimiter) before its reply
//   not-blank             chips arrive with old data
//   verify-mismatch       verify fails after programming (a cell does not keep its data)
//   model=NAME            another model name in the identification text
//   version=V             another firmware version
//   old-firmware          a version older than the shipped firmware file's
//   loader                answers as the boot loader "Selkor200XXX"
//   number=N              the unit number in the identification reply
// Returns the error text when the option is not understood (the configuration is then unchanged).
[[nodiscard]] std::optional<std::string> ApplyUnitOption(SimUnitConfig& config, std::string_view option);

}  // namespace ravel
