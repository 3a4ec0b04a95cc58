#include "settings/device_config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "base/edit_integer.h"
#include "base/format.h"
#include "base/tty_handle.h"

namespace ravel {
namespace {

constexpr std::string_view kSectionHeader = "[Connection]";
constexpr std::string_view kAdapterDrivers[] = {"ftdi_sio", "cp210x"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string UpperAscii(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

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
  if (upper.size() < 4 || !IsDigit(upper[3])) return std::nullopt;
  int number = upper[3] - '0';
  if (upper.size() >= 5 && IsDigit(upper[4])) number = number * 10 + (upper[4] - '0');
  if (number < 1 || number > static_cast<int>(kMaxUnits)) return std::nullopt;
  return static_cast<std::size_t>(number - 1);
}

std::optional<std::string> PortNameOf(std::string_view line, std::string_view upper) {
  const std::string_view value = Trim(ValueOf(line));
  if (!value.empty() && value.front() == '/') return std::string(value);
  const auto c = upper.find('C');
  if (c == std::string_view::npos) return std::nullopt;
  const std::string_view name = Trim(upper.substr(c));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

void ListUnitPorts(const DeviceConfig& config, const std::array<bool, kMaxUnits>& listed, PortList& list) {
  list.Items.clear();
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    if (listed[i]) list.Items.push_back(config.UnitPort[i]);
  }
}

bool IsAdapterDriver(const std::filesystem::path& ttyEntry) {
  std::error_code ec;
  const auto driver = std::filesystem::read_symlink(ttyEntry / "device" / "driver", ec);
  if (ec) return false;
  const std::string name = driver.filename().string();
  return std::find(std::begin(kAdapterDrivers), std::end(kAdapterDrivers), name) != std::end(kAdapterDrivers);
}

}  // namespace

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
  return a.size() - i < b.size() - j;
}

void ReadDeviceConfigFile(const std::filesystem::path& path, DeviceConfig& config) {
  config.ComboBoxCOM.Items.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(Format("Cannot open file \"%s\"", path.string()));

  std::string line;
  auto next = [&] {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  if (!next()) return;
  bool inSection = false;
  while (!inSection && next()) inSection = line == kSectionHeader;

  std::array<bool, kMaxUnits> listed{};
  while (inSection && next()) {
    const std::string upper = UpperAscii(line);
    if (upper.starts_with("TOTDEV")) {
      config.UnitCount = UnitCountFrom(ValueOf(upper));
    } else if (upper.starts_with("DEV")) {
      const auto unit = UnitIndexOf(upper);
      const auto name = PortNameOf(line, upper);
      if (!unit || !name) continue;
      config.UnitPort[*unit] = *name;
      listed[*unit] = true;
      ListUnitPorts(config, listed, config.ComboBoxCOM);
    }
  }
  config.ComboBoxCOM.Text = config.UnitPort[0];
}

void EnumerateSerialPorts(DeviceConfig& config, const SerialDeviceTree& tree) {
  config.ComboBoxCOM.Items.clear();
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tree.sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
    if (IsAdapterDriver(it->path())) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });

  std::size_t found = 0;
  for (const std::string& name : names) {
    if (found == kMaxUnits) break;
    const std::string port = (tree.devDir / name).string();
    TtyHandle probe;
    if (probe.Open(port) != TtyOpenError::None) continue;
    probe.Close();
    config.ComboBoxCOM.Items.push_back(port);
    config.UnitPort[found++] = port;
  }
  if (found == 0) {
    config.ComboBoxCOM.Text = std::string(kNoUsablePortText);
    return;
  }
  config.UnitCount = static_cast<int>(found);
  config.ComboBoxCOM.Text = config.ComboBoxCOM.Items.back();
}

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
