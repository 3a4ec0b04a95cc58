/*
 * Loads the "[Connection]" section of the device configuration, which maps up to kMaxUnits units
 * to serial ports, or discovers USB serial adapters when no such file exists, and writes that file
 * back. LoadDeviceConfig picks between parsing the file and enumerating ports. Enumeration walks
 * the tty class folder and keeps entries bound to a known adapter driver. It attaches each one's
 * by-id link and USB serial, sorts them with UnitOrderLess, and opens each one as a probe. Unit
 * indexes go, in that order, to the ports that open. WriteDeviceConfigFile emits the same format
 * and first saves a differing older file as a backup.
 */
#include "settings/device_config.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/edit_integer.h"
#include "base/file_io.h"
#include "base/format.h"

namespace ravel {
namespace {

// The reader takes TOTDEV and DEV lines only after a line exactly equal to this, once any trailing
// CR is stripped.
constexpr std::string_view kSectionHeader = "[Connection]";
// Only tty entries whose device driver link is named one of these count as unit adapters.
constexpr std::string_view kAdapterDrivers[] = {"ftdi_sio", "cp210x"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII-only, so keys match without regard to case and without depending on the locale.
std::string UpperAscii(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// An all-blank input gives empty; otherwise blanks and tabs go from both ends, so "  /dev/x\t"
// gives "/dev/x".
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The text after the first "=", or the whole line when there is none.
std::string_view ValueOf(std::string_view line) {
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? line : line.substr(eq + 1);
}

// One leading "+" is allowed; an empty value, trailing text or a number int cannot hold throws
// ConversionError. The result is clamped, so "0" and "-3" give 1, and "99" gives kMaxUnits.
int UnitCountFrom(std::string_view value) {
  const std::string_view digits = Trim(value);
  std::string_view number = digits;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  int n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
    throw ConversionError(Format("'%s' is not a valid integer value", value));
  }
  return std::clamp(n, 1, static_cast<int>(kMaxUnits));
}

// The unit number of a "DEV" line: its 4th character, with the 5th when that is a digit too.
std::optional<std::size_t> UnitIndexOf(std::string_view upper) {
  // "DEV7=…" gives index 6. Two digits are read, so "DEV12" gives 11 and is dropped unless
  // kMaxUnits is at least 12; "DEV0" is dropped too.
  if (upper.size() < 4 || !IsDigit(upper[3])) return std::nullopt;
  int number = upper[3] - '0';
  if (upper.size() >= 5 && IsDigit(upper[4])) number = number * 10 + (upper[4] - '0');
  if (number < 1 || number > static_cast<int>(kMaxUnits)) return std::nullopt;
  return static_cast<std::size_t>(number - 1);
}

// A value starting with "/" is kept verbatim from the original-case line. Otherwise the name runs
// from the first "C" of the upper-cased line, so "dev2=com4" gives "COM4".
std::optional<std::string> PortNameOf(std::string_view line, std::string_view upper) {
  const std::string_view value = Trim(ValueOf(line));
  if (!value.empty() && value.front() == '/') return std::string(value);
  const auto c = upper.find('C');
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view name = Trim(upper.substr(c));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// Rebuilds the list in unit order from every unit seen so far, so a unit named twice appears once,
// with its last port.
void ListUnitPorts(const DeviceConfig& config, const std::array<bool, kMaxUnits>& listed, PortList& list) {
  list.Items.clear();
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    if (listed[i]) list.Items.push_back(config.UnitPort[i]);
  }
}

// The driver of a tty class entry when it is one of the adapter drivers, else empty.
std::string AdapterDriver(const std::filesystem::path& ttyEntry) {
  // Without a readable device/driver link the entry gets an empty driver, and the caller skips it.
  std::error_code ec;
  const auto driver = std::filesystem::read_symlink(ttyEntry / "device" / "driver", ec);
  if (ec) return {};
  const std::string name = driver.filename().string();
  const bool known = std::find(std::begin(kAdapterDrivers), std::end(kAdapterDrivers), name) != std::end(kAdapterDrivers);
  return known ? name : std::string();
}

// The USB device lies a few levels above the tty's device (port, then interface); a root hub
// further up has a "serial" too, so the walk stops at the first folder with "idVendor".
constexpr int kUsbDeviceLevels = 4;
constexpr std::size_t kSerialNumberMax = 128;

// Climbs from the resolved tty device folder for at most kUsbDeviceLevels folders. The first one
// holding "idVendor" supplies its "serial" text, cut at the first line break and trimmed. A
// missing or unreadable serial, an unresolvable path or no such folder gives empty.
std::string AdapterSerial(const std::filesystem::path& ttyEntry) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::canonical(ttyEntry / "device", ec);
  if (ec) return {};
  // has_relative_path stops the climb at the filesystem root.
  for (int level = 0; level < kUsbDeviceLevels && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
    if (!std::filesystem::exists(dir / "idVendor", ec)) continue;
    std::ifstream in(dir / "serial");
    std::string serial(kSerialNumberMax, '\0');
    in.read(serial.data(), static_cast<std::streamsize>(serial.size()));
    serial.resize(static_cast<std::size_t>(in.gcount()));
    serial = serial.substr(0, serial.find_first_of("\r\n"));
    return std::string(Trim(serial));
  }
  return {};
}

// The by-id links in name order; each is matched to its node by identity, whatever form the
// link's target takes.
std::vector<std::filesystem::path> ByIdLinks(const SerialDeviceTree& tree) {
  std::vector<std::filesystem::path> links;
  std::error_code ec;
  // A missing or unreadable by-id folder leaves the list empty, and every port then gets an empty
  // byId.
  for (std::filesystem::directory_iterator it(tree.ByIdDir(), ec), end; !ec && it != end; it.increment(ec))
    links.push_back(it->path());
  // ByIdLinkOf takes the first match, so this order decides which link wins when two resolve to
  // the same node.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return NaturalLess(a.string(), b.string()); });
  return links;
}

// std::filesystem::equivalent refuses device nodes, so the identity is compared here.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // stat follows links, so a by-id link matches the node it resolves to; a failing stat on either
  // side means no match.
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ByIdLinkOf(const std::filesystem::path& node, const std::vector<std::filesystem::path>& links) {
  for (const auto& link : links) {
    if (SameFile(link, node)) return link.string();
  }
  return {};
}

// Ports with a by-id link come first. Among them, ones with a serial come first, compared
// naturally ("A2" before "A10"), then by link. Remaining ties, and every port without a link, fall
// back to the tty path.
bool UnitOrderLess(const SerialPortInfo& a, const SerialPortInfo& b) {
  if (a.byId.empty() != b.byId.empty()) return !a.byId.empty();
  if (!a.byId.empty()) {
    if (a.serial.empty() != b.serial.empty()) return !a.serial.empty();
    if (a.serial != b.serial) return NaturalLess(a.serial, b.serial);
    if (a.byId != b.byId) return NaturalLess(a.byId, b.byId);
  }
  return NaturalLess(a.tty, b.tty);
}

// Reads a whole file; false with the reason when it cannot be read.
bool ReadWhole(const std::filesystem::path& path, std::string& text, std::string& error) {
  InputFile in;
  if (!in.Open(path)) {
    error = in.error();
    return false;
  }
  // The buffer is sized from the reported file size; a shorter read counts as failure.
  text.resize(static_cast<std::size_t>(in.size()));
  if (in.ReadFull(text.data(), text.size()) != text.size()) {
    error = "Cannot read \"" + path.string() + "\"";
    return false;
  }
  return true;
}

bool WriteWhole(const std::filesystem::path& path, std::string_view text, std::string& error) {
  AtomicFileWriter out(path);
  // Open, Write and Commit run in order and stop at the first failure, whose reason the writer
  // reports.
  if (out.Open() && out.Write(text.data(), text.size()) && out.Commit()) return true;
  error = out.error();
  return false;
}

// A port the file can carry: the reader takes a value beginning with "/" as written, and a
// line break or a blank at an end would change it.
bool WritablePortName(std::string_view port) {
  return port.starts_with('/') && Trim(port) == port &&
         std::none_of(port.begin(), port.end(), [](char c) { return c == '\n' || c == '\r'; });
}

}  // namespace

// Digit runs compare by value: leading zeros are skipped, a shorter run is smaller, and equal
// lengths compare as text. So "tty2" < "tty10", and "07" ties with "7". Other characters compare
// byte by byte.
bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && a[ie] == '0') ++ie;
      while (je < b.size() && b[je] == '0') ++je;
      std::size_t is = ie, js = je;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      const std::string_view da = a.substr(is, ie - is), db = b.substr(js, je - js);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // With a common prefix, the side with fewer characters left is smaller; equal remainders give
  // false.
  return a.size() - i < b.size() - j;
}

