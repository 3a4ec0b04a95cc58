#pragma once
#include <string>

#include "shell_command.h"

namespace ravel::testing {

using CliRun = ShellRun;

// Runs the command-line program with its standard error folded into the output.
inline CliRun Cli(const std::string& args) { return Shell(std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli " + args); }

}  // namespace ravel::testing
