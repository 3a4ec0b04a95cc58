/*
 * Tests for the unit log. ResultMessage turns a result code into text, either from a table or from
 * a default format. LogUnitLine and ReportResult write memo lines stamped with the clock's time
 * and a one-based unit label. Stage reports delivered through a LinkBench write stage lines, move
 * and colour the unit's gauge, and count OK and NG results. Report wraps a stage report in a unit
 * frame for one unit, and Gauge reads back what the console drew for that unit.
 */
#include <gtest/gtest.h>

#include "link/unit_log.h"
#include "link_test_util.h"

namespace ravel {
namespace {

using testing::StageReport;
using testing::UnitFrame;

// Codes outside the table show the code in hex, then in decimal after a leading zero: 0xAB is 171
// and shows as 0xAB/0171, and 0x01 shows as 0x01/01.
TEST(ResultMessage, TableTextsAndTheDefaultFormat) {
  struct Case {
    std::uint8_t code;
    const char* text;
  } cases[] = {
      {0x00, "操作成功！"},
      {0x06, "操作成功！"},
      {0x20, "数据包错误！"},
      {0x61, "编程接口错误：Get Device Code!"},
      {0x62, "编程接口错误：Get Device Code!"},
      {0x63, "编程接口错误：Get Clock Mode!"},
      {0x47, "写序列好数据错误"},
      {0xC1, "Pocket Error!"},
      {0xE7, "Sequencer Error!"},
      {0x23, "操作失败！错误代码: 0x23/035"},
      {0x01, "操作失败！错误代码: 0x01/01"},
      {0xFF, "操作失败！错误代码: 0xFF/0255"},
      {0xAB, "操作失败！错误代码: 0xAB/0171"},
  };
  // The code is streamed as an int so that a failure names it as a number and not as a character.
  for (const auto& c : cases) EXPECT_EQ(ResultMessage(c.code), c.text) << int(c.code);
}

TEST(LogUnitLine, TagsTheMessageWithTimeAndPosition) {
  testing::RecordingConsole console;
  testing::FakeClock clock;
  clock.time = "14:05:31";
  // UnitIndex counts from zero and the label from one, so unit 2 logs as C3 and unit 9 as C10.
  LogUnitLine(console, clock, "Download Success!", UnitIndex(2));
  ReportResult(console, clock, 0x31, UnitIndex(9));
  EXPECT_EQ(console.MemoText(), "> 14:05:31 C3 : Download Success!\n> 14:05:31 C10 : 数据编程校验错误!\n");
}

class ProgressReportTest : public ::testing::Test {
 protected:
  void Report(std::size_t unit, std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total) {
    bench.Deliver(unit, UnitFrame(StageReport(stage, result, count, total)));
  }
  const testing::RecordingConsole::Gauge& Gauge(std::size_t unit) { return bench.console.gauges[unit]; }