// A failed open throws. The port list is always cleared, but UnitCount and UnitPort keep their
// values for anything the file does not set.
void ReadDeviceConfigFile(const std::filesystem::path& path, DeviceConfig& config) {
  config.ComboBoxCOM.Items.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(Format("Cannot open file \"%s\"", path.string()));

  std::string line;
  // Stripping a trailing CR lets CRLF files parse like LF ones.
  auto next = [&] {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  // Only an empty file returns here, leaving Text untouched. A file without the header still
  // reaches the final assignment.
  if (!next()) return;
  bool inSection = false;
  while (!inSection && next()) inSection = line == kSectionHeader;

  std::array<bool, kMaxUnits> listed{};
  // Once the header is seen, every later line to end of file belongs to the section, including
  // lines under any later header.
  while (inSection && next()) {
    const std::string upper = UpperAscii(line);
    if (upper.starts_with("TOTDEV")) {
      // A TOTDEV line without "=" passes the whole line, which then throws ConversionError.
      config.UnitCount = UnitCountFrom(ValueOf(upper));
    } else if (upper.starts_with("DEV")) {
      const auto unit = UnitIndexOf(upper);
      const auto name = PortNameOf(line, upper);
      // Lines with no usable unit number or port name are skipped without error.
      if (!unit || !name) continue;
      config.UnitPort[*unit] = *name;
      listed[*unit] = true;
      ListUnitPorts(config, listed, config.ComboBoxCOM);
    }
  }
  // Shows unit 1's port, which is the previous value if the file never named it.
  config.ComboBoxCOM.Text = config.UnitPort[0];
}

std::vector<SerialPortInfo> FindSerialPorts(const SerialDeviceTree& tree) {
  const std::vector<std::filesystem::path> links = ByIdLinks(tree);
  std::vector<SerialPortInfo> ports;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tree.sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
    std::string driver = AdapterDriver(it->path());
    if (driver.empty()) continue;
    // The node path is devDir joined with the tty entry's name.
    const std::filesystem::path node = tree.devDir / it->path().filename();
    ports.push_back({std::move(driver), node.string(), ByIdLinkOf(node, links), AdapterSerial(it->path())});
  }
  std::sort(ports.begin(), ports.end(), UnitOrderLess);
  return ports;
}

