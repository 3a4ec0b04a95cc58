#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/operator_console.h"
#include "base/unit_index.h"
#include "job/checksums.h"

namespace ravel {

class UnitLink;

// "> " + long time + " C%d : " + message, as one memo line.
void LogUnitLine(OperatorConsole& console, const Clock& clock, std::string_view message, UnitIndex unit);

// The operator's text for a reply status or unit result code.
[[nodiscard]] std::string ResultMessage(std::uint8_t code);

// ResultMessage as the unit's log line.
void ReportResult(OperatorConsole& console, const Clock& clock, std::uint8_t code, UnitIndex unit);

// Stage codes of ProgressReport byte 1.
enum class ReportStage : std::uint8_t {
  InitInterface = 0x10,
  BlankCheck = 0x20,
  Erase = 0x30,
  ProgramMain = 0x40,
  ProgramData = 0x50,
  ProgramExt = 0x56,
  VerifyMain = 0x70,
  VerifyExt = 0x75,
  VerifyData = 0x80,
  ProgramOption = 0xA0,
  Completed = 0xF0,
};

// "Progrmming Completed : " and how the chip ended, for result code `result` of stage 0xF0.
[[nodiscard]] std::string CompletionLine(std::uint8_t result);

// Moves the unit's gauge, writes the stage line and counts passes and failures. A report whose
// eight bytes do not sum to 0 is ignored; UnitStage and UnitBusy never change. The link's
// StageReported hears of every report that was not ignored, after it was handled.
void HandleProgressReport(UnitLink& link, ByteView packet, UnitIndex unit);

}  // namespace ravel
