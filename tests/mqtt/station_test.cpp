#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "gang_bench.h"
#include "line/journal.h"
#include "line/production_line.h"
#include "mqtt_rig.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

constexpr const char* kPart = "R7FA2E1A93CFM";

// The wired program on simulated units in-process, a station of a real broker; its MQTT
// events come through `loop`, which Until drains while the units' time goes on.
class StationOnBroker : public ::testing::Test {
 protected:
  void Make(std::size_t units, const std::string& ini = {}, std::size_t maxQueued = kMaxQueuedRecords) {
    if (!gang) gang = std::make_unique<Gang>(units);
    WriteFile(gang->folder() / std::string(kLineConfigFileName),
              "station=ST-1\r\nbroker=" + broker.address() + "\r\n" + ini);
    line = std::make_unique<ProductionLine>(gang->gang(), loop, gang->folder(),
                                            LineChoices{std::nullopt, std::nullopt, maxQueued});
    ASSERT_NE(line->station(), nullptr);
  }
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      (void)loop.RunOnce(std::chrono::milliseconds(2));
      if (!unitsPaused) gang->Run(5);
    }
    return true;
  }
  bool Connected() {
    return Until([&] { return line->station()->mqtt().connected(); });
  }
  // Connected and subscribed to its commands: a command sent now is not lost.
  bool Listening() {
    return Until([&] { return line->station()->mqtt().listening(); });
  }
  // Runs until the subscriber holds `count` messages on `topic`.
  bool UntilCount(Subscriber& s, const std::string& topic, std::size_t count) {
    return Until([&] { return s.On(topic).size() >= count; });
  }
  bool MemoHolds(const std::string& text) const {
    return std::any_of(gang->console.memo.begin(), gang->console.memo.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  [[nodiscard]] std::vector<JournalRecord> Journal() const {
    return ReadJournal(gang->folder() / std::string(kJournalFolderName) / JournalFileName(gang->clock.date)).records;
  }
  static std::string Topic(const std::string& leaf) { return "ravel300rx/ST-1/" + leaf; }
  static std::vector<std::uint64_t> Seqs(const std::vector<Received>& records) {
    std::vector<std::uint64_t> seqs;
    for (const Received& r : records) seqs.push_back(std::stoull(Member(r.payload, "seq")));
    return seqs;
  }

  Broker broker;
  EventLoop loop;
  bool unitsPaused = false;  // Until runs the MQTT events only, the units' time stands
  std::unique_ptr<Gang> gang;
  std::unique_ptr<ProductionLine> line;
};

TEST_F(StationOnBroker, RetainedStateUnitsAndJobReachALateSubscriberAndAnEndedStationSaysOffline) {
  Make(2);
  ASSERT_TRUE(Connected());
  EXPECT_TRUE(MemoHolds("MQTT: connected to " + broker.address() + " as station ST-1."));
  ASSERT_TRUE(Until([&] { return gang->engine().link().FoundCount == 2; }));
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  // The units' messages are looked at every 250 ms of the program's time.
  // Once a first subscriber saw the results, the broker holds them for a late one.
  Subscriber early(broker.port(), "ravel300rx/#");
  for (const std::string unit : {"1", "2"}) ASSERT_TRUE(Until([&] {
    const auto seen = early.On(Topic("unit/" + unit));
    return !seen.empty() && seen.back().payload.find("\"result\":\"OK\"") != std::string::npos;
  }));
  Subscriber late(broker.port(), "ravel300rx/#", true, "late-subscriber");
  const auto state = late.WaitFor(Topic("state"), "\"units\":2");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->retained);
  EXPECT_EQ(Member(state->payload, "state"), "online");
  for (const std::string unit : {"1", "2"}) {
    const auto u = late.WaitFor(Topic("unit/" + unit), "\"result\":\"OK\"");
    ASSERT_TRUE(u) << unit;
    EXPECT_TRUE(u->retained);
    EXPECT_EQ(Member(u->payload, "state"), "idle");
    EXPECT_EQ(Member(u->payload, "port"), "/sim/" + unit);
    EXPECT_EQ(Member(u->payload, "message"), gang->LastLine(std::stoul(unit) - 1));
  }
  const auto job = late.WaitFor(Topic("job"), kPart);
  ASSERT_TRUE(job);
  EXPECT_EQ(Member(job->payload, "main_checksum"), Format("0x%0.8x", gang->engine().app().job.mainSums.chip32));
  EXPECT_EQ(Member(job->payload, "file"), "true");

  line.reset();
  EXPECT_TRUE(late.WaitFor(Topic("state"), "\"offline\""));
}

