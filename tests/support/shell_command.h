#pragma once
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace ravel::testing {

struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command line with its standard error folded into the output.
inline ShellRun Shell(const std::string& command) {
  ShellRun r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) r.out.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

}  // namespace ravel::testing
