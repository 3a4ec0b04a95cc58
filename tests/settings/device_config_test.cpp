/*
 * Tests the serial-port settings: reading and writing the ConfigSkg.ini unit table, finding
 * adapter ports in a fake device tree, and choosing between the two. ReadDeviceConfigFile fills
 * DeviceConfig's UnitPort, UnitCount and ComboBoxCOM from the file's [Connection] entries.
 * EnumerateSerialPorts fills the same fields from the ports it finds free, and LoadDeviceConfig
 * uses the file when it exists and the enumeration otherwise. FindSerialPorts, ProbeSerialPort and
 * SurveySerialPorts report each adapter port, its by-id link, serial number and whether it opens.
 * WriteDeviceConfigFile saves an enumerated list so that it reads back to the same assignment.
 */
#include "settings/device_config.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/edit_integer.h"
#include "base/format.h"
#include "base/tty_handle.h"
#include "fake_device_tree.h"
#include "temp_folder.h"

namespace ravel {
namespace {

namespace fs = std::filesystem;
using testing::FakeDeviceTree;

class TempDir {
 public:
  // Each directory is named from the process id and a per-process counter, so every instance gets
  // its own. Anything already left at that path is removed first.
  TempDir() : path_(fs::temp_directory_path() / ("ravel_devcfg_" + std::to_string(::getpid()) + "_" + std::to_string(next_++))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // Removes the directory together with everything written into it.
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
  // UnitPort[1] and the list item hold marker values, so a test can tell which fields a reader or
  // enumeration replaces and which it leaves.
  DeviceConfig c;
  c.UnitPort[1] = "OLD2";
  c.ComboBoxCOM.Items = {"OLD"};
  return c;
}

// A missing [Connection] header, one that differs in case or has a trailing blank, or one on the
// first line gives no entries. In that case the list is empty, the count is 8 and the ports keep
// Before()'s values, while the old "OLD" item is still dropped.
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
  // Key names match regardless of case, and DEVn fills UnitPort[n-1], so DEV10 fills index 9. COM
  // names come out upper-case, device paths keep their case, and trailing blanks and CRs are
  // dropped. Units outside 1..10 and non-numeric ones are skipped, TOTDEV 12 gives 10 and 0 gives
  // 1, and a repeated unit keeps its last port. Values like ttyUSB0 or empty ones are skipped, and
  // entries after another section header are still read. The list follows unit order, and its text
  // is unit 1's port.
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
    // A conversion error at TOTDEV ends the reading. Ports read before it stay and the list keeps
    // COM4, but the list text stays empty and the count stays 8.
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
    // Only the units a case lists may differ from Before(); every other UnitPort entry must keep
    // its value.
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
  // A read failure throws with the list already emptied and the count still 8.
  EXPECT_THROW(ReadDeviceConfigFile(dir.path() / "missing.ini", config), std::runtime_error);
  EXPECT_TRUE(config.ComboBoxCOM.Items.empty());
  EXPECT_EQ(config.UnitCount, 8);
}

using Port = FakeDeviceTree::Port;
using testing::Tty;

// The ports of one case: how the tree is made, which of them another program holds.
struct TreeCase {
  const char* name;
  std::vector<Port> ports;
  std::vector<std::string> held;
  std::vector<std::string> expected;  // the enumeration's names: by-id link names, else node names
};

std::vector<TreeCase> TreeCases() {
  // In the first case only ttyUSB1, 2 and 10 qualify: ttyUSB0 is held, ttyUSB3 is added with the
  // flag false, and the cdc_acm and serial8250 ports are skipped. They sort naturally, so 10
  // follows 2. In the second case, linked ports with serial numbers come first in natural serial
  // order (0001, FT9, FT10), ports sharing a serial go in link-name order (if00 before if01), then
  // the linked port without a serial, then ttyUSB5, which has no link.
  std::vector<TreeCase> cases = {
      {"without by-id links the nodes go in natural name order",
       {Tty("ttyUSB10", "ftdi_sio"), Tty("ttyUSB2", "ftdi_sio"), Tty("ttyUSB1", "cp210x"), Tty("ttyUSB0", "cp210x"),
        Tty("ttyUSB3", "ftdi_sio", "", "", false), Tty("ttyACM0", "cdc_acm"), Tty("ttyS0", "serial8250")},
       {"ttyUSB0"},
       {"ttyUSB1", "ttyUSB2", "ttyUSB10"}},
      {"by-id links go first by adapter serial number, the interfaces of one adapter in link order",
       {Tty("ttyUSB0", "ftdi_sio", "FT9", "usb-FTDI_FT232R_USB_UART_FT9-if00-port0"),
        Tty("ttyUSB1", "cp210x", "0001", "usb-Silicon_Labs_CP2102_0001-if00-port0"),
        Tty("ttyUSB2", "ftdi_sio", "FT10", "usb-FTDI_Dual_RS232_FT10-if01-port0"),
        Tty("ttyUSB3", "ftdi_sio", "FT10", "usb-FTDI_Dual_RS232_FT10-if00-port0"),
        Tty("ttyUSB4", "cp210x", "", "usb-Silicon_Labs_CP2104-if00-port0"),
        Tty("ttyUSB5", "ftdi_sio", "AAA"),
        Tty("ttyUSB6", "cp210x", "0000", "usb-Silicon_Labs_CP2102_0000-if00-port0"),
        Tty("ttyACM0", "cdc_acm", "ACM", "usb-Arduino_ACM-if00")},
       {"ttyUSB6"},
       {"usb-Silicon_Labs_CP2102_0001-if00-port0", "usb-FTDI_FT232R_USB_UART_FT9-if00-port0",
        "usb-FTDI_Dual_RS232_FT10-if00-port0", "usb-FTDI_Dual_RS232_FT10-if01-port0",
        "usb-Silicon_Labs_CP2104-if00-port0", "ttyUSB5"}},
  };
  // Twelve adapters plugged in the reverse order of their serial numbers; the lowest ten serve.
  TreeCase many{"more than ten ports: the first ten by serial number", {}, {}, {}};
  for (int i = 0; i < 12; ++i) {
    // %0.2d pads to two digits, so i = 0 gives serial S11 and i = 11 gives S00; the adapters with
    // S10 and S11 drop out.
    const std::string serial = Format("S%0.2d", 11 - i);
    many.ports.push_back(Tty("ttyUSB" + std::to_string(i), "ftdi_sio", serial, "usb-FTDI_FT232R_" + serial + "-if00-port0"));
  }
  for (int i = 0; i < 10; ++i) many.expected.push_back(Format("usb-FTDI_FT232R_S%0.2d-if00-port0", i));
  cases.push_back(many);
  return cases;
}

// The path a case's expected name stands for.
std::string PathOf(const FakeDeviceTree& t, const std::string& name) {
  // Expected names starting with "tty" stand for device nodes and the rest for by-id links,
  // matching what the enumeration puts in the list.
  return name.starts_with("tty") ? t.Node(name) : t.ById(name);
}

TEST(EnumerateSerialPorts, TakesFreeFtdiAndCp210xPortsInUnitOrder) {
  for (const TreeCase& c : TreeCases()) {
    SCOPED_TRACE(c.name);
    FakeDeviceTree t;
    for (const Port& p : c.ports) t.Add(p);
    // A tty entry with no device behind it must never appear in the list.
    t.AddWithoutDevice("tty1");
    for (const std::string& name : c.held) ASSERT_TRUE(t.Hold(name));

    DeviceConfig config = Before();
    EnumerateSerialPorts(config, t.tree());

    std::vector<std::string> expected;
    for (const std::string& name : c.expected) expected.push_back(PathOf(t, name));
    EXPECT_EQ(config.ComboBoxCOM.Items, expected);
    // The list text is the last port found, and the count is the number of ports found. UnitPort
    // entries past that count keep their old values.
    EXPECT_EQ(config.ComboBoxCOM.Text, expected.back());
    EXPECT_EQ(config.UnitCount, static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < kMaxUnits; ++i)
      EXPECT_EQ(config.UnitPort[i], i < expected.size() ? expected[i] : Before().UnitPort[i]) << i;
    // The probes left nothing held.
    for (const auto& port : expected) EXPECT_EQ(ProbeSerialPort(port), TtyOpenError::None) << port;
  }
}

TEST(FindSerialPorts, ListsEveryAdapterPortWithItsLinkAndSerialNumber) {
  FakeDeviceTree t;
  t.Add(Tty("ttyUSB1", "cp210x", "", "usb-Silicon_Labs_CP2104-if00-port0"));
  // This serial has blanks around it, and the port is added with the flag false, so its link does
  // not count.
  t.Add(Tty("ttyUSB0", "ftdi_sio", " A10K3XYZ ", "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0", false));
  t.Add(Tty("ttyUSB2", "ftdi_sio", "B7"));
  t.Add(Tty("ttyS0", "serial8250"));
  ASSERT_TRUE(t.Hold("ttyUSB1"));

  // The serial8250 port is left out. Linked ports come before the rest, even though ttyUSB0 sorts
  // first by name.
  const std::vector<SerialPortInfo> ports = FindSerialPorts(t.tree());
  ASSERT_EQ(ports.size(), 3u);
  // A link whose node is missing names nothing, so that port goes with those without a link.
  EXPECT_EQ(ports[0].driver, "cp210x");
  EXPECT_EQ(ports[0].tty, t.Node("ttyUSB1"));
  EXPECT_EQ(ports[0].byId, t.ById("usb-Silicon_Labs_CP2104-if00-port0"));
  EXPECT_EQ(ports[0].serial, "") << "not the root hub's";
  // PortName prefers the by-id link and falls back to the node path.
  EXPECT_EQ(ports[0].PortName(), ports[0].byId);
  EXPECT_EQ(ports[1].tty, t.Node("ttyUSB0"));
  EXPECT_EQ(ports[1].byId, "");
  // The serial number comes back with its surrounding blanks removed.
  EXPECT_EQ(ports[1].serial, "A10K3XYZ");
  EXPECT_EQ(ports[2].driver, "ftdi_sio");
  EXPECT_EQ(ports[2].serial, "B7");
  EXPECT_EQ(ports[2].PortName(), t.Node("ttyUSB2"));

  // Holding the port makes the probe of its node report InUse.
  EXPECT_EQ(ProbeSerialPort(ports[0].tty), TtyOpenError::InUse) << "the link and its node are one port";

  const std::vector<SerialPortState> states = SurveySerialPorts(t.tree());
  ASSERT_EQ(states.size(), 3u);
  // A port that opens gets a unit, numbered from 0 in list order; the held port and the one that
  // cannot open get none.
  const std::pair<TtyOpenError, std::optional<UnitIndex>> expected[] = {
      {TtyOpenError::InUse, std::nullopt}, {TtyOpenError::CannotOpen, std::nullopt}, {TtyOpenError::None, UnitIndex(0)}};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].port.tty, ports[i].tty);
    EXPECT_EQ(states[i].open, expected[i].first) << i;
    EXPECT_EQ(states[i].unit, expected[i].second) << i;
  }
}

