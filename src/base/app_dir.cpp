/*
 * Finds the program folder from an environment override, else from the Linux /proc link to the
 * running executable.
 */
#include "base/app_dir.h"

#include <cstdlib>
#include <system_error>

namespace ravel {

std::filesystem::path AppDir() {
  if (const char* home = std::getenv("RAVEL300RX_HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the working folder is used instead.
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace ravel