TEST_F(StationOnBroker, UnitsShowTheirOperationAndProgressWhileBusy) {
  // Slow units: the run lasts several looks.
  gang = std::make_unique<Gang>(1, [](std::size_t, SimUnitConfig& c) {
    c.timing.perErasedKB = SimTime(300000);
    c.timing.perProgrammedKB = SimTime(300000);
  });
  Make(1);
  ASSERT_TRUE(Connected());
  Subscriber s(broker.port(), Topic("unit/1"));
  const CommandResult r = gang->gang().Run([](Commands& c) { return c.AutoProgram(); });
  ASSERT_EQ(r.outcome, CommandOutcome::Started);
  ASSERT_TRUE(Until([&] { return !gang->AnyBusy(); }, 120s));
  ASSERT_TRUE(Until([&] {
    const auto seen = s.On(Topic("unit/1"));
    return !seen.empty() && !Member(seen.back().payload, "result").empty();
  }));
  const std::vector<Received> seen = s.On(Topic("unit/1"));
  const bool busyAuto = std::any_of(seen.begin(), seen.end(), [](const Received& r) {
    return Member(r.payload, "state") == "busy" && Member(r.payload, "operation") == "auto";
  });
  EXPECT_TRUE(busyAuto);
  // Progress never goes past 100 % and the last message is the result.
  for (const Received& m : seen) EXPECT_LE(std::stoi(Member(m.payload, "progress")), 100) << m.payload;
  EXPECT_EQ(Member(seen.back().payload, "result"), "OK");
}

