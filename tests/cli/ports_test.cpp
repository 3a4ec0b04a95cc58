/*
 * Runs the ports command of the command-line program against a fake device tree and checks its
 * listing, its writing of ConfigSkg.ini and its refusals. The fixture builds four serial adapters
 * in SetUp, one of them held by another program. Ports passes the tree's root and a temporary home
 * folder to every run, so the config file always lands at config_. ReadBack parses that file again
 * so a test can compare what was written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli_process.h"
#include "fake_device_tree.h"
#include "settings/device_config.h"
#include "temp_folder.h"

namespace ravel {
namespace {

using testing::Cli;
using testing::CliRun;
using testing::FakeDeviceTree;
using testing::Tty;

// The lines of the output that start with one of the words, split at blanks.
std::vector<std::vector<std::string>> Rows(const std::string& out, std::initializer_list<std::string_view> first) {
  // Lines are split on any whitespace, so the listing's column widths do not matter; a blank line
  // gives an empty row and is skipped.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (!row.empty() && std::find(first.begin(), first.end(), row[0]) != first.end()) rows.push_back(row);
  }
  return rows;
}

class CliPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three free ports of two drivers plus one held port; ttyUSB2 has neither a serial nor a by-id
    // link, which the listing shows as "-".
    t.Add(Tty("ttyUSB0", "ftdi_sio", "FT9", "usb-FTDI_FT232R_FT9-if00-port0"));
    t.Add(Tty("ttyUSB1", "cp210x", "0001", "usb-Silicon_Labs_CP2102_0001-if00-port0"));
    t.Add(Tty("ttyUSB2", "ftdi_sio"));
    t.Add(Tty("ttyUSB3", "ftdi_sio", "0000", "usb-FTDI_FT232R_0000-if00-port0"));
    // A held port gets no unit, so every unit count below is three, not four.
    ASSERT_TRUE(t.Hold("ttyUSB3"));
  }
  [[nodiscard]] CliRun Ports(const std::string& args) const {
    return Cli("ports --root " + t.root().string() + " --home " + home.path().string() + " " + args);
  }
  [[nodiscard]] DeviceConfig ReadBack() const {
    DeviceConfig config;
    ReadDeviceConfigFile(config_, config);
    return config;
  }

  FakeDeviceTree t;
  testing::TempFolder home;
  const std::filesystem::path config_ = home / "ConfigSkg.ini";
};

TEST_F(CliPorts, ListsEveryAdapterPortInUnitOrderWithItsState) {
  const CliRun r = Ports("");
  ASSERT_EQ(r.status, 0) << r.out;
  // The held port leads, with "-" for its unit. The free ones get C1 to C3, with ttyUSB1 before
  // ttyUSB0 and the port without a serial last.
  const std::vector<std::vector<std::string>> expected = {
      {"unit", "state", "serial", "driver", "tty", "by-id"},
      {"-", "held", "0000", "ftdi_sio", t.Node("ttyUSB3"), t.ById("usb-FTDI_FT232R_0000-if00-port0")},
      {"C1", "free", "0001", "cp210x", t.Node("ttyUSB1"), t.ById("usb-Silicon_Labs_CP2102_0001-if00-port0")},
      {"C2", "free", "FT9", "ftdi_sio", t.Node("ttyUSB0"), t.ById("usb-FTDI_FT232R_FT9-if00-port0")},
      {"C3", "free", "-", "ftdi_sio", t.Node("ttyUSB2"), "-"},
  };
  EXPECT_EQ(Rows(r.out, {"unit", "-", "C1", "C2", "C3"}), expected) << r.out;
  EXPECT_NE(r.out.find(t.ById("usb-FTDI_FT232R_0000-if00-port0") + " is held by another program"), std::string::npos)
      << r.out;
  // With no config file yet, the message names the path the file would have.
  EXPECT_NE(r.out.find("No " + config_.string() + ": the units take the free ports as listed."), std::string::npos)
      << r.out;
}

TEST_F(CliPorts, WriteConfigPinsTheFreePortsAndKeepsTheOldFile) {
  // Two units of three free ports: only the first two listed ports are pinned, by their by-id
  // paths, and since no file existed before, no backup is made.
  const CliRun two = Ports("--write-config --units 2");
  ASSERT_EQ(two.status, 0) << two.out;
  const DeviceConfig first = ReadBack();
  EXPECT_EQ(first.UnitCount, 2);
  EXPECT_EQ(first.ComboBoxCOM.Items, (std::vector<std::string>{t.ById("usb-Silicon_Labs_CP2102_0001-if00-port0"),
                                                               t.ById("usb-FTDI_FT232R_FT9-if00-port0")}));
  EXPECT_FALSE(std::filesystem::exists(home / "ConfigSkg.ini.bak"));
  const std::string firstText = testing::ReadText(config_);

  // The second write replaces the file and keeps the first one byte for byte as the .bak. Without
  // --units it pins every free port, the same ports EnumerateSerialPorts finds in the same tree.
  const CliRun all = Ports("--write-config");
  ASSERT_EQ(all.status, 0) << all.out;
  EXPECT_NE(all.out.find("(the old file kept as ConfigSkg.ini.bak)"), std::string::npos) << all.out;
  EXPECT_EQ(testing::ReadText(home / "ConfigSkg.ini.bak"), firstText);
  DeviceConfig enumerated;
  EnumerateSerialPorts(enumerated, t.tree());
  const DeviceConfig written = ReadBack();
  EXPECT_EQ(written.UnitPort, enumerated.UnitPort);
  EXPECT_EQ(written.UnitCount, 3);

  // From now on the listing shows what the file assigns.
  const CliRun listed = Ports("");
  EXPECT_NE(listed.out.find(config_.string() + " assigns the units"), std::string::npos) << listed.out;
  // Once the file assigns the units, the C3 row gives the node path and "(free)", as ttyUSB2 has
  // no by-id link.
  EXPECT_EQ(Rows(listed.out, {"C3"}).back(), (std::vector<std::string>{"C3", t.Node("ttyUSB2"), "(free)"}))
      << listed.out;
}

TEST_F(CliPorts, RefusalsWriteNothing) {
  // A file of the user's own: every refusal below must leave its text as it is and make no backup.
  testing::WriteFile(config_, ";mine\n[Connection]\nDEV1=COM4\n");
  // Status 1 is a request the free ports cannot meet and 2 a wrong command line; in each case the
  // message is searched for anywhere in the output.
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"--write-config --units 4", 1, "4 units asked, but 3 free port(s)"},
      {"--units 2", 2, "--units goes with --write-config"},
      {"--write-config --units 11", 2, "--units takes a number from 1 to 10"},
      {"--write-config --root", 2, "--root needs a value"},
      {"--list", 2, "unknown argument '--list'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = Ports(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(testing::ReadText(config_), ";mine\n[Connection]\nDEV1=COM4\n");
    EXPECT_FALSE(std::filesystem::exists(home / "ConfigSkg.ini.bak"));
  }
  // A tree with no adapter gives status 3, and the existing file still stays unchanged.
  FakeDeviceTree empty;
  const CliRun none = Cli("ports --write-config --root " + empty.root().string() + " --home " + home.path().string());
  EXPECT_EQ(none.status, 3) << none.out;
  EXPECT_NE(none.out.find("No serial port of the FTDI or CP210x drivers."), std::string::npos) << none.out;
  EXPECT_EQ(testing::ReadText(config_), ";mine\n[Connection]\nDEV1=COM4\n");
}

}  // namespace
}  // namespace ravel
