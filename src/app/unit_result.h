#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/unit_index.h"
#include "link/protocol.h"

namespace ravel {

// The end of one operation on one unit, for the window, the journal and the line station, so
// nobody has to parse memo text.
struct UnitResult {
  UnitIndex unit{0};  // number() is the C1..C10 the operator sees
  std::string port;
  Stage operation = Stage::Idle;  // the step the operation started with
  bool autoProgram = false;        // Auto: the chain that began with `operation`
  bool passed = false;
  std::string message;  // the unit's last log line once the event that ended it was handled
  std::optional<std::uint32_t> serialWritten;
  double seconds = 0;
};

using UnitResultHandler = std::function<void(const UnitResult&)>;

// A chip that a unit working stand-alone counted OK or NG (its completion stage report).
struct ChipCount {
  UnitIndex unit{0};
  std::string port;
  bool passed = false;
  std::uint8_t result = 0;  // the unit's result code
  std::string message;      // the completion line the memo shows
  std::uint32_t okCount = 0;
  std::uint32_t ngCount = 0;
  double seconds = 0;  // from the chip's first stage report
};

using ChipCountHandler = std::function<void(const ChipCount&)>;

}  // namespace ravel
