#pragma once
#include <string>
#include <string_view>

#include "app/unit_result.h"
#include "link/protocol.h"

namespace ravel {

inline constexpr std::string_view kAutoOperation = "auto";
inline constexpr std::string_view kStandAloneOperation = "stand-alone";

// A step in the words of `run`'s commands ("program", "read-main", ...), "stage N" for a step
// no command starts with.
[[nodiscard]] std::string StageOperationName(Stage stage);

// The operation a result ends: "auto" for an Auto run, else its first step's name.
[[nodiscard]] std::string OperationOf(const UnitResult& result);

}  // namespace ravel