TEST_F(StationOnBroker, RecordsArePublishedInOrderWithTheJournalsFieldsAndTheirNumbersGoOnAfterARestart) {
  Make(2);
  ASSERT_TRUE(Connected());
  Subscriber s(broker.port(), Topic("record"));
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  (void)gang->Command([](Commands& c) { return c.Erase(); });
  ASSERT_TRUE(UntilCount(s, Topic("record"), 4));
  const std::vector<JournalRecord> journal = Journal();
  ASSERT_EQ(journal.size(), 4u);
  std::vector<Received> records = s.On(Topic("record"));
  EXPECT_EQ(Seqs(records), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  for (std::size_t i = 0; i < journal.size(); ++i) {
    SCOPED_TRACE(records[i].payload);
    const JournalRecord& j = journal[i];
    const std::string& p = records[i].payload;
    EXPECT_EQ(Member(p, "time"), j.time);
    EXPECT_EQ(Member(p, "station"), "ST-1");
    EXPECT_EQ(Member(p, "unit"), j.unit);
    EXPECT_EQ(Member(p, "operation"), j.operation);
    EXPECT_EQ(Member(p, "result"), j.result);
    EXPECT_EQ(Member(p, "message"), j.message);
    EXPECT_EQ(Member(p, "checksum"), j.checksum);
    EXPECT_EQ(Member(p, "seconds"), j.seconds);
  }
  EXPECT_EQ(Member(records[0].payload, "operation"), "blank");
  EXPECT_EQ(Member(records[3].payload, "operation"), "erase");

  // The program starts again: numbers go on from the sequence file.
  line.reset();
  Make(2);
  ASSERT_TRUE(Connected());
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  ASSERT_TRUE(UntilCount(s, Topic("record"), 6));
  EXPECT_EQ(Seqs(s.On(Topic("record"))), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
}

// The end comes right after the last records: no loop runs the broker's acknowledgements any
// more, yet none is taken for lost.
TEST_F(StationOnBroker, RecordsMadeJustBeforeTheEndAreDeliveredAndNotToldAsLost) {
  Make(2);
  ASSERT_TRUE(Connected());
  Subscriber s(broker.port(), Topic("record"));
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  ASSERT_TRUE(Until([&] { return Journal().size() == 2; }));
  line.reset();
  EXPECT_FALSE(MemoHolds("were not delivered"));
  ASSERT_TRUE(s.WaitFor(Topic("record"), "\"seq\":2"));
  EXPECT_EQ(Seqs(s.On(Topic("record"))), (std::vector<std::uint64_t>{1, 2}));
}

// A broker that takes only a known user: the station reads its password from the file the line
// configuration names, and a wrong one is told as the broker's refusal.
TEST_F(StationOnBroker, TheUserAndPasswordFileAreWhatTheBrokerChecks) {
  TempFolder secrets;
  const std::string passwords = (secrets / "passwords").string();
  ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + passwords + " line s3cret >/dev/null 2>&1").c_str()), 0);
  Broker guarded("allow_anonymous false\npassword_file " + passwords + "\n");
  struct Case {
    const char* password;
    bool connects;
  };
  for (const Case c : {Case{"s3cret\n", true}, Case{"wrong\n", false}}) {
    SCOPED_TRACE(c.password);
    line.reset();
    gang.reset();
    gang = std::make_unique<Gang>(1);
    WriteFile(gang->folder() / "secret.txt", c.password);
    Make(1, "broker=" + guarded.address() + "\r\nuser=line\r\npassword_file=secret.txt\r\n");
    if (c.connects) {
      EXPECT_TRUE(Connected());
    } else {
      EXPECT_TRUE(Until([&] { return MemoHolds("MQTT: the broker at " + guarded.address() + " refused the station"); }));
      EXPECT_FALSE(line->station()->mqtt().connected());
    }
  }
}

