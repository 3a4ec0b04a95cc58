#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace ravel::testing {

struct CliRun {
  int status = -1;
  std::string out;
};

// Runs the command-line program with its standard error folded into the output.
inline CliRun Cli(const std::string& args) {
  CliRun r;
  const std::string command = std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) r.out.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

}  // namespace ravel::testing
