#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/event_loop.h"
#include "fake_clock.h"
#include "link/identification.h"
#include "link/serial_port.h"
#include "link/unit_link.h"
#include "recording_console.h"
#include "settings/device_config.h"
#include "sim/sim_firmware.h"
#include "sim_process.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;

// The host side over real pseudo terminals: the link core with one TComm per unit, the ports
// named by the ConfigSkg.ini the simulator wrote.
class SimRunnerOverTerminals : public ::testing::Test {
 protected:
  std::unique_ptr<SimProcess> Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    auto p = std::make_unique<SimProcess>(args);
    mapping = p->LinesUntil("ready").value_or(std::vector<std::string>{});
    EXPECT_FALSE(mapping.empty()) << "the simulator did not come up";
    return p;
  }
  DeviceConfig ReadConfig() {
    DeviceConfig config;
    ReadDeviceConfigFile(home.path() / "ConfigSkg.ini", config);
    return config;
  }
  void OpenPorts(const DeviceConfig& config) {
    for (int i = 0; i < config.UnitCount; ++i) {
      auto port = std::make_unique<TComm>(loop);
      port->SetCommName(config.UnitPort[static_cast<std::size_t>(i)]);
      port->SetProperties(UnitPortProperties());
      port->OpenPort();
      link.AttachPort(UnitIndex(static_cast<std::size_t>(i)), *port);
      port->OnRequestHangup([this, i] { hangups.push_back(i); });
      ports.push_back(std::move(port));
    }
  }
  bool Identify(std::vector<std::size_t> units) {
    for (const std::size_t u : units) {
      link.channel(UnitIndex(u)).UnitConnected = false;
      link.channel(UnitIndex(u)).RxLength = 0;
      if (!SendIdentifyQuery(link, UnitIndex(u))) return false;
    }
    return loop.RunUntil(
        [&] {
          return std::all_of(units.begin(), units.end(), [&](std::size_t u) { return link.channel(UnitIndex(u)).UnitConnected; });
        },
        10s);
  }

  TempFolder home{"ravel_sim_runner"};
  std::vector<std::string> mapping;
  EventLoop loop;
  RecordingConsole console;
  FakeClock clock;
  TChipRecord chip;
  UnitLink link{console, clock, chip};
  std::vector<std::unique_ptr<TComm>> ports;
  std::vector<int> hangups;
};

TEST_F(SimRunnerOverTerminals, TenUnitsAreFoundThroughTheConfigurationAndIdentified) {
  auto sim = Start({"--units", "10"});
  ASSERT_EQ(mapping.size(), 12u);  // ten units, the configuration file, ready
  const DeviceConfig config = ReadConfig();
  ASSERT_EQ(config.UnitCount, 10);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto link = home.path() / ("unit" + std::to_string(i + 1));
    EXPECT_EQ(config.UnitPort[i], link.string());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(mapping[i].rfind("unit" + std::to_string(i + 1) + " " + link.string() + " -> /dev/", 0), 0u) << mapping[i];
  }

  OpenPorts(config);
  link.RequiredVersion = {};
  std::copy(kShippedFirmwareVersion.begin(), kShippedFirmwareVersion.end(), link.RequiredVersion.begin());
  ASSERT_TRUE(Identify({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << console.MemoText();
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(link.channel(UnitIndex(i)).UnitNumber, i + 1);
    EXPECT_EQ(IdentificationText(link.channel(UnitIndex(i))), "Ravel300RX " + std::string(kShippedFirmwareVersion));
  }
  EXPECT_EQ(link.FoundCount, 10);
  EXPECT_TRUE(hangups.empty());
}

TEST_F(SimRunnerOverTerminals, UnpluggedUnitHangsUpAndComesBackOnTheSameLink) {
  auto sim = Start({"--units", "2"});
  OpenPorts(ReadConfig());
  ASSERT_TRUE(Identify({0, 1}));

  sim->Command("unplug 2");
  ASSERT_TRUE(sim->LinesUntil("unplugged unit2"));
  ASSERT_TRUE(loop.RunUntil([&] { return !hangups.empty(); }, 10s)) << "a pulled cable is a hang-up";
  EXPECT_EQ(hangups, std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(home.path() / "unit2"));
  ports[1]->ClosePort();

  sim->Command("plug 2");
  ASSERT_TRUE(sim->LinesUntil("plugged unit2"));
  ports[1]->OpenPort();
  EXPECT_TRUE(Identify({1}));
  EXPECT_TRUE(Identify({0})) << "the other unit never noticed";
}

TEST_F(SimRunnerOverTerminals, HangUpFaultDropsTheTerminalAfterItsReply) {
  auto sim = Start({"--units", "2", "--fault", "2:hangup=1"});
  OpenPorts(ReadConfig());
  ASSERT_TRUE(Identify({0, 1})) << "the reply still goes out";
  EXPECT_TRUE(sim->LinesUntil("unit2 hung up"));
  ASSERT_TRUE(loop.RunUntil([&] { return !hangups.empty(); }, 10s));
  EXPECT_EQ(hangups, std::vector<int>{1});
}

TEST_F(SimRunnerOverTerminals, EndOfCommandsIsNoQuitAndATerminationSignalEndsWithADump) {
  auto sim = Start({"--units", "1", "--dump", (home.path() / "dump").string()});
  sim->Command("insert 1");
  EXPECT_TRUE(sim->LinesUntil("inserted unit1"));
  sim->Command("insert 7");
  const auto refused = sim->LinesUntil("error:");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->back().find("no unit '7'"), std::string::npos) << refused->back();
  sim->CloseInput();
  EXPECT_TRUE(sim->RunningAfter(300ms));

  OpenPorts(ReadConfig());
  EXPECT_TRUE(Identify({0}));

  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->ExitCode(), 0);
  std::ifstream job(home.path() / "dump" / "unit1" / "job.txt");
  std::stringstream text;
  text << job.rdbuf();
  EXPECT_EQ(text.str(), "valid=0\n") << "no download reached the unit";
  EXPECT_FALSE(std::filesystem::exists(home.path() / "unit1")) << "links go with the simulator";
}

TEST(SimRunnerCommandLine, RefusesWhatItCannotServe) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--units", "11", "--home", "/tmp"}, {"--units", "2"},
        {"--units", "2", "--home", "/tmp", "--fault", "3:garbage"}, {"--units", "1", "--home", "/tmp", "--fault", "1:shout"}}) {
    SimProcess p(args);
    EXPECT_EQ(p.ExitCode(), 2) << args[1];
  }
}

}  // namespace
}  // namespace ravel::testing
