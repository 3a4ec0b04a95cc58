/*
 * Runs the simulator as a separate process over real pseudo terminals and drives it through the
 * host's link core. Each test starts a SimProcess with its own home folder and reads the port
 * names from the ConfigSkg.ini it wrote. It then opens one TComm per unit on the event loop and
 * uses HostDriver to identify, download or upgrade. Commands written to the simulator's input are
 * confirmed by reading its output lines up to an expected one. Hang-ups reported by the ports are
 * collected by unit index. A last test checks that the command line refuses what it cannot serve
 * with exit code 2.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/event_loop.h"
#include "fake_clock.h"
#include "link/identification.h"
#include "link/request_builders.h"
#include "link/serial_port.h"
#include "link/unit_link.h"
#include "recording_console.h"
#include "settings/device_config.h"
#include "sim/sim_firmware.h"
#include "host_driver.h"
#include "sim_process.h"
#include "sim_test_util.h"
#include "job/job_header.h"
#include "job/operation_params.h"

namespace ravel::testing {
namespace {

using namespace std::chrono_literals;

// Reads a whole file. A missing file leaves the stream failed and yields an empty vector, which
// then fails the comparison that uses it.
Bytes FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The host side over real pseudo terminals: the link core with one TComm per unit, the ports
// named by the ConfigSkg.ini the simulator wrote.
class SimRunnerOverTerminals : public ::testing::Test {
 protected:
  // The home folder goes first so that links and configuration land in the test's temp folder. The
  // lines printed up to "ready" are kept in mapping, and an empty result means the simulator never
  // came up.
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
    // Ports are opened in unit order and attached at the same index. A hang-up records the index
    // i, so unit 2 appears as 1.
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
  NamedTempFolder home{"ravel_sim_runner"};
  std::vector<std::string> mapping;
  EventLoop loop;
  RecordingConsole console;
  FakeClock clock;
  TChipRecord chip;
  UnitLink link{console, clock, chip};
  std::vector<std::unique_ptr<TComm>> ports;
  std::vector<int> hangups;
  // Declared after loop and link, so both exist when the driver is built. Each step runs the event
  // loop for up to 1 ms, and a wait gives up after 10000 steps.
  HostDriver host{link, [this] { loop.RunOnce(1ms); }, 10000};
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
    // The unit name, link path and the terminal it points to under /dev/ must begin the line.
    // rfind at position 0 tests for exactly that prefix.
    EXPECT_EQ(mapping[i].rfind("unit" + std::to_string(i + 1) + " " + link.string() + " -> /dev/", 0), 0u) << mapping[i];
  }

  OpenPorts(config);
  // The required version is cleared, then filled with the shipped text, so any bytes after the
  // text stay zero.
  link.RequiredVersion = {};
  std::copy(kShippedFirmwareVersion.begin(), kShippedFirmwareVersion.end(), link.RequiredVersion.begin());
  ASSERT_TRUE(host.Identify({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << console.MemoText();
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
  ASSERT_TRUE(host.Identify({0, 1}));

  // Unplugging unit 2 removes its link, and its port must report a hang-up at index 1. The port is
  // closed so it can be reopened on the same path once plugged back.
  sim->Command("unplug 2");
  ASSERT_TRUE(sim->LinesUntil("unplugged unit2"));
  ASSERT_TRUE(loop.RunUntil([&] { return !hangups.empty(); }, 10s)) << "a pulled cable is a hang-up";
  EXPECT_EQ(hangups, std::vector<int>{1});
  EXPECT_FALSE(std::filesystem::exists(home.path() / "unit2"));
  ports[1]->ClosePort();

  sim->Command("plug 2");
  ASSERT_TRUE(sim->LinesUntil("plugged unit2"));
  ports[1]->OpenPort();
  EXPECT_TRUE(host.Identify({1}));
  EXPECT_TRUE(host.Identify({0})) << "the other unit never noticed";
}

TEST_F(SimRunnerOverTerminals, HangUpFaultDropsTheTerminalAfterItsReply) {
  // The fault targets unit 2 with hangup=1, so it drops its terminal once its first answered
  // request, the identify query, has gone out.
  auto sim = Start({"--units", "2", "--fault", "2:hangup=1"});
  OpenPorts(ReadConfig());
  ASSERT_TRUE(host.Identify({0, 1})) << "the reply still goes out";
  EXPECT_TRUE(sim->LinesUntil("unit2 hung up"));
  ASSERT_TRUE(loop.RunUntil([&] { return !hangups.empty(); }, 10s));
  EXPECT_EQ(hangups, std::vector<int>{1});
}

// Unplugged at its next operation, a unit still answers a search and hangs up at the operation.
TEST_F(SimRunnerOverTerminals, UnpluggedAtTheNextOperationHangsUpThere) {
  auto sim = Start({"--units", "2"});
  OpenPorts(ReadConfig());
  sim->Command("unplug 2 next");
  ASSERT_TRUE(sim->LinesUntil("unit2 unplugs at its next operation"));
  ASSERT_TRUE(host.Identify({0, 1}));
  EXPECT_TRUE(hangups.empty());
  const auto job = MakeJob();
  // SendChipOperation only sends the request without waiting for a reply. Unit 2 takes it as its
  // next operation and is pulled there.
  const auto blank = [&](UnitIndex u) { return SendChipOperation(link, u, *job, clock, ChipOperation::BlankCheck); };
  ASSERT_TRUE(blank(UnitIndex(1)));
  EXPECT_TRUE(sim->LinesUntil("unplugged unit2"));
  ASSERT_TRUE(loop.RunUntil([&] { return !hangups.empty(); }, 10s));
  EXPECT_EQ(hangups, std::vector<int>{1});
  // Request waits for unit 1's reply, so a status back shows that the other line still works.
  EXPECT_TRUE(host.Request(UnitIndex(0), [&] { return blank(UnitIndex(0)); }).has_value())
      << "the other unit never noticed";
}

TEST_F(SimRunnerOverTerminals, EndOfCommandsIsNoQuitAndATerminationSignalEndsWithADump) {
  auto sim = Start({"--units", "1", "--dump", (home.path() / "dump").string()});
  sim->Command("insert 1");
  EXPECT_TRUE(sim->LinesUntil("inserted unit1"));
  // A one-unit run has no unit 7, so the simulator prints an error line naming it and keeps going.
  sim->Command("insert 7");
  const auto refused = sim->LinesUntil("error:");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->back().find("no unit '7'"), std::string::npos) << refused->back();
  // With its input closed the simulator must still be running after 300 ms, so ports opened
  // afterwards are served.
  sim->CloseInput();
  EXPECT_TRUE(sim->RunningAfter(300ms));

  OpenPorts(ReadConfig());
  EXPECT_TRUE(host.Identify({0}));

  // SIGTERM must end the run with exit code 0 after dumping unit 1, which never received a
  // download, and removing its link.
  sim->Signal(SIGTERM);
  EXPECT_EQ(sim->ExitCode(), 0);
  std::ifstream job(home.path() / "dump" / "unit1" / "job.txt");
  std::stringstream text;
  text << job.rdbuf();
  EXPECT_EQ(text.str(), "valid=0\n") << "no download reached the unit";
  EXPECT_FALSE(std::filesystem::exists(home.path() / "unit1")) << "links go with the simulator";
}

// The download as the request builders send it, to four units over their terminals: what each
// unit dumps is the job.
TEST_F(SimRunnerOverTerminals, DownloadToFourUnitsIsDumpedAsTheJob) {
  const auto dumpDir = home.path() / "dump";
  auto sim = Start({"--units", "4", "--dump", dumpDir.string()});
  OpenPorts(ReadConfig());
  ASSERT_TRUE(host.Identify({0, 1, 2, 3}));

  auto job = MakeJob();
  // Serial numbering starts at 0x2000 and steps by 3. These values reappear in the serial and step
  // checked per unit below.
  job->settings.SNCtrl = 0x01;
  job->settings.SNValue = 0x2000;
  job->settings.SNIncrement = 3;
  // The option buffer and block table get distinct byte patterns, so their places in the dumped
  // header can be told apart.
  const Bytes option = RandomBytes(kOptionBufferSize, 5);
  std::copy(option.begin(), option.end(), job->option.data());
  const Bytes table = RandomBytes(job->blockTable.size(), 6);
  std::copy(table.begin(), table.end(), job->blockTable.begin());
  for (std::size_t u = 0; u < 4; ++u) ASSERT_TRUE(host.Download(UnitIndex(u), *job, clock)) << "unit " << u + 1;

  sim->Command("dump");
  ASSERT_TRUE(sim->LinesUntil("dumped"));
  std::array<std::uint8_t, kOperationParamsSize> params;
  // The operation parameters are packed the same way the header carries them, for a byte-by-byte
  // comparison.
  PackOperationParams(OperationParamsOf(*job, clock), params);
  for (std::size_t u = 0; u < 4; ++u) {
    SCOPED_TRACE(u + 1);
    const auto dir = dumpDir / ("unit" + std::to_string(u + 1));
    EXPECT_EQ(FileBytes(dir / "main.bin"), Bytes(job->mainFlash.data(), job->mainFlash.data() + 64 * 1024));
    EXPECT_EQ(FileBytes(dir / "data.bin"), Bytes(job->dataFlash.data(), job->dataFlash.data() + 16 * 1024));
    EXPECT_EQ(FileBytes(dir / "ext.bin"), Bytes(job->extFlash.data(), job->extFlash.data() + 4096));
    const Bytes h = FileBytes(dir / "header.bin");
    ASSERT_EQ(h.size(), kJobHeaderSize);
    EXPECT_TRUE(JobHeaderChecksumsValid(h));
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "HRZW");
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i == 6 || i == 7) continue;  // drawn afresh for every request
      EXPECT_EQ(h[job_header::kParams + i], params[i]) << "parameter byte " << i;
    }
    // Unit u gets 0x2000 + 3u. For example, the third unit (u = 2) holds 0x2006, one increment
    // past the unit downloaded before it.
    EXPECT_EQ(ReplyWord(h, job_header::kUnitSerial), 0x2000 + 3 * u);
    EXPECT_EQ(h[job_header::kSNStep], 3 * 4) << "increment x units found";
    // The option buffer fills the header from kOption up to kBlockTable, and the table fills the
    // rest up to the end.
    EXPECT_EQ(Bytes(h.begin() + job_header::kOption, h.begin() + job_header::kBlockTable), option);
    EXPECT_EQ(Bytes(h.begin() + job_header::kBlockTable, h.end()), table);
  }
  sim->Command("status");
  const auto status = sim->LinesUntil("unit4 ");
  ASSERT_TRUE(status);
  // The last four status lines, ending at unit4, must each show the unit in stand-alone after its
  // run request.
  for (std::size_t i = status->size() - 4; i < status->size(); ++i)
    EXPECT_NE((*status)[i].find(" stand-alone "), std::string::npos) << (*status)[i];
}

// Units with old firmware and a unit in its loader take the firmware file built beside the
// programs and come back reporting its version.
TEST_F(SimRunnerOverTerminals, FirmwareUpgradeChangesTheReportedVersion) {
  // Unit 1 reports old firmware and unit 2 its loader, so neither should connect; both should be
  // handed to the upgrade.
  auto sim = Start({"--units", "2", "--fault", "1:old-firmware", "--fault", "2:loader"});
  OpenPorts(ReadConfig());
  auto firmware = std::make_unique<FirmwareState>();
  ASSERT_TRUE(LoadFirmwareFile(std::filesystem::path(RAVEL_BIN_DIR) / kFirmwareFileName, *firmware).ok());
  EXPECT_EQ(firmware->VersionText(), kShippedFirmwareVersion) << "units report the shipped version by default";
  // The required version comes from the firmware file, which the old-firmware unit falls short of.
  link.RequiredVersion = firmware->RequiredVersion;

  host.Search({0, 1});
  ASSERT_EQ(host.upgradeWanted, (std::set<std::size_t>{0, 1}));
  for (std::size_t u = 0; u < 2; ++u) ASSERT_TRUE(host.Upgrade(UnitIndex(u), *firmware, clock)) << u + 1;
  // Once upgraded, the units are identified afresh and must report the file's version instead of
  // the one they started with.
  ASSERT_TRUE(host.Identify({0, 1})) << console.MemoText();
  for (std::size_t u = 0; u < 2; ++u)
    EXPECT_EQ(IdentificationText(link.channel(UnitIndex(u))), "Ravel300RX " + std::string(firmware->VersionText()));
}

TEST(SimRunnerCommandLine, RefusesWhatItCannotServe) {
  // Each argument set must exit with 2. The sets are eleven units (ten are served above), no
  // --home, a fault for unit 3 of two, and an unknown fault name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--units", "11", "--home", "/tmp"}, {"--units", "2"},
        {"--units", "2", "--home", "/tmp", "--fault", "3:garbage"}, {"--units", "1", "--home", "/tmp", "--fault", "1:shout"}}) {
    SimProcess p(args);
    EXPECT_EQ(p.ExitCode(), 2) << args[1];
  }
}

}  // namespace
}  // namespace ravel::testing