  testing::LinkBench bench;
};

TEST_F(ProgressReportTest, StagesWriteTheirLineAndMoveTheGauge) {
  struct Case {
    std::uint8_t stage;
    const char* line;
    int position;
    int max;
    GaugeColour colour;  // from red: blue for the stages that paint it
  } cases[] = {
      {0x10, "Initial Programming Interface ....", 5, 100, GaugeColour::Blue},
      {0x20, "Chip Blank Checking....", 50, 100, GaugeColour::Red},
      {0x30, "Do Chip Erasing....", 50, 100, GaugeColour::Red},
      {0x70, "Do Main Flash Verification....", 50, 100, GaugeColour::Blue},
      {0x75, "Do Ext. Flash Verification....", 50, 100, GaugeColour::Blue},
      {0x80, "Do EEP Data Verification....", 50, 100, GaugeColour::Red},
      {0xA0, "Do Chip Option Byte Programming....", 50, 100, GaugeColour::Red},
      {0x40, "Do Main Flash Programming....", 2, 300, GaugeColour::Blue},
      {0x50, "Do EEP Data Programming....", 2, 300, GaugeColour::Red},
      {0x56, "Do Ext. Flash Programming....", 2, 300, GaugeColour::Red},
  };
  for (const auto& c : cases) {
    // Memo and colour are reset for each case, so the line and colour seen come from this case's
    // report alone.
    bench.console.memo.clear();
    bench.link.SetGaugeColour(UnitIndex(3), GaugeColour::Red);
    // Every case reports count 0 of total 300 on unit 3 (C4). Counted stages take 300 as the gauge
    // max and show position 2; the others set max 100 whatever the total.
    Report(3, c.stage, 0, 0, 300);
    EXPECT_EQ(bench.console.MemoText(), std::string("> 10:00:00 C4 : ") + c.line + "\n") << int(c.stage);
    EXPECT_EQ(Gauge(3).position, c.position) << int(c.stage);
    EXPECT_EQ(Gauge(3).max, c.max) << int(c.stage);
    EXPECT_EQ(Gauge(3).colour, c.colour) << int(c.stage);
  }
}

// After counts 0, 1 and 2 of 64, the position is 4 and the max is 64, yet only count 0 wrote a
// line.
TEST_F(ProgressReportTest, CountedStageWritesItsLineOnlyForCountZero) {
  Report(0, 0x40, 0, 0, 64);
  Report(0, 0x40, 0, 1, 64);
  Report(0, 0x40, 0, 2, 64);
  EXPECT_EQ(bench.console.MemoText(), "> 10:00:00 C1 : Do Main Flash Programming....\n");
  EXPECT_EQ(Gauge(0).position, 4);
  EXPECT_EQ(Gauge(0).max, 64);
}

TEST_F(ProgressReportTest, CompletionCountsPerUnitAndInTotal) {
  bench.link.SetGaugeMax(UnitIndex(1), 64);
  // Result 0x06 counts as success and 0x31 as failure. Each completion writes its result line,
  // then that unit's running OK and NG counts.
  Report(1, 0xF0, 0x06, 0, 0);
  Report(1, 0xF0, 0x31, 0, 0);
  Report(2, 0xF0, 0x06, 0, 0);
  EXPECT_EQ(bench.console.MemoText(),
            "> 10:00:00 C2 : Progrmming Completed : Successed !\n"
            "> 10:00:00 C2 : OK=1, NG=0.\n"
            "> 10:00:00 C2 : Progrmming Completed : Failed : Error=0x31!\n"
            "> 10:00:00 C2 : OK=1, NG=1.\n"
            "> 10:00:00 C3 : Progrmming Completed : Successed !\n"
            "> 10:00:00 C3 : OK=1, NG=0.\n");
  EXPECT_EQ(Gauge(1).position, 64);
  EXPECT_EQ(Gauge(1).colour, GaugeColour::Red);
  EXPECT_EQ(Gauge(2).colour, GaugeColour::Blue);
  EXPECT_EQ(bench.Unit(1).OkCount, 1u);
  EXPECT_EQ(bench.Unit(1).NgCount, 1u);
  // Totals add across units: OKs from units 1 and 2, and the one NG from unit 1.
  EXPECT_EQ(bench.link.TotalOkCount, 2u);
  EXPECT_EQ(bench.link.TotalNgCount, 1u);
}

TEST_F(ProgressReportTest, BadCheckByteOrUnknownStageChangesNothing) {
  bench.link.SetGaugePosition(UnitIndex(5), 17);
  auto bad = StageReport(0xF0, 0x06, 0, 0);
  // Flipping one bit of byte 7 spoils the frame's check byte, so the whole report must be dropped.
  bad[7] ^= 0x01;
  bench.Deliver(5, UnitFrame(bad));
  Report(5, 0x99, 0, 0, 100);
  EXPECT_TRUE(bench.console.memo.empty());
  EXPECT_EQ(Gauge(5).position, 17);
  EXPECT_EQ(bench.Unit(5).NgCount + bench.Unit(5).OkCount, 0u);
}

TEST_F(ProgressReportTest, NeverChangesStageOrBusy) {
  for (const bool connected : {false, true}) {
    auto& ch = bench.Unit(8);
    ch.UnitConnected = connected;
    ch.UnitBusy = true;
    ch.UnitStage = Stage::VerifyData;
    // Init, a counted stage and completion all carry result 0x45, and each must leave busy, stage
    // and connection as they were.
    for (std::uint8_t stage : {0x10, 0x40, 0xF0}) Report(8, stage, 0x45, 0, 10);
    EXPECT_TRUE(ch.UnitBusy);
    EXPECT_EQ(ch.UnitStage, Stage::VerifyData);
    EXPECT_EQ(ch.UnitConnected, connected);
  }
}

}  // namespace
}  // namespace ravel
