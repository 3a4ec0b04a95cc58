// The window's command line: the input split at NUL bytes into arguments (as the kernel hands
// them over), then ParseWindowCommandLine. What it takes from the arguments is checked
// against them; nothing here touches the files they name.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz_support.h"

using namespace ravel;

namespace {

bool IsOffWord(const std::string& word) {
  if (word.size() != 3) return false;
  std::string upper = word;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return upper == "OFF";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    args.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }
  const WindowCommandLine line = ParseWindowCommandLine(args);
  fuzz::Touch(line.openProject.native());
  fuzz::Touch(line.BatchProject.native());

  const bool open = args.size() == 2 && args[0] == "--open";
  fuzz::Require(line.openProject.native() == (open ? args[1] : std::string()), "the project to open");
  fuzz::Require(line.BatchMode == (!open && !args.empty()), "batch mode");
  fuzz::Require(line.BatchProject.native() == (line.BatchMode ? args[0] : std::string()), "the batch project");
  fuzz::Require(line.AutoExit == (line.BatchMode && args.size() > 1 && IsOffWord(args[1])), "AutoExit");
  return 0;
}
