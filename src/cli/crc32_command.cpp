/*
 * Prints the CRC-32 that FileCrc32 gives for each named file, one line per file, and goes on past
 * files it cannot read, so the exit status is 1 if any file was skipped.
 */
#include <filesystem>
#include <iostream>

#include "base/format.h"
#include "cli/cli_commands.h"
#include "job/checksums.h"

namespace ravel::cli {

int RunCrc32(const std::vector<std::string>& args) {
  // Help is recognised only as the sole argument; among other arguments "--help" is taken as a
  // file name.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << "usage: ravel300rx-cli crc32 FILE...\n"
                 "Prints the CRC-32 (IEEE 802.3) of each file's bytes as stored, as \"0x%08X  FILE\".\n";
    return 0;
  }
  if (args.empty()) {
    std::cerr << "usage: ravel300rx-cli crc32 FILE...\n";
    return 2;
  }
  int status = 0;
  for (const auto& a : args) {
    std::error_code ec;
    // The error_code form turns a failed status query into "not a regular file" instead of an
    // exception.
    if (!std::filesystem::is_regular_file(a, ec)) {
      std::cerr << "crc32: cannot read \"" << a << "\": not a readable file\n";
      status = 1;
      continue;
    }
    std::cout << Format("0x%0.8x  %s", FileCrc32(a), a) << '\n';
  }
  return status;
}

}  // namespace ravel::cli