TEST(EnumerateSerialPorts, NoUsablePortKeepsTheUnitCount) {
  FakeDeviceTree t;
  t.Add(Tty("ttyS0", "serial8250"));
  DeviceConfig config = Before();
  EnumerateSerialPorts(config, t.tree());
  EXPECT_TRUE(config.ComboBoxCOM.Items.empty());
  // With no usable port, the list text becomes a fixed message instead of a port name, and
  // UnitCount keeps its previous value.
  EXPECT_EQ(config.ComboBoxCOM.Text, "无可用的串口");
  EXPECT_EQ(config.UnitCount, 8);

  // A tree whose roots do not exist is treated as having no ports rather than throwing.
  EnumerateSerialPorts(config, {"/nonexistent/sys", "/nonexistent/dev"});
  EXPECT_EQ(config.ComboBoxCOM.Text, "无可用的串口");
}

TEST(LoadDeviceConfig, TheFileWinsOverTheEnumeration) {
  FakeDeviceTree t;
  t.Add(Tty("ttyUSB0", "ftdi_sio"));
  TempDir app;

  DeviceConfig enumerated = Before();
  // Without ConfigSkg.ini in the application folder, the ports come from the enumeration.
  LoadDeviceConfig(app.path(), enumerated, t.tree());
  EXPECT_EQ(enumerated.ComboBoxCOM.Items, std::vector<std::string>{t.Node("ttyUSB0")});
  EXPECT_EQ(enumerated.UnitCount, 1);

  app.Write("ConfigSkg.ini", ";\n[Connection]\nTOTDEV=1\nDEV1=COM4\n");
  DeviceConfig configured = Before();
  // Once the file exists its entries are used, and the plugged-in adapter is ignored.
  LoadDeviceConfig(app.path(), configured, t.tree());
  EXPECT_EQ(configured.ComboBoxCOM.Items, std::vector<std::string>{"COM4"});
  EXPECT_EQ(configured.UnitPort[0], "COM4");
}

