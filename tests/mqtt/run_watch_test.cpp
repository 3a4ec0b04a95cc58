/*
 * End-to-end tests of the CLI's run and watch commands, run as child processes against a real MQTT
 * broker. RunOnBroker starts a simulator with two units in a temporary home and writes the line
 * configuration there; StartStation then launches run as station PROC. A Subscriber sends commands
 * and checks replies, records, retained state and the last will, while watch is checked for the
 * lines it prints. The Watch fixture instead plays a station itself, publishing a gap, a repeat
 * and a non-JSON message, and checks watch's output on a pipe and on a terminal.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "mqtt_rig.h"
#include "sim_process.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

// `run` as a station of a real broker, on simulated units behind pseudo terminals, and `watch`
// reading the same broker, both as the processes a line runs.
class RunOnBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The firmware file is copied into the home folder that both the simulator and the station are
    // given.
    std::filesystem::copy_file(std::filesystem::path(RAVEL_BIN_DIR) / "Ravel300RHX.FWR", home / "Ravel300RHX.FWR");
    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--units", "2", "--home", home.path().string()});
    ASSERT_TRUE(sim->LinesUntil("ready")) << "the simulator did not start";
    // station=PROC sets the topic segment every test here uses, and commands=on lets a cmd message
    // start an operation.
    WriteFile(home / "RavelLine.ini", "station=PROC\r\ncommands=on\r\njournal=off\r\n");
  }
  std::unique_ptr<ChildProcess> Cli(const std::vector<std::string>& args) {
    return std::make_unique<ChildProcess>(std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli", args);
  }
  std::unique_ptr<ChildProcess> StartStation() {
    return Cli({"run", "--home", home.path().string(), "--broker", broker.address(), "--chip", "R7FA2E1A93CFM",
                std::string(RAVEL_SOURCE_DIR) + "/samples/demo_ra2e1.hex", "search", "monitor", "600"});
  }

  Broker broker;
  TempFolder home;
  std::unique_ptr<SimProcess> sim;
};

TEST_F(RunOnBroker, RunTakesACommandFromTheLineAndItsLastWillSaysOfflineWhenItIsKilled) {
  // Subscribing before the station starts means its first state and every record are caught.
  Subscriber s(broker.port(), "ravel300rx/PROC/#");
  auto station = StartStation();
  ASSERT_TRUE(station->LinesUntilHolding("MQTT: connected to " + broker.address() + " as station PROC."));
  ASSERT_TRUE(s.WaitFor("ravel300rx/PROC/state", "\"units\":2"));

  s.Publish("ravel300rx/PROC/cmd", R"({"id":"p1","command":"blank"})");
  const auto reply = s.WaitFor("ravel300rx/PROC/reply", "p1");
  ASSERT_TRUE(reply);
  // The reply echoes the command's id and lists the units it started, here both of them.
  EXPECT_EQ(reply->payload, R"({"id":"p1","ok":true,"units":"1,2"})");
  ASSERT_TRUE(s.WaitCount("ravel300rx/PROC/record", 2));
  for (const Received& r : s.On("ravel300rx/PROC/record")) {
    EXPECT_EQ(Member(r.payload, "operation"), "blank");
    EXPECT_EQ(Member(r.payload, "result"), "OK");
  }

  // SIGKILL gives run no chance to publish offline itself, so the offline state can only come from
  // the last will the broker held.
  station->Signal(SIGKILL);
  const auto offline = s.WaitFor("ravel300rx/PROC/state", "\"offline\"");
  ASSERT_TRUE(offline) << "the broker sent no last will";
  EXPECT_EQ(offline->payload, R"({"station":"PROC","state":"offline"})");
}

TEST_F(RunOnBroker, WatchPrintsEveryStationAndUnitAndARunThatEnds) {
  auto watch = Cli({"watch", "--broker", broker.address(), "--seconds", "120"});
  // The station starts only after watch's first line, so watch sees it come online.
  ASSERT_TRUE(watch->LinesUntil("watching 127.0.0.1:"));
  Subscriber s(broker.port(), "ravel300rx/PROC/state");
  auto station = StartStation();
  ASSERT_TRUE(s.WaitFor("ravel300rx/PROC/state", "\"units\":2"));
  s.Publish("ravel300rx/PROC/cmd", R"({"id":"w1","command":"erase"})");
  // LinesUntilHolding returns every line read up to the match, so earlier lines can be searched
  // below.
  auto lines = watch->LinesUntilHolding("PROC record #2 C", 30s);
  ASSERT_TRUE(lines);
  // The units' messages follow at the station's next look.
  const auto more = watch->LinesUntil("PROC C2 idle, last OK", 30s);
  ASSERT_TRUE(more);
  lines->insert(lines->end(), more->begin(), more->end());
  // Prefixes are matched because these lines continue with values the test does not fix, such as
  // the digits after 0x and the unit after C.
  for (const std::string expected : {"PROC online, 2 unit(s) found", "PROC C1 idle",
                                     "PROC job: chip R7FA2E1A93CFM, project -, checksum 0x",
                                     "PROC reply w1: ok 1,2", "PROC record #1 C"}) {
    EXPECT_TRUE(std::any_of(lines->begin(), lines->end(), [&](const std::string& l) { return l.starts_with(expected); }))
        << expected;
  }
  // A Ctrl-C ends run, and the station says it went.
  station->Signal(SIGINT);
  // 130 is 128 plus SIGINT's number 2, the usual code for a process ended by Ctrl-C; watch, by
  // contrast, must end with 0.
  EXPECT_EQ(station->ExitCode(30s), 130);
  EXPECT_TRUE(watch->LinesUntil("PROC offline", 30s));
  watch->Signal(SIGINT);
  EXPECT_EQ(watch->ExitCode(30s), 0);
}

TEST_F(RunOnBroker, WatchSaysWhenNoBrokerWasReached) {
  // FreePort gives a port with no broker behind it, so watch, given --seconds 2, must end with
  // code 1.
  const std::string nowhere = "127.0.0.1:" + std::to_string(FreePort());
  auto watch = Cli({"watch", "--broker", nowhere, "--seconds", "2"});
  EXPECT_EQ(watch->ExitCode(30s), 1);
}

}  // namespace
}  // namespace ravel::testing

namespace ravel::testing {
namespace {

// A retained message watch gets as soon as it subscribed: once it shows it, whatever is
// published next reaches it.
void PublishProbe(int port) {
  mosquitto* m = mosquitto_new("probe", true, nullptr);
  ASSERT_EQ(mosquitto_connect(m, "127.0.0.1", port, 10), MOSQ_ERR_SUCCESS);
  const std::string payload = R"({"station":"PROBE","state":"online"})";
  // QoS 1 with the retain flag set means watch gets the probe whenever it subscribes, even after
  // this client has left.
  ASSERT_EQ(mosquitto_publish(m, nullptr, "ravel300rx/PROBE/state", static_cast<int>(payload.size()), payload.data(), 1,
                              true),
            MOSQ_ERR_SUCCESS);
  // One pass of the network loop, waiting up to 1000 ms, lets the publish go out before the
  // disconnect.
  ASSERT_EQ(mosquitto_loop(m, 1000, 1), MOSQ_ERR_SUCCESS);
  mosquitto_disconnect(m);
  mosquitto_destroy(m);
}

// A station's messages as the test writes them, so watch meets gaps and repeats.
void PublishFakeStation(Subscriber& fake) {
  // Records 1, 3 and 3 give watch a missing number 2 and a repeat of 3; unit/2 then carries text
  // that is not JSON.
  fake.Publish("ravel300rx/FAKE/state", R"({"station":"FAKE","state":"online","units":1})");
  fake.Publish("ravel300rx/FAKE/unit/1",
               R"({"unit":1,"port":"/dev/x","state":"busy","operation":"program","progress":45,"result":"","message":"","ok":0,"ng":0})");
  for (const char* seq : {"1", "3", "3"})
    fake.Publish("ravel300rx/FAKE/record", std::string(R"({"seq":)") + seq +
                                               R"(,"unit":"1","operation":"program","result":"OK","message":"done"})");
  fake.Publish("ravel300rx/FAKE/unit/2", "not json");
}

// watch on a broker where the test plays a station.
class Watch : public ::testing::Test {
 protected:
  // watch's lines from its start until one holds `last`, after the fake station published.
  std::vector<std::string> LinesUntil(ChildProcess::Output output, const std::string& last) {
    watch = std::make_unique<ChildProcess>(std::string(RAVEL_BIN_DIR) + "/ravel300rx-cli",
                                           std::vector<std::string>{"watch", "--broker", broker.address()}, output);
    // Once watch prints PROBE it is subscribed, so the fake station's non-retained records that
    // follow cannot arrive before the subscription takes effect.
    PublishProbe(broker.port());
    EXPECT_TRUE(watch->LinesUntilHolding("PROBE", 30s));
    // This subscriber's topic matches nothing the test publishes; it serves only to publish.
    Subscriber fake(broker.port(), "ravel300rx/none");
    PublishFakeStation(fake);
    // A timeout yields an empty list, which each test then rejects with ASSERT_FALSE.
    return watch->LinesUntilHolding(last, 30s).value_or(std::vector<std::string>{});
  }
  void TearDown() override {
    watch->Signal(SIGINT);
    EXPECT_EQ(watch->ExitCode(30s), 0);
  }

  Broker broker;
  std::unique_ptr<ChildProcess> watch;
};

TEST_F(Watch, OnAPipeALinePerChangeWithGapsAndRepeatsPointedOut) {
  const std::vector<std::string> lines = LinesUntil(ChildProcess::Output::Pipe, "FAKE unit/2: unreadable message");
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> expected = {
      "FAKE online, 1 unit(s) found",
      "FAKE C1 busy program 45%",
      "FAKE record #1 C1 program OK \"done\"",
      "FAKE record #3 C1 program OK \"done\" (1 record(s) missing before it)",
      "FAKE record #3 C1 program OK \"done\" (a repeat)",
  };
  for (const std::string& e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
}

TEST_F(Watch, OnATerminalATableRedrawnInPlace) {
  const std::vector<std::string> lines = LinesUntil(ChildProcess::Output::Terminal, "last record: #3");
  ASSERT_FALSE(lines.empty());
  const auto has = [&](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // These escape sequences move the cursor home and clear the screen, as a table redrawn in place
  // needs.
  EXPECT_TRUE(has("\x1b[H\x1b[2J"));
  EXPECT_TRUE(has("FAKE             online"));
  EXPECT_TRUE(has("C1  busy program 45%"));
}

}  // namespace
}  // namespace ravel::testing
