#pragma once
#include <string_view>

#include "base/clock.h"
#include "base/operator_console.h"

namespace ravel {

// "> " + short date + " " + long time + " " + text, as one memo line.
void ShowMessageLine(OperatorConsole& console, const Clock& clock, std::string_view text);

}  // namespace ravel