TEST(WriteDeviceConfigFile, TheFileReadsBackToTheEnumeratedAssignment) {
  FakeDeviceTree t;
  t.Add(Tty("ttyUSB0", "ftdi_sio", "FT9", "usb-FTDI_FT232R_FT9-if00-port0"));
  t.Add(Tty("ttyUSB1", "cp210x", "0001", "usb-Silicon_Labs_CP2102_0001-if00-port0"));
  t.Add(Tty("ttyUSB2", "ftdi_sio"));
  DeviceConfig enumerated = Before();
  EnumerateSerialPorts(enumerated, t.tree());
  ASSERT_EQ(enumerated.ComboBoxCOM.Items.size(), 3u);

  TempDir app;
  const fs::path file = app.path() / kDeviceConfigFileName;
  // Writing the enumerated list and reading it back must give the same ports, count and list as
  // the enumeration.
  const DeviceConfigWrite w = WriteDeviceConfigFile(file, enumerated.ComboBoxCOM.Items);
  ASSERT_TRUE(w.ok) << w.error;
  // No earlier file existed, so there was nothing to back up.
  EXPECT_FALSE(w.backedUp);
  DeviceConfig read = Before();
  ReadDeviceConfigFile(file, read);
  EXPECT_EQ(read.UnitPort, enumerated.UnitPort);
  EXPECT_EQ(read.UnitCount, enumerated.UnitCount);
  EXPECT_EQ(read.ComboBoxCOM.Items, enumerated.ComboBoxCOM.Items);

  // The file wins from now on, whatever is plugged in later.
  t.Add(Tty("ttyUSB3", "ftdi_sio", "0000", "usb-FTDI_FT232R_0000-if00-port0"));
  // The new adapter's serial 0000 would sort first in an enumeration, yet the load still returns
  // the written list.
  DeviceConfig loaded = Before();
  LoadDeviceConfig(app.path(), loaded, t.tree());
  EXPECT_EQ(loaded.ComboBoxCOM.Items, enumerated.ComboBoxCOM.Items);
}

