#pragma once
#include <filesystem>

namespace ravel {

// The program's folder: RAVEL300RX_HOME when set and non-empty, else the executable's folder.
[[nodiscard]] std::filesystem::path AppDir();

}  // namespace ravel