// The sequence file as another program, a crash or a person may have left it.
TEST_F(StationOnBroker, TheSequenceFileGivesTheNextNumberOrIsToldAboutAndNumberingStartsAgain) {
  struct Case {
    std::string content;  // empty: a folder stands where the file goes
    std::uint64_t first;
    std::string memo;
  };
  const Case cases[] = {
      {"41\n", 42, ""},
      {"41", 42, ""},
      {"forty-one\n", 1, "holds no record number"},
      {"", 1, "the record number cannot be kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    line.reset();
    gang = std::make_unique<Gang>(1);
    const std::filesystem::path file = gang->folder() / std::string(kSequenceFileName);
    if (c.content.empty()) std::filesystem::create_directories(file / "in-the-way");
    else WriteFile(file, c.content);
    Make(1);
    ASSERT_TRUE(Connected());
    Subscriber s(broker.port(), Topic("record"), true, "seq-" + std::to_string(c.first) + c.memo);
    (void)gang->Command([](Commands& cmd) { return cmd.BlankCheck(); });
    ASSERT_TRUE(UntilCount(s, Topic("record"), 1));
    EXPECT_EQ(Seqs(s.On(Topic("record"))), std::vector<std::uint64_t>{c.first});
    if (!c.memo.empty()) EXPECT_TRUE(MemoHolds(c.memo));
  }
}

TEST_F(StationOnBroker, ACommandRunsAsTheWindowsButtonAndIsAnsweredUnderItsId) {
  Make(2, "commands=on\r\n");
  ASSERT_TRUE(Listening());
  Subscriber s(broker.port(), "ravel300rx/ST-1/#");
  s.Publish(Topic("cmd"), R"({"id":"7","command":"blank"})");
  ASSERT_TRUE(UntilCount(s, Topic("reply"), 1));
  EXPECT_EQ(s.On(Topic("reply"))[0].payload, R"({"id":"7","ok":true,"units":"1,2"})");
  ASSERT_TRUE(Until([&] { return !gang->AnyBusy(); }));
  ASSERT_TRUE(UntilCount(s, Topic("record"), 2));
  for (const Received& r : s.On(Topic("record"))) EXPECT_EQ(Member(r.payload, "operation"), "blank");
  EXPECT_TRUE(MemoHolds("MQTT: blank (id 7) from the line: unit(s) 1,2."));
}

TEST_F(StationOnBroker, MalformedUnknownAndRefusedCommandsAreAnsweredWithAReasonAndStartNothing) {
  Make(2, "commands=on\r\n");
  ASSERT_TRUE(Listening());
  Subscriber s(broker.port(), "ravel300rx/ST-1/#");
  AppCore& app = gang->engine().app();
  struct Case {
    std::string payload;
    std::function<void()> before;  // the station's state the command meets
    std::string id;                // "null" when there is none to echo
    std::string reason;            // a part of it
  };
  const Case cases[] = {
      {"{\"id\":\"1\",", {}, "null", "malformed JSON"},
      {R"({"command":"auto"})", {}, "null", "\"id\""},
      {R"({"id":"2","command":"format"})", {}, "2", "unknown command \"format\""},
      {R"({"id":"3","command":"data-program"})", [&] { app.window.WriteDataMem1.Visible = false; }, "3",
       "the window offers no \"Data Flash Program\""},
      {R"({"id":"4","command":"erase"})", [&] { (void)gang->gang().Run([](Commands& c) { return c.BlankCheck(); }); },
       "4", "no unit was started"},
      {R"({"id":"5","command":"program"})", [&] { app.job.ChipSelected = false; }, "5", std::string(kNoChipText)},
  };
  const std::size_t boxes = gang->console.boxes.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    if (c.before) c.before();
    const std::size_t replies = s.On(Topic("reply")).size();
    s.Publish(Topic("cmd"), c.payload);
    // The units stand still, so a unit that was busy is still busy when the command comes.
    unitsPaused = true;
    ASSERT_TRUE(UntilCount(s, Topic("reply"), replies + 1));
    unitsPaused = false;
    const std::string reply = s.On(Topic("reply")).back().payload;
    EXPECT_EQ(Member(reply, "id"), c.id == "null" ? "null" : c.id) << reply;
    EXPECT_EQ(Member(reply, "ok"), "false") << reply;
    EXPECT_NE(Member(reply, "reason").find(c.reason), std::string::npos) << reply;
    gang->RunWhileBusy();
  }
  // Nobody stands at the station: the refusals went to the memo, not into message boxes.
  EXPECT_EQ(gang->console.boxes.size(), boxes);
  EXPECT_TRUE(MemoHolds(std::string(kNoChipText)));
  // Only the blank check the test started itself made records.
  EXPECT_TRUE(Until([&] { return s.On(Topic("record")).size() == 2; }));
  for (const Received& r : s.On(Topic("record"))) EXPECT_EQ(Member(r.payload, "operation"), "blank");
}

TEST_F(StationOnBroker, CommandsAreRefusedWhereTheyAreOff) {
  Make(1);
  ASSERT_TRUE(Listening());
  Subscriber s(broker.port(), Topic("reply"));
  s.Publish(Topic("cmd"), R"({"id":"9","command":"auto"})");
  ASSERT_TRUE(UntilCount(s, Topic("reply"), 1));
  const std::string reply = s.On(Topic("reply"))[0].payload;
  EXPECT_EQ(Member(reply, "id"), "9");
  EXPECT_NE(Member(reply, "reason").find("commands are off"), std::string::npos) << reply;
  EXPECT_FALSE(gang->AnyBusy());
}

