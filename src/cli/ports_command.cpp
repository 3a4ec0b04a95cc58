// ravel300rx-cli ports: the adapters' serial ports, and a ConfigSkg.ini that pins the units to them.
#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "base/edit_integer.h"
#include "base/format.h"
#include "cli/cli_commands.h"
#include "settings/device_config.h"

namespace ravel::cli {
namespace {

constexpr const char* kUsage =
    "usage: ravel300rx-cli ports [--home DIR] [--write-config [--units N]] [--root DIR]\n"
    "Lists the serial ports of the FTDI and CP210x USB adapters in the order the units get them\n"
    "when DIR/ConfigSkg.ini does not name them: ports with a /dev/serial/by-id link by adapter\n"
    "serial number, then ports without one by name. Each line shows the unit it serves (\"-\" for\n"
    "none), its state (free; held: another program has it open; no access; absent), the adapter's\n"
    "serial number, the driver, the tty and the by-id link. DIR is the program folder; default:\n"
    "RAVEL300RX_HOME or the program's folder.\n"
    "Options:\n"
    "  --write-config  write DIR/ConfigSkg.ini naming the free ports in the listed order, by their\n"
    "                  by-id links (a port without one by its tty), so each unit keeps its adapter\n"
    "                  whatever the plug order; an existing file is kept as ConfigSkg.ini.bak\n"
    "  --units N       with --write-config: the first N free ports only (1..10; default: all, at\n"
    "                  most 10)\n"
    "  --root DIR      look for the devices under DIR (DIR/sys/class/tty, DIR/dev) instead of /\n"
    "Exit status: 0 done; 1 the file was not written; 2 bad usage; 3 no free port.\n";

// Kept apart from kExitFailed so a script can tell "no free port" from a failed write.
constexpr int kExitNoPort = 3;

// An empty home means the program folder is chosen later; an unset root means the real device
// tree.
struct PortsArgs {
  std::filesystem::path home;
  std::optional<std::filesystem::path> root;
  bool writeConfig = false;
  std::optional<std::size_t> units;
};

// Help and errors both return nullopt; help tells them apart.
std::optional<PortsArgs> ParsePortsArgs(const std::vector<std::string>& args, bool& help) {
  PortsArgs out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return std::nullopt;
    }
    if (a == "--write-config") {
      out.writeConfig = true;
      continue;
    }
    // Every other argument, a bare word included, is refused.
    if (a != "--home" && a != "--root" && a != "--units") {
      std::cerr << "ports: unknown argument '" << a << "'\n";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "ports: " << a << " needs a value\n";
      return std::nullopt;
    }
    const std::string& v = args[++i];
    if (a == "--home") out.home = v;
    if (a == "--root") out.root = v;
    if (a == "--units") {
      const auto n = ParseEditInteger(v);
      // The value must parse and lie in 1..kMaxUnits, so "0" and "11" are both refused.
      if (!n || *n < 1 || *n > kMaxUnits) {
        std::cerr << "ports: --units takes a number from 1 to " << kMaxUnits << '\n';
        return std::nullopt;
      }
      out.units = *n;
    }
  }
  // Checked after the loop so the two options may come in either order.
  if (out.units && !out.writeConfig) {
    std::cerr << "ports: --units goes with --write-config\n";
    return std::nullopt;
  }
  return out;
}

std::string_view StateText(TtyOpenError open) {
  switch (open) {
    case TtyOpenError::None:
      return "free";
    case TtyOpenError::InUse:
      return "held";
    case TtyOpenError::NoPermission:
      return "no access";
    case TtyOpenError::NotTerminal:
      return "not a tty";
    case TtyOpenError::CannotOpen:
      return "absent";
  }
  // Reached only for a value outside the listed enumerators.
  return "?";
}

std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

// Columns as wide as their widest cell, two blanks apart; the last one unpadded.
void PrintTable(const std::vector<std::array<std::string, 6>>& rows) {
  // Widths include the header row; with "unit" and "C10" the first column is 4 wide, and every
  // cell but the last is padded to its width plus two blanks.
  std::array<std::size_t, 6> width{};
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    // The last column is not padded, so no line ends in blanks.
    for (std::size_t c = 0; c + 1 < row.size(); ++c) line += row[c] + std::string(width[c] - row[c].size() + 2, ' ');
    std::cout << line << row.back() << '\n';
  }
}

void PrintSurvey(const std::vector<SerialPortState>& states) {
  std::vector<std::array<std::string, 6>> rows = {{"unit", "state", "serial", "driver", "tty", "by-id"}};
  for (const SerialPortState& s : states) {
    // A port has a unit only when the survey gave it one; RunPorts and WriteConfig count exactly
    // those ports as free.
    rows.push_back({s.unit ? Format("C%d", s.unit->number()) : "-", std::string(StateText(s.open)),
                    OrDash(s.port.serial), s.port.driver, s.port.tty, OrDash(s.port.byId)});
  }
  PrintTable(rows);
  // The user is looked up once; advice lines come after the table and only for states
  // TtyOpenAdvice has text for.
  const std::string user = CurrentUserName();
  for (const SerialPortState& s : states) {
    const std::string advice = TtyOpenAdvice(s.open, s.port.PortName(), user);
    if (!advice.empty()) std::cout << advice << '\n';
  }
}

