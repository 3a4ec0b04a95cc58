#include "app/command_line.h"

#include <algorithm>
#include <string_view>

namespace ravel {
namespace {

// ASCII only: a path or a word in another script is never folded.
bool IsOff(std::string_view word) {
  constexpr std::string_view kOff = "OFF";
  return std::ranges::equal(word, kOff, [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(std::span<const std::string> args) {
  WindowCommandLine line;
  if (args.size() == 2 && args[0] == "--open") {
    line.openProject = args[1];
    return line;
  }
  if (args.empty()) return line;
  line.BatchMode = true;
  line.BatchProject = args[0];
  line.AutoExit = args.size() > 1 && IsOff(args[1]);
  return line;
}

}  // namespace ravel
