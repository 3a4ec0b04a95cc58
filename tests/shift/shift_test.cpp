/*
 * Runs both shift parts at a reduced size, each test in a fresh temporary folder, with the
 * binaries and the sample image found through build-defined paths, and checks the figures the
 * parts return besides their own mismatch lists.
 */
#include <gtest/gtest.h>

#include "shift.h"
#include "temp_folder.h"

namespace ravel::testing {
namespace {

// Joins the mismatch texts one per line so that a failed expectation prints every one of them.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The shift at CI size: 500 chips stand-alone, 20 rounds on-line. scripts/shift runs it full-size.
class ShiftAtCiSize : public ::testing::Test {
 protected:
  shift::ShiftSettings Settings() const {
    shift::ShiftSettings s;
    s.bin = RAVEL_BIN_DIR;
    s.image = std::string(RAVEL_SOURCE_DIR) + "/samples/demo_ra2e1.hex";
    // The TempFolder is a fixture member, so each test gets its own work folder and the two parts
    // never share subfolders.
    s.work = work.path();
    s.insertions = 500;
    s.insertEvery = 0.12;
    s.failureRate = 0.1;
    s.rounds = 20;
    return s;
  }
  TempFolder work;
};

TEST_F(ShiftAtCiSize, StandAloneCountsAgreeWithTheSimulatorsAndTheLogHoldsEveryLine) {
  const shift::PartResult r = shift::RunStandAlonePart(Settings());
  EXPECT_TRUE(r.mismatches.empty()) << Lines(r.mismatches);
  EXPECT_EQ(r.figures.chips, 500u);
  // 510 is 500 chips plus one download record for each of the default 10 units.
  EXPECT_EQ(r.figures.records, 510u) << "a record for each chip and each unit's download";
  EXPECT_EQ(r.figures.mqttRecords, r.figures.records) << "the station publishes every journal record";
  EXPECT_EQ(r.figures.logLines, r.figures.memoLines);
}

TEST_F(ShiftAtCiSize, OnLineUnitPulledInTheMiddleFailsAloneAndComesBackAfterASearch) {
  const shift::PartResult r = shift::RunOnLinePart(Settings());
  EXPECT_TRUE(r.mismatches.empty()) << Lines(r.mismatches);
  // On-line there is no download step, so every journal record should be one of the summary's
  // autos.
  EXPECT_EQ(r.figures.records, r.figures.chips) << "the journal has every auto of the summary";
  EXPECT_EQ(r.figures.mqttRecords, r.figures.records) << "the station publishes every journal record";
  EXPECT_EQ(r.figures.logLines, r.figures.memoLines);
}

}  // namespace
}  // namespace ravel::testing
