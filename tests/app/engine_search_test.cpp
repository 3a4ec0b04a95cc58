/*
 * Exercises the engine's device search against simulated units and serial ports. Each test writes
 * a configuration and a firmware file through the EngineTest fixture and starts the engine. It
 * then either lets the search finish or steps time in short runs to watch the order of port opens
 * and identify queries. Checks look at the link's found count and unit numbers, each channel's
 * state, the memo text, the port list shown to the user and what each fake port was sent. Unit
 * indexes are zero-based, while unit numbers and C-names are one-based.
 */
#include "base/format.h"
#include "engine_fixture.h"
#include "fake_device_tree.h"

namespace ravel::testing {
namespace {

// Unit i is expected on PortName(i) with unit number i + 1, and each unit logs one found line and
// one checking line.
TEST_F(EngineTest, TenSimulatedUnitsAreSearchedAndIdentified) {
  WriteConfig(10, 10);
  WriteFirmware();
  StartAndSearch();

  EXPECT_EQ(engine->link().FoundCount, 10);
  EXPECT_EQ(MemoCount(" : 找到设备：Ravel300RX "), 10) << console.MemoText();
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Channel(i).UnitConnected);
    EXPECT_EQ(Channel(i).UnitNumber, i + 1);
    EXPECT_EQ(Channel(i).UnitPort, PortName(i));
    EXPECT_TRUE(MemoHas(Format("> 2026-12-12 10:00:00 Checking Device %d In %s............", i + 1, PortName(i))));
  }
  // Once every configured unit is found, Timer2 is switched off so no further search runs.
  EXPECT_FALSE(engine->window().Timer2Enabled);
}

// WriteConfig(4, 8) lists eight ports with a unit count of four, so only the first four are opened
// and sent the identify query.
TEST_F(EngineTest, OnlyUnitCountOfTheListedPortsAreOpenedAndAsked) {
  WriteConfig(4, 8);
  WriteFirmware();
  StartAndSearch();

  EXPECT_EQ(engine->link().FoundCount, 4);
  EXPECT_EQ(MemoCount("Checking Device"), 4);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(ports[i]->opens, i < 4 ? 1 : 0) << i;
    EXPECT_EQ(ports[i]->Count(kIdentifyTag), i < 4 ? 1 : 0) << i;
  }
}

// Unit 2 is unplugged after start, so its port refuses to open. The port's advice text is logged
// on its own line after the open error, the other three units are still found, and no message box
// is raised.
TEST_F(EngineTest, APortThatCannotBeOpenedIsReportedAndTheOtherUnitsAreFound) {
  WriteConfig(4, 4);
  WriteFirmware();
  Start();
  units[2]->Unplug();
  ports[2]->refusalAdvice = "No permission to open /sim/3";
  Run(300);

  EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 Error opening serial port:/sim/3")) << console.MemoText();
  EXPECT_TRUE(MemoHas("> 2026-12-12 10:00:00 No permission to open /sim/3")) << "the advice follows";
  EXPECT_EQ(engine->link().FoundCount, 3);
  for (const std::size_t i : {0u, 1u, 3u}) EXPECT_TRUE(Channel(i).UnitConnected) << i;
  EXPECT_FALSE(Channel(2).UnitConnected);
  EXPECT_TRUE(console.boxes.empty());
}