TtyOpenError ProbeSerialPort(const std::string& path) {
  TtyHandle probe;
  return probe.Open(path);
}

// Units go, in sorted order, to the ports that open, up to kMaxUnits. Ports that fail still
// appear, without a unit. If the second of three fails, the others get units 0 and 1.
std::vector<SerialPortState> SurveySerialPorts(const SerialDeviceTree& tree) {
  std::vector<SerialPortState> states;
  std::size_t units = 0;
  for (SerialPortInfo& port : FindSerialPorts(tree)) {
    SerialPortState& s = states.emplace_back(SerialPortState{std::move(port), TtyOpenError::None, std::nullopt});
    s.open = ProbeSerialPort(s.port.PortName());
    if (s.open == TtyOpenError::None && units < kMaxUnits) s.unit = UnitIndex(units++);
  }
  return states;
}

// Lists only ports that got a unit. If none did, Text shows kNoUsablePortText and UnitCount is
// left as it was. Otherwise UnitCount is the number listed and Text is the last one.
void EnumerateSerialPorts(DeviceConfig& config, const SerialDeviceTree& tree) {
  config.ComboBoxCOM.Items.clear();
  for (const SerialPortState& s : SurveySerialPorts(tree)) {
    if (!s.unit) continue;
    config.ComboBoxCOM.Items.push_back(s.port.PortName());
    config.UnitPort[s.unit->value()] = s.port.PortName();
  }
  if (config.ComboBoxCOM.Items.empty()) {
    config.ComboBoxCOM.Text = std::string(kNoUsablePortText);
    return;
  }
  config.UnitCount = static_cast<int>(config.ComboBoxCOM.Items.size());
  config.ComboBoxCOM.Text = config.ComboBoxCOM.Items.back();
}

// {"/dev/a","/dev/b"} gives the comment line, the header, "TotDev=2", "DEV1=/dev/a" and
// "DEV2=/dev/b", each ending in LF.
std::string DeviceConfigText(std::span<const std::string> ports) {
  std::string text = "; Ravel300RX units by adapter serial number (ravel300rx-cli ports --write-config)\n";
  text += Format("%s\nTotDev=%d\n", kSectionHeader, ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) text += Format("DEV%d=%s\n", i + 1, ports[i]);
  return text;
}

// Bad counts or port names fail before any file is touched. When path exists as a file or a link,
// identical content returns ok and unchanged without writing. Otherwise the old text goes to the
// backup first, and a read or backup failure returns with ok false.
DeviceConfigWrite WriteDeviceConfigFile(const std::filesystem::path& path, std::span<const std::string> ports) {
  DeviceConfigWrite result;
  if (ports.empty() || ports.size() > kMaxUnits) {
    result.error = Format("A device configuration names 1 to %d ports, not %d", kMaxUnits, ports.size());
    return result;
  }
  for (const std::string& port : ports) {
    if (WritablePortName(port)) continue;
    result.error = "\"" + port + "\" is no absolute device path";
    return result;
  }
  const std::string text = DeviceConfigText(ports);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    std::string old;
    if (!ReadWhole(path, old, result.error)) return result;
    if (old == text) {
      result.ok = result.unchanged = true;
      return result;
    }
    std::filesystem::path backup = path;
    backup += kDeviceConfigBackupSuffix;
    if (!WriteWhole(backup, old, result.error)) return result;
    result.backedUp = true;
  }
  result.ok = WriteWhole(path, text, result.error);
  return result;
}

// A regular file, following links, wins; otherwise, including when its status cannot be read,
// ports are enumerated.
void LoadDeviceConfig(const std::filesystem::path& appDir, DeviceConfig& config, const SerialDeviceTree& tree) {
  const auto path = appDir / kDeviceConfigFileName;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    ReadDeviceConfigFile(path, config);
  } else {
    EnumerateSerialPorts(config, tree);
  }
}

}  // namespace ravel