// The broker goes away while units work and comes back: the station reconnects, says it is
// online again, and the records made meanwhile follow in order; a subscriber with a
// persistent session sees every number once.
TEST_F(StationOnBroker, ABrokerThatGoesAwayAndComesBackGetsTheRecordsMadeMeanwhile) {
  Make(2);
  ASSERT_TRUE(Connected());
  auto dashboard = std::make_unique<Subscriber>(broker.port(), "ravel300rx/ST-1/#", false, "persistent-dashboard");
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  ASSERT_TRUE(UntilCount(*dashboard, Topic("record"), 2));
  // The broker knows the dashboard has them: QoS 1 would rightly send them again otherwise.
  ASSERT_TRUE(dashboard->Sync());

  broker.Stop();
  ASSERT_TRUE(Until([&] { return !line->station()->mqtt().connected(); }));
  EXPECT_TRUE(MemoHolds("MQTT: the broker at " + broker.address() + " is gone"));
  (void)gang->Command([](Commands& c) { return c.Erase(); });
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  EXPECT_EQ(line->station()->mqtt().queued(), 4u);
  const std::size_t statesBefore = dashboard->On(Topic("state")).size();

  broker.Start();
  ASSERT_TRUE(Connected());
  EXPECT_TRUE(MemoHolds("MQTT: connected to " + broker.address() + " again; 4 record(s) waited."));
  ASSERT_TRUE(UntilCount(*dashboard, Topic("record"), 6));
  EXPECT_TRUE(Until([&] { return dashboard->On(Topic("state")).size() > statesBefore; }));
  EXPECT_EQ(Member(dashboard->On(Topic("state")).back().payload, "state"), "online");
  ASSERT_TRUE(Until([&] { return line->station()->mqtt().queued() == 0; }));
  EXPECT_EQ(Seqs(dashboard->On(Topic("record"))), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6}));
  const std::vector<Received> records = dashboard->On(Topic("record"));
  EXPECT_EQ(Member(records[2].payload, "operation"), "erase");
  EXPECT_EQ(Member(records[5].payload, "operation"), "blank");
}

// The dashboard is away too: the broker keeps its session, and it still gets every record once.
TEST_F(StationOnBroker, APersistentSubscriberAwayMeanwhileSeesEveryNumberOnce) {
  Make(1);
  ASSERT_TRUE(Connected());
  auto dashboard = std::make_unique<Subscriber>(broker.port(), Topic("record"), false, "persistent-mes");
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  ASSERT_TRUE(UntilCount(*dashboard, Topic("record"), 1));
  ASSERT_TRUE(dashboard->Sync());
  dashboard.reset();
  (void)gang->Command([](Commands& c) { return c.Erase(); });
  broker.Stop();
  (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  broker.Start();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(Until([&] { return line->station()->mqtt().queued() == 0; }));
  dashboard = std::make_unique<Subscriber>(broker.port(), Topic("record"), false, "persistent-mes");
  // 2 and 3 come from the session the broker kept; nothing comes twice.
  ASSERT_TRUE(UntilCount(*dashboard, Topic("record"), 2));
  gang->Run(500);
  EXPECT_EQ(Seqs(dashboard->On(Topic("record"))), (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(StationOnBroker, RecordsBeyondTheQueueAreDroppedOldestFirstAndSaidSo) {
  Make(1, {}, 2);
  ASSERT_TRUE(Connected());
  Subscriber s(broker.port(), Topic("record"), false, "queue-watcher");
  broker.Stop();
  ASSERT_TRUE(Until([&] { return !line->station()->mqtt().connected(); }));
  for (int i = 0; i < 3; ++i) (void)gang->Command([](Commands& c) { return c.BlankCheck(); });
  EXPECT_TRUE(MemoHolds("MQTT: 2 records wait for the broker; the oldest are dropped"));
  broker.Start();
  ASSERT_TRUE(Connected());
  ASSERT_TRUE(UntilCount(s, Topic("record"), 2));
  EXPECT_EQ(Seqs(s.On(Topic("record"))), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_TRUE(MemoHolds("MQTT: 1 record(s) were dropped while the broker was away"));
}

}  // namespace
}  // namespace ravel::testing