// Queries are staggered: nothing for 59 ticks after SearchDevices, the first port on tick 60, the
// second 10 ticks later. A second search is then replaced by a third 30 ticks in, yet each port
// ends with exactly two queries, so the replaced search's waits were dropped.
TEST_F(EngineTest, QueriesAreDeferredAndANewerSearchDropsTheWaitsOfTheOlderOne) {
  WriteConfig(3, 3);
  WriteFirmware();
  Start();
  engine->SearchDevices();
  auto sent = [&] {
    std::vector<int> n;
    for (std::size_t i = 0; i < 3; ++i) n.push_back(ports[i]->Count(kIdentifyTag));
    return n;
  };
  EXPECT_EQ(sent(), (std::vector<int>{0, 0, 0}));
  Run(59, false);
  EXPECT_EQ(sent(), (std::vector<int>{0, 0, 0}));
  Run(1, false);
  EXPECT_EQ(sent(), (std::vector<int>{1, 0, 0}));
  Run(10, false);
  EXPECT_EQ(sent(), (std::vector<int>{1, 1, 0}));
  Run(100, false);
  EXPECT_EQ(engine->link().FoundCount, 3);

  engine->SearchDevices();
  Run(30, false);
  engine->SearchDevices();
  Run(200, false);
  EXPECT_EQ(sent(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(engine->link().FoundCount, 3);
}

// Unit numbers 7 and 9 make the reset visible. With both cables pulled the port list is empty and
// shows its placeholder, and a search with no port left sets the found count to zero and each unit
// number back to its index.
TEST_F(EngineTest, ASearchForgetsWhatWasFoundEvenWhenNoPortIsLeft) {
  WriteConfig(2, 2);
  WriteFirmware();
  configs[0].unitNumber = 7;
  configs[1].unitNumber = 9;
  StartAndSearch();
  ASSERT_EQ(engine->link().FoundCount, 2);
  ASSERT_EQ(engine->link().UnitNumbers.entries[0], 7);

  ports[0]->PullCable();
  ports[1]->PullCable();
  EXPECT_TRUE(engine->devices().ComboBoxCOM.Items.empty());
  EXPECT_EQ(engine->devices().ComboBoxCOM.Text, "请连接设备......");
  EXPECT_EQ(portLists.back().Text, "请连接设备......");

  engine->SearchDevices();
  EXPECT_EQ(engine->link().FoundCount, 0);
  EXPECT_EQ(engine->link().UnitNumbers.entries[0], 0);
  EXPECT_EQ(engine->link().UnitNumbers.entries[1], 1);
}

// With no configuration written, ports come from the fake device tree. A tty with a by-id link is
// searched under that link, and one without a link is searched under its device node, listed last.
// The unit count follows the three ports found.
TEST_F(EngineTest, WithoutAFileTheUnitsAreSearchedOnTheirByIdLinks) {
  FakeDeviceTree t;
  t.Add(Tty("ttyUSB0", "ftdi_sio", "FT9", "usb-FTDI_FT232R_FT9-if00-port0"));
  t.Add(Tty("ttyUSB1", "cp210x", "0001", "usb-Silicon_Labs_CP2102_0001-if00-port0"));
  t.Add(Tty("ttyUSB2", "ftdi_sio"));
  deviceTree = t.tree();
  WriteFirmware();
  StartAndSearch();

  const std::string expected[] = {t.ById("usb-Silicon_Labs_CP2102_0001-if00-port0"),
                                  t.ById("usb-FTDI_FT232R_FT9-if00-port0"), t.Node("ttyUSB2")};
  ASSERT_FALSE(portLists.empty());
  EXPECT_EQ(portLists.front().Items, std::vector<std::string>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(engine->window().UnitCount, 3);
  EXPECT_EQ(engine->link().FoundCount, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Channel(i).UnitPort, expected[i]);
    EXPECT_EQ(ports[i]->CommName(), expected[i]);
    EXPECT_TRUE(MemoHas(Format("> 2026-12-12 10:00:00 Checking Device %d In %s............", i + 1, expected[i])));
  }
}

// The parameter is the zero-based unit whose cable is pulled; units 0, 4 and 9 run as C1, C5 and
// C10.
class HangUpTest : public EngineTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HangUpTest, APulledCableFailsTheOperationLogsThePlugOutAndDropsThePort) {
  const std::size_t unit = GetParam();
  WriteConfig(10, 10);
  WriteFirmware();
  configs[unit].faults.silentRequest = 2;  // the operation's request gets no answer
  StartAndSearch();
  StartTestOperation(unit);
  Run(100);
  ports[unit]->PullCable();

  EXPECT_EQ(Gauge(unit).colour, GaugeColour::Red);
  EXPECT_EQ(Gauge(unit).position, Gauge(unit).max);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].passed);
  EXPECT_EQ(results[0].unit, UnitIndex(unit));
  EXPECT_EQ(results[0].message, "Device has been Plug Out!");
  // The first unit's plug-out line is expected without the time and unit prefix that the other
  // units' lines carry.
  const std::string line = unit == 0 ? "> Device has been Plug Out!"
                                     : Format("> 10:00:00 C%d : Device has been Plug Out!", unit + 1);
  EXPECT_TRUE(MemoHas(line)) << console.MemoText();
  EXPECT_EQ(MemoCount("Device has been Plug Out!"), 1);

  EXPECT_FALSE(Channel(unit).UnitConnected);
  EXPECT_FALSE(Channel(unit).UnitBusy);
  EXPECT_FALSE(ports[unit]->IsOpen());
  const auto& items = engine->devices().ComboBoxCOM.Items;
  // Of the ten listed ports only the pulled one is removed, and the last list published to the
  // view matches.
  EXPECT_EQ(items.size(), 9u);
  EXPECT_EQ(std::count(items.begin(), items.end(), PortName(unit)), 0);
  EXPECT_EQ(portLists.back().Items, items);
}

