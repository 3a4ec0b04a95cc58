/*
 * Checks the UnitResult the engine reports when an operation ends: which unit, port and stage it
 * belongs to, whether it passed, its last log line, the serial number written and how long it
 * took. The timings come from the fixture's fake clock, which Run moves on in 1 ms steps. One test
 * also checks that a result from an end outside an engine entry point arrives on the next clock
 * tick.
 */
#include "engine_fixture.h"

namespace ravel::testing {
namespace {

TEST_F(EngineTest, AResultCarriesTheLastLineOfTheEventThatEndedTheOperation) {
  WriteConfig(4, 4);
  WriteFirmware();
  // Unit 4 answers 1.5 s late, so the 1700 ms start-up still finds all four and the checksum reply
  // takes over 1.5 s.
  configs[3].faults.replyDelay = 1500ms;
  Start();
  Run(1700);
  ASSERT_EQ(engine->link().FoundCount, 4);
  // The serial number recorded here must appear in that unit's next result.
  engine->SerialNumberWritten(UnitIndex(3), 0x1234);
  const std::int64_t begun = clock.NowMs();
  StartTestOperation(3);
  EXPECT_TRUE(results.empty());
  // 1600 ms is longer than the reply delay, so exactly one result must have arrived by the end.
  Run(1600);

  ASSERT_EQ(results.size(), 1u);
  const UnitResult& r = results[0];
  EXPECT_EQ(r.unit.number(), 4);
  EXPECT_EQ(r.port, "/sim/4");
  EXPECT_EQ(r.operation, Stage::ReadChecksum);
  EXPECT_TRUE(r.passed);
  // The handler ended the operation before it wrote its closing line.
  EXPECT_EQ(r.message, "Checksum done");
  EXPECT_EQ(r.serialWritten, 0x1234u);
  EXPECT_GE(r.seconds, 1.5);
  EXPECT_LE(r.seconds, static_cast<double>(clock.NowMs() - begun) / 1000.0);
}

TEST_F(EngineTest, StepsOfARunningOperationKeepItsStartAndADownloadRestartBeginsANewOne) {
  WriteConfig(1, 1);
  WriteFirmware();
  StartAndSearch();
  auto begin = [&](Stage stage) {
    Engine::EntryScope scope(*engine);
    Channel(0).UnitStage = stage;
    engine->link().BeginOperation(UnitIndex(0), 100, true);
  };
  // Timers are off during these runs, so only these begins and ends change the operation. The
  // Erase step keeps the BlankCheck start: the result covers 2.0 s under BlankCheck. A later
  // JobHeader begin starts afresh, so that result covers only its own 250 ms.
  begin(Stage::BlankCheck);
  Run(1000, false);
  begin(Stage::Erase);
  Run(1000, false);
  EndOperation(0, false);
  begin(Stage::LoadMain);
  Run(500, false);
  begin(Stage::JobHeader);
  Run(250, false);
  EndOperation(0, true);

  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].operation, Stage::BlankCheck);
  EXPECT_DOUBLE_EQ(results[0].seconds, 2.0);
  EXPECT_EQ(results[1].operation, Stage::JobHeader);
  EXPECT_DOUBLE_EQ(results[1].seconds, 0.25);
  EXPECT_FALSE(results[1].passed);
}

TEST_F(EngineTest, AnEndOutsideAnyEntryPointIsDeliveredJustAfter) {
  WriteConfig(1, 1);
  WriteFirmware();
  StartAndSearch();
  Channel(0).UnitStage = Stage::Erase;
  engine->link().BeginOperation(UnitIndex(0), 100, true);
  // No EntryScope is open here, so the result is held back, and the line logged after the end
  // still becomes its message.
  engine->link().EndOperation(UnitIndex(0), false);
  engine->link().LogUnitLine("Erase done", UnitIndex(0));
  EXPECT_TRUE(results.empty());
  // Advancing by zero is enough to run the deferred delivery.
  clock.Advance(0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].message, "Erase done");
  EXPECT_EQ(results[0].operation, Stage::Erase);
}

}  // namespace
}  // namespace ravel::testing
