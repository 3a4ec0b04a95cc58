#include "settings/device_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/edit_integer.h"
#include "base/tty_handle.h"
#include "pseudo_terminal.h"

namespace ravel {
namespace {

namespace fs = std::filesystem;
using testing::PseudoTerminal;

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("ravel_devcfg_" + std::to_string(::getpid()) + "_" + std::to_string(next_++))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  [[nodiscard]] const fs::path& path() const { return path_; }
  fs::path Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  static inline int next_ = 0;
  fs::path path_;
};

// A configuration as the window holds it before the file is read.
DeviceConfig Before() {
  DeviceConfig c;
  c.UnitPort[1] = "OLD2";
  c.ComboBoxCOM.Items = {"OLD"};
  return c;
}

TEST(ReadDeviceConfigFile, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::map<std::size_t, std::string> ports;  // the entries of UnitPort expected to differ from Before()
    int unitCount;
    std::vector<std::string> items;
    std::string listText;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"the six-line example", ";ports\n[Connection]\nTotDev=3\nDev1=com4\nDEV2=COM12\nDEV10=COM3\n",
       {{0, "COM4"}, {1, "COM12"}, {9, "COM3"}}, 3, {"COM4", "COM12", "COM3"}, "COM4", {}},
      {"no section header", "[x]\nTOTDEV=5\nDEV1=COM1\n", {}, 8, {}, "", {}},
      {"the header only on the first line", "[Connection]\nTOTDEV=5\nDEV1=COM1\n", {}, 8, {}, "", {}},
      {"a header that is not exact", "x\n[connection]\n[Connection] \nTOTDEV=5\nDEV1=COM1\n", {}, 8, {}, "", {}},
      {"an empty file", "", {}, 8, {}, "", {}},
      {"CR LF line ends", "; x\r\n[Connection]\r\nTOTDEV=2\r\nDEV1=COM5\r\nDEV2=COM6 \r\n",
       {{0, "COM5"}, {1, "COM6"}}, 2, {"COM5", "COM6"}, "COM5", {}},
      {"Linux paths are taken as written",
       "\n[Connection]\nTOTDEV=2\nDEV1=/dev/ttyUSB0\ndev2 = /dev/serial/by-id/usb-FTDI_Cable-if00  \n",
       {{0, "/dev/ttyUSB0"}, {1, "/dev/serial/by-id/usb-FTDI_Cable-if00"}}, 2,
       {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_Cable-if00"}, "/dev/ttyUSB0", {}},
      {"units and counts outside 1..10", "\n[Connection]\nTOTDEV=12\nDEV0=COM1\nDEV11=COM2\nDEVX=COM3\nDEV3=COM9\n",
       {{2, "COM9"}}, 10, {"COM9"}, "", {}},
      {"a count of 0 serves one unit", "\n[Connection]\nTOTDEV = 0\n", {}, 1, {}, "", {}},
      {"the unit numbers order the list", "\n[Connection]\nDEV2=COM7\nDEV1=COM4\nDEV1=COM8\n",
       {{0, "COM8"}, {1, "COM7"}}, 8, {"COM8", "COM7"}, "COM8", {}},
      {"entries after a second section are still read", "\n[Connection]\nDEV1=COM1\n[Other]\nDEV2=COM2\n",
       {{0, "COM1"}, {1, "COM2"}}, 8, {"COM1", "COM2"}, "COM1", {}},
      {"a DEV line without a port", "\n[Connection]\nDEV1=ttyUSB0\nDEV2=\n", {}, 8, {}, "", {}},
      {"TOTDEV not a number stops the reading", "\n[Connection]\nDEV1=COM4\nTOTDEV=three\nDEV2=COM5\n",
       {{0, "COM4"}}, 8, {"COM4"}, "", "'THREE' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.Write("ConfigSkg.ini", c.text);
    DeviceConfig config = Before();
    if (c.error) {
      try {
        ReadDeviceConfigFile(file, config);
        ADD_FAILURE() << "no error";
      } catch (const ConversionError& e) {
        EXPECT_EQ(e.what(), *c.error);
      }
    } else {
      ReadDeviceConfigFile(file, config);
    }
    DeviceConfig expected = Before();
    for (const auto& [unit, port] : c.ports) expected.UnitPort[unit] = port;
    EXPECT_EQ(config.UnitPort, expected.UnitPort);
    EXPECT_EQ(config.UnitCount, c.unitCount);
    EXPECT_EQ(config.ComboBoxCOM.Items, c.items);
    EXPECT_EQ(config.ComboBoxCOM.Text, c.listText);
  }
}

TEST(ReadDeviceConfigFile, AFileThatCannotBeReadIsReported) {
  TempDir dir;
  DeviceConfig config = Before();
  EXPECT_THROW(ReadDeviceConfigFile(dir.path() / "missing.ini", config), std::runtime_error);
  EXPECT_TRUE(config.ComboBoxCOM.Items.empty());
  EXPECT_EQ(config.UnitCount, 8);
}

// A sysfs tty class and a device folder whose nodes lead to pseudo terminals.
class FakeDeviceTree {
 public:
  FakeDeviceTree() {
    fs::create_directories(root_.path() / "sys");
    fs::create_directories(root_.path() / "dev");
  }
  [[nodiscard]] SerialDeviceTree tree() const { return {root_.path() / "sys", root_.path() / "dev"}; }
  [[nodiscard]] std::string Node(const std::string& name) const { return (root_.path() / "dev" / name).string(); }

  // A tty of the given driver; withNode gives it a device node (a pseudo terminal).
  void Add(const std::string& name, const std::string& driver, bool withNode = true) {
    const fs::path device = root_.path() / "sys" / name / "device";
    fs::create_directories(device);
    fs::create_symlink("../../../bus/drivers/" + driver, device / "driver");
    if (!withNode) return;
    ptys_.push_back(std::make_unique<PseudoTerminal>());
    fs::create_symlink(ptys_.back()->path(), Node(name));
  }
  void AddWithoutDevice(const std::string& name) { fs::create_directories(root_.path() / "sys" / name); }

 private:
  TempDir root_;
  std::vector<std::unique_ptr<PseudoTerminal>> ptys_;
};

TEST(EnumerateSerialPorts, TakesFreeFtdiAndCp210xPortsInNaturalOrder) {
  FakeDeviceTree t;
  t.Add("ttyUSB10", "ftdi_sio");
  t.Add("ttyUSB2", "ftdi_sio");
  t.Add("ttyUSB1", "cp210x");
  t.Add("ttyUSB0", "cp210x");
  t.Add("ttyUSB3", "ftdi_sio", false);
  t.Add("ttyACM0", "cdc_acm");
  t.Add("ttyS0", "serial8250");
  t.AddWithoutDevice("tty1");

  const int holder = ::open(t.Node("ttyUSB0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  DeviceConfig config = Before();
  EnumerateSerialPorts(config, t.tree());
  ::close(holder);

  const std::vector<std::string> expected = {t.Node("ttyUSB1"), t.Node("ttyUSB2"), t.Node("ttyUSB10")};
  EXPECT_EQ(config.ComboBoxCOM.Items, expected);
  EXPECT_EQ(config.ComboBoxCOM.Text, t.Node("ttyUSB10"));
  EXPECT_EQ(config.UnitCount, 3);
  EXPECT_EQ(config.UnitPort[0], expected[0]);
  EXPECT_EQ(config.UnitPort[1], expected[1]);
  EXPECT_EQ(config.UnitPort[2], expected[2]);
  EXPECT_EQ(config.UnitPort[3], "");

  // The test opens left nothing held.
  for (const auto& port : expected) {
    TtyHandle h;
    EXPECT_EQ(h.Open(port), TtyOpenError::None) << port;
  }
}

TEST(EnumerateSerialPorts, NoUsablePortKeepsTheUnitCount) {
  FakeDeviceTree t;
  t.Add("ttyS0", "serial8250");
  DeviceConfig config = Before();
  EnumerateSerialPorts(config, t.tree());
  EXPECT_TRUE(config.ComboBoxCOM.Items.empty());
  EXPECT_EQ(config.ComboBoxCOM.Text, "无可用的串口");
  EXPECT_EQ(config.UnitCount, 8);

  EnumerateSerialPorts(config, {"/nonexistent/sys", "/nonexistent/dev"});
  EXPECT_EQ(config.ComboBoxCOM.Text, "无可用的串口");
}

TEST(EnumerateSerialPorts, ServesAtMostTenUnits) {
  FakeDeviceTree t;
  for (int i = 0; i < 12; ++i) t.Add("ttyUSB" + std::to_string(i), "ftdi_sio");
  DeviceConfig config = Before();
  EnumerateSerialPorts(config, t.tree());
  ASSERT_EQ(config.ComboBoxCOM.Items.size(), 10u);
  EXPECT_EQ(config.UnitCount, 10);
  EXPECT_EQ(config.UnitPort[9], t.Node("ttyUSB9"));
  EXPECT_EQ(config.ComboBoxCOM.Text, t.Node("ttyUSB9"));
}

TEST(LoadDeviceConfig, TheFileWinsOverTheEnumeration) {
  FakeDeviceTree t;
  t.Add("ttyUSB0", "ftdi_sio");
  TempDir app;

  DeviceConfig enumerated = Before();
  LoadDeviceConfig(app.path(), enumerated, t.tree());
  EXPECT_EQ(enumerated.ComboBoxCOM.Items, std::vector<std::string>{t.Node("ttyUSB0")});
  EXPECT_EQ(enumerated.UnitCount, 1);

  app.Write("ConfigSkg.ini", ";\n[Connection]\nTOTDEV=1\nDEV1=COM4\n");
  DeviceConfig configured = Before();
  LoadDeviceConfig(app.path(), configured, t.tree());
  EXPECT_EQ(configured.ComboBoxCOM.Items, std::vector<std::string>{"COM4"});
  EXPECT_EQ(configured.UnitPort[0], "COM4");
}

TEST(NaturalLess, ComparesDigitRunsAsNumbers) {
  EXPECT_TRUE(NaturalLess("ttyUSB2", "ttyUSB10"));
  EXPECT_FALSE(NaturalLess("ttyUSB10", "ttyUSB2"));
  EXPECT_TRUE(NaturalLess("ttyACM9", "ttyUSB0"));
  EXPECT_TRUE(NaturalLess("ttyUSB1", "ttyUSB1a"));
  EXPECT_FALSE(NaturalLess("ttyUSB1", "ttyUSB1"));
  EXPECT_TRUE(NaturalLess("a9b", "a10a"));
}

}  // namespace
}  // namespace ravel
