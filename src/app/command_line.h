#pragma once
#include <filesystem>
#include <span>
#include <string>

namespace ravel {

// What the window's command line (after the program's name) asks for. "--open FILE" alone
// opens a project as the menu does; any other non-empty command line is a batch run: the
// project to download first, then "OFF" (any case) to close the window when the run is done.
// Arguments past the second are ignored.
struct WindowCommandLine {
  std::filesystem::path openProject;  // empty unless "--open FILE"
  bool BatchMode = false;
  std::filesystem::path BatchProject;
  bool AutoExit = false;

  bool operator==(const WindowCommandLine&) const = default;
};

[[nodiscard]] WindowCommandLine ParseWindowCommandLine(std::span<const std::string> args);

}  // namespace ravel
