#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/tty_handle.h"
#include "base/unit_index.h"

namespace ravel {

inline constexpr std::string_view kDeviceConfigFileName = "ConfigSkg.ini";
inline constexpr std::string_view kNoUsablePortText = "无可用的串口";
// What a rewritten ConfigSkg.ini's old content is kept as, beside it.
inline constexpr std::string_view kDeviceConfigBackupSuffix = ".bak";

// The main window's port list (ComboBoxCOM): item i is the port unit i is searched on.
struct PortList {
  std::vector<std::string> Items;
  std::string Text;
};

// Which port serves which unit, and how many units are served.
struct DeviceConfig {
  std::array<std::string, kMaxUnits> UnitPort{};
  int UnitCount = 8;
  PortList ComboBoxCOM;
};

// Where serial devices are found: the sysfs tty class (each entry's device/driver link names
// its driver, and the USB device above it holds the adapter's serial number) and the folder of
// the device nodes, whose serial/by-id links name each adapter for good. Tests give a fake tree.
struct SerialDeviceTree {
  std::filesystem::path sysClassTty = "/sys/class/tty";
  std::filesystem::path devDir = "/dev";

  // The same layout below root instead of "/".
  [[nodiscard]] static SerialDeviceTree Under(const std::filesystem::path& root) {
    return {root / "sys/class/tty", root / "dev"};
  }
  [[nodiscard]] std::filesystem::path ByIdDir() const { return devDir / "serial/by-id"; }
};

// A terminal of the FTDI or CP210x driver.
struct SerialPortInfo {
  std::string driver;  // "ftdi_sio" or "cp210x"
  std::string tty;     // its node, /dev/ttyUSB3
  std::string byId;    // its /dev/serial/by-id link, empty without one
  std::string serial;  // the adapter's USB serial number, empty when it has none
  // The name a unit opens it by: the by-id link, which survives replugging and reboots.
  [[nodiscard]] const std::string& PortName() const { return byId.empty() ? tty : byId; }
};

// The terminals of the two adapter drivers, in unit order: those with a by-id link first, by
// adapter serial number (an adapter without one after those with one), then by link name (the
// interfaces of a multi-port adapter); then those without a link, in natural name order.
// Nothing is opened.
[[nodiscard]] std::vector<SerialPortInfo> FindSerialPorts(const SerialDeviceTree& tree = {});

// Whether the port opens exclusively right now (InUse: another program holds it).
[[nodiscard]] TtyOpenError ProbeSerialPort(const std::string& path);

// ConfigSkg.ini in appDir when it exists, otherwise the enumeration. The caller gives each
// unit's port its CommName from UnitPort.
void LoadDeviceConfig(const std::filesystem::path& appDir, DeviceConfig& config, const SerialDeviceTree& tree = {});

// Reads the "[Connection]" section: "TOTDEV=n" sets UnitCount (bounded to 1..10), "DEVn=..."
// (n 1..10, others ignored) gives unit n its port: a value beginning with "/" as written
// (trimmed), otherwise the upper-cased rest of the line from its first "C" (DEV2=com7 gives
// COM7). The port list holds the ports in unit order; its text is UnitPort[0]. Raises
// ConversionError "'%s' is not a valid integer value" for a TOTDEV that is no decimal number
// (what was read before stays), std::runtime_error when the file cannot be read.
void ReadDeviceConfigFile(const std::filesystem::path& path, DeviceConfig& config);

// A port of FindSerialPorts with what opening it exclusively right now gave, and the unit it
// serves when the enumeration assigns the units.
struct SerialPortState {
  SerialPortInfo port;
  TtyOpenError open = TtyOpenError::None;
  std::optional<UnitIndex> unit;
};

// Probes every port of FindSerialPorts, in its order; the k-th that opens (the others are in
// use, absent or refused) serves unit k, up to ten units.
[[nodiscard]] std::vector<SerialPortState> SurveySerialPorts(const SerialDeviceTree& tree = {});

// The units of SurveySerialPorts, each by its port's PortName. With none, the list shows "无可用的串口" and UnitCount is kept; otherwise
// UnitCount is their number and the list shows the last one.
void EnumerateSerialPorts(DeviceConfig& config, const SerialDeviceTree& tree = {});

struct DeviceConfigWrite {
  bool ok = false;
  bool unchanged = false;  // the file said the same already and was left alone
  bool backedUp = false;   // the old file was kept as path + kDeviceConfigBackupSuffix
  std::string error;       // why nothing was written
};

// The ConfigSkg.ini text that gives unit k the k-th port: a comment line, "[Connection]",
// "TotDev=N" and "DEVk=PORT".
[[nodiscard]] std::string DeviceConfigText(std::span<const std::string> ports);

// Writes DeviceConfigText(ports) to path (1..10 ports, each an absolute path on one line). An
// existing file is first copied to path + ".bak", replacing an older copy; both writes go
// through a temporary file, so a failure leaves the old file as it was.
[[nodiscard]] DeviceConfigWrite WriteDeviceConfigFile(const std::filesystem::path& path,
                                                      std::span<const std::string> ports);

// Orders names with their digit runs compared as numbers.
[[nodiscard]] bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace ravel
