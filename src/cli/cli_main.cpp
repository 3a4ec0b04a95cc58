/*
 * Entry point of ravel300rx-cli: it looks argv[1] up in kCommands and hands the remaining
 * arguments to that command's run function, whose result becomes the exit status. The same table
 * drives the usage listing, so a command added to it is both runnable and listed.
 */
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_commands.h"

namespace {

struct Command {
  std::string_view name;
  std::string_view summary;
  int (*run)(const std::vector<std::string>& args);
};

// Names are compared exactly, the first match wins and the row order is the order of the usage
// listing.
constexpr Command kCommands[] = {
    {"chips", "list the chip series, or the parts of one series", ravel::cli::RunChips},
    {"chip", "print the job fields a part sets", ravel::cli::RunChip},
    {"load", "load object files as the window does and save areas", ravel::cli::RunLoad},
    {"crc32", "print the file CRC-32 shown after a main flash load", ravel::cli::RunCrc32},
    {"project", "save a job as a project file, or show one", ravel::cli::RunProject},
    {"firmware", "check or pack a unit firmware file", ravel::cli::RunFirmware},
    {"run", "search the units and run commands on them, as the window does", ravel::cli::RunRun},
    {"ports", "list the adapters' serial ports; pin the units to them in ConfigSkg.ini", ravel::cli::RunPorts},
    {"watch", "print every station and unit on an MQTT broker as they report", ravel::cli::RunWatch},
};

// The summaries start two blanks after the longest name, so a new longer command cannot run
// into its summary.
constexpr std::size_t kSummaryColumn =
    std::ranges::max(kCommands, {}, [](const Command& c) { return c.name.size(); }).name.size() + 2;

// With "firmware" (8 characters) as the longest name, summaries start in column 10, so "run" is
// followed by 7 blanks.
void Usage(std::ostream& out) {
  out << "usage: ravel300rx-cli COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : kCommands)
    out << "  " << c.name << std::string(kSummaryColumn - c.name.size(), ' ') << c.summary << '\n';
  out << "\nravel300rx-cli COMMAND --help shows the arguments of a command.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // No command at all is bad usage (usage on stderr, status 2); an explicit --help or -h prints it
  // on stdout with status 0.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 2 : 0;
  }
  const std::string_view name = argv[1];
  // The arguments exclude the program name and the command name.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (c.name == name) return c.run(args);
  // An unknown command gets status 2 as well, the same as other bad usage.
  std::cerr << "ravel300rx-cli: unknown command '" << name << "'\n";
  Usage(std::cerr);
  return 2;
}