TEST(WriteDeviceConfigFile, KeepsTheOldFileAsABackup) {
  TempDir app;
  const fs::path file = app.path() / "ConfigSkg.ini";
  const fs::path backup = app.path() / "ConfigSkg.ini.bak";
  const std::string original = ";mine\r\n[Connection]\r\nTOTDEV=1\r\nDEV1=COM4\r\n";
  app.Write("ConfigSkg.ini", original);
  const std::vector<std::string> first = {"/dev/serial/by-id/a", "/dev/ttyUSB7"};
  const std::vector<std::string> second = {"/dev/serial/by-id/b"};

  // The first write copies the old file byte for byte to ConfigSkg.ini.bak before replacing it.
  DeviceConfigWrite w = WriteDeviceConfigFile(file, first);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_TRUE(w.backedUp);
  EXPECT_EQ(testing::ReadText(backup), original);
  EXPECT_EQ(testing::ReadText(file), DeviceConfigText(first));
  // The written text uses LF line ends: one comment line, the header, TotDev with the port count,
  // then DEV1 onward in list order.
  EXPECT_EQ(DeviceConfigText(first),
            "; Ravel300RX units by adapter serial number (ravel300rx-cli ports --write-config)\n"
            "[Connection]\nTotDev=2\nDEV1=/dev/serial/by-id/a\nDEV2=/dev/ttyUSB7\n");

  // The same assignment again changes nothing, so the backup still holds the older file.
  w = WriteDeviceConfigFile(file, first);
  // unchanged reports that the file already held this exact text, so neither the file nor the
  // backup is touched.
  EXPECT_TRUE(w.ok && w.unchanged && !w.backedUp);
  EXPECT_EQ(testing::ReadText(backup), original);

  // A different list replaces the file and moves the previous text into the backup.
  w = WriteDeviceConfigFile(file, second);
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ(testing::ReadText(backup), DeviceConfigText(first));
  EXPECT_EQ(testing::ReadText(file), DeviceConfigText(second));
}