// What an existing ConfigSkg.ini assigns, since it wins over the order listed.
void PrintConfiguredUnits(const std::filesystem::path& file) {
  std::error_code ec;
  // Without the file the units take the free ports in the listed order.
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::cout << "No " << file.string() << ": the units take the free ports as listed.\n";
    return;
  }
  DeviceConfig config;
  try {
    ReadDeviceConfigFile(file, config);
  } catch (const std::exception& e) {
    // A read error goes to stdout and the exit status is not changed; the assignment lines still
    // follow.
    std::cout << file.string() << ": " << e.what() << '\n';
  }
  std::cout << file.string() << " assigns the units (it wins over the list above): TotDev=" << config.UnitCount
            << '\n';
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    // Unnamed units are skipped; each named port is probed now, so its state is the one at this
    // moment.
    if (config.UnitPort[i].empty()) continue;
    std::cout << Format("  C%d  %s  (%s)\n", i + 1, config.UnitPort[i],
                        StateText(ProbeSerialPort(config.UnitPort[i])));
  }
}

int WriteConfig(const PortsArgs& args, const std::filesystem::path& home, const std::vector<SerialPortState>& states) {
  std::vector<std::string> ports;
  // Only ports with a unit are written, in survey order, by PortName.
  for (const SerialPortState& s : states)
    if (s.unit) ports.push_back(s.port.PortName());
  const std::filesystem::path file = home / kDeviceConfigFileName;
  // For example --units 4 with three free ports writes nothing and returns 1.
  if (args.units && *args.units > ports.size()) {
    std::cerr << Format("ports: %d units asked, but %d free port(s); %s not written\n", *args.units, ports.size(),
                        file.string());
    return kExitFailed;
  }
  // Keeps the first N free ports in listed order.
  if (args.units) ports.resize(*args.units);
  const DeviceConfigWrite w = WriteDeviceConfigFile(file, ports);
  if (!w.ok) {
    std::cerr << "ports: " << w.error << '\n';
    return kExitFailed;
  }
  // An unchanged file is left untouched; otherwise the message notes whether the old file was kept
  // as a backup.
  if (w.unchanged) {
    std::cout << file.string() << " names these ports already; left as it was.\n";
  } else {
    std::cout << "Wrote " << file.string();
    if (w.backedUp) std::cout << " (the old file kept as " << kDeviceConfigFileName << kDeviceConfigBackupSuffix << ")";
    std::cout << ":\n";
  }
  // The unit lines are printed whether or not the file changed.
  for (std::size_t i = 0; i < ports.size(); ++i) std::cout << Format("  C%d  %s\n", i + 1, ports[i]);
  return kExitOk;
}

}  // namespace

int RunPorts(const std::vector<std::string>& args) {
  bool help = false;
  const std::optional<PortsArgs> parsed = ParsePortsArgs(args, help);
  if (help) {
    std::cout << kUsage;
    return kExitOk;
  }
  if (!parsed) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const PortsArgs& a = *parsed;
  std::filesystem::path home = a.home;
  // --home wins; with --write-config the folder comes from PrepareProgramFolder, whose line and
  // error are shown; otherwise ChooseProgramFolder picks one silently.
  if (home.empty() && a.writeConfig) {
    const PreparedProgramFolder folder = PrepareProgramFolder(ReadProgramFolderInputs());
    home = folder.chosen.folder;
    std::cout << folder.line << '\n';
    if (!folder.error.empty()) std::cout << folder.error << '\n';
  } else if (home.empty()) {
    home = ChooseProgramFolder(ReadProgramFolderInputs()).folder;
  }

  // --root makes the survey look under that directory instead of the default tree.
  const std::vector<SerialPortState> states = SurveySerialPorts(a.root ? SerialDeviceTree::Under(*a.root) : SerialDeviceTree{});
  if (states.empty()) {
    std::cout << "No serial port of the FTDI or CP210x drivers.\n";
  } else {
    PrintSurvey(states);
  }
  const bool anyFree = std::any_of(states.begin(), states.end(), [](const SerialPortState& s) { return s.unit; });
  if (a.writeConfig) {
    // No free port returns 3 before any attempt to write the file.
    if (!anyFree) {
      std::cerr << "ports: no free port; " << (home / kDeviceConfigFileName).string() << " not written\n";
      return kExitNoPort;
    }
    return WriteConfig(a, home, states);
  }
  // Without --write-config the listing ends with what ConfigSkg.ini assigns, and the status is 3
  // whenever no port is free, even though the listing was printed.
  PrintConfiguredUnits(home / kDeviceConfigFileName);
  return anyFree ? kExitOk : kExitNoPort;
}

}  // namespace ravel::cli
