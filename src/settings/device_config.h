#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/unit_index.h"

namespace ravel {

inline constexpr std::string_view kDeviceConfigFileName = "ConfigSkg.ini";
inline constexpr std::string_view kNoUsablePortText = "无可用的串口";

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
// its driver) and the folder of the device nodes. Tests give a fake tree.
struct SerialDeviceTree {
  std::filesystem::path sysClassTty = "/sys/class/tty";
  std::filesystem::path devDir = "/dev";
};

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

// Lists the terminals of the FTDI (ftdi_sio) and CP210x (cp210x) USB adapter drivers in natural
// name order ("ttyUSB2" before "ttyUSB10"), keeps those that open exclusively right now (a port
// in use or without a node is skipped) and gives the k-th of them to unit k (at most ten). With
// none, the list shows "无可用的串口" and UnitCount is kept; otherwise UnitCount is their number
// and the list shows the last one.
void EnumerateSerialPorts(DeviceConfig& config, const SerialDeviceTree& tree = {});

// Orders names with their digit runs compared as numbers.
[[nodiscard]] bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace ravel