TEST(WriteDeviceConfigFile, RefusalsAndFailuresLeaveTheOldFile) {
  const std::string eleven[11] = {"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j", "/k"};
  const struct {
    const char* name;
    std::vector<std::string> ports;
    bool backupIsAFolder;
    const char* error;  // a part of the message
  } cases[] = {
      {"no port", {}, false, "1 to 10 ports, not 0"},
      {"eleven ports", {std::begin(eleven), std::end(eleven)}, false, "1 to 10 ports, not 11"},
      {"a relative name", {"/dev/ttyUSB0", "ttyUSB1"}, false, "\"ttyUSB1\" is no absolute device path"},
      {"a line break", {"/dev/ttyUSB0\nDEV2=/x"}, false, "is no absolute device path"},
      {"a blank at the end", {"/dev/ttyUSB0 "}, false, "is no absolute device path"},
      {"the backup cannot be written", {"/dev/ttyUSB0"}, true, "ConfigSkg.ini.bak"},
  };
  // Each case must fail with the file unchanged. Ports are refused for counts outside 1..10, for
  // relative names, and for names with a line break or trailing blank, since a line break could
  // add a DEV line of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir app;
    const std::string original = ";mine\n[Connection]\nDEV1=COM4\n";
    const fs::path file = app.Write("ConfigSkg.ini", original);
    // A non-empty folder at the backup path makes the backup step fail after the ports are
    // accepted.
    if (c.backupIsAFolder) fs::create_directories(app.path() / "ConfigSkg.ini.bak" / "x");
    const DeviceConfigWrite w = WriteDeviceConfigFile(file, c.ports);
    EXPECT_FALSE(w.ok);
    EXPECT_NE(w.error.find(c.error), std::string::npos) << w.error;
    EXPECT_EQ(testing::ReadText(file), original);
    // The folder must hold only the original file, plus the backup folder when one was made, so no
    // temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(app.path()), fs::directory_iterator()), c.backupIsAFolder ? 2 : 1)
        << "no temporary file stays";
  }
}

TEST(NaturalLess, ComparesDigitRunsAsNumbers) {
  // Digit runs compare by value, so 2 is less than 10. A string that is a prefix of the other is
  // less, equal strings are not less, and "a9b" is less than "a10a" because 9 < 10 decides before
  // the letters.
  EXPECT_TRUE(NaturalLess("ttyUSB2", "ttyUSB10"));
  EXPECT_FALSE(NaturalLess("ttyUSB10", "ttyUSB2"));
  EXPECT_TRUE(NaturalLess("ttyACM9", "ttyUSB0"));
  EXPECT_TRUE(NaturalLess("ttyUSB1", "ttyUSB1a"));
  EXPECT_FALSE(NaturalLess("ttyUSB1", "ttyUSB1"));
  EXPECT_TRUE(NaturalLess("a9b", "a10a"));
}

}  // namespace
}  // namespace ravel