INSTANTIATE_TEST_SUITE_P(Units, HangUpTest, ::testing::Values(0u, 4u, 9u),
                         [](const auto& info) { return "C" + std::to_string(info.param + 1); });

// Each case stops the pending operation on unit 1 with a different command. It expects one failed
// result carrying that command's stop line and one OperationAbandoned call for unit 1.
TEST_F(EngineTest, AnOperationAbandonedByANewSearchOrTheOffLineStartEndsAsFailed) {
  struct Case {
    const char* name;
    void (Engine::*command)();
    std::string line;
  };
  const Case cases[] = {
      {"search", &Engine::SearchDevices, std::string(kStoppedBySearch)},
      {"find button", &Engine::BitBtnFindDevClick, std::string(kStoppedBySearch)},
      {"off-line start", &Engine::StartOffLineProgram1Click, std::string(kStoppedByOffLine)},
  };
  WriteConfig(2, 2);
  WriteFirmware();
  configs[1].faults.silentRequest = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    results.clear();
    StartAndSearch();
    std::vector<std::size_t> abandoned;
    engine->operations.OperationAbandoned = [&](UnitIndex u) { abandoned.push_back(u.value()); };
    StartTestOperation(1);
    Run(90);
    ((*engine).*c.command)();

    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].passed);
    EXPECT_EQ(results[0].message, c.line);
    EXPECT_EQ(abandoned, std::vector<std::size_t>{1});
    EXPECT_FALSE(Channel(1).UnitBusy);
    const auto& g = Gauge(1);
    // The gauge may end red or at either end, but not blue part way along.
    EXPECT_FALSE(g.colour == GaugeColour::Blue && g.position > 0 && g.position < g.max) << g.position;
  }
}

// Deliver adds only to the receiving unit's RxLength. After both ports raise a line error, unit
// 1's count is 0 while unit 0 keeps its 3 bytes.
TEST_F(EngineTest, ReceivedBytesAndLineErrorsReachTheirOwnUnit) {
  WriteConfig(2, 2);
  WriteFirmware();
  StartAndSearch();
  ports[0]->Deliver({0xC0, 0x01, 0x02});
  ports[1]->Deliver({0xC0, 0x01});
  EXPECT_EQ(Channel(0).RxLength, 3);
  EXPECT_EQ(Channel(1).RxLength, 2);
  ports[0]->RaiseLineError();
  ports[1]->RaiseLineError();
  EXPECT_EQ(Channel(0).RxLength, 3);
  EXPECT_EQ(Channel(1).RxLength, 0);
}

}  // namespace
}  // namespace ravel::testing
