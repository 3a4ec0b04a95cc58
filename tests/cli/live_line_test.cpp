/*
 * Checks LiveLineText against a table of cases. Each case lists the units to show by their 1-based
 * number, Units turns them into the fixed LiveUnits array, and the text is compared at a given
 * width. The cases cover hidden units, how the percentage is clamped and kept from overflowing,
 * and the switch from the long "C<n> <pct>% <state>" form to the short "<n>:" form and then to a
 * cut.
 */
#include "cli/live_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravel::cli {
namespace {

using S = LiveState;

struct Shown {
  int number;
  LiveState state;
  int position;
  int maximum;
};

LiveUnits Units(const std::vector<Shown>& shown) {
  LiveUnits units{};
  // Unit numbers are 1-based, so number 10 lands at index 9; units not listed keep the
  // value-initialised entries of LiveUnits.
  for (const Shown& s : shown) units[static_cast<std::size_t>(s.number - 1)] = {s.state, s.position, s.maximum};
  return units;
}

std::vector<Shown> AllTen(LiveState state, int position) {
  std::vector<Shown> v;
  for (int n = 1; n <= 10; ++n) v.push_back({n, state, position, 100});
  return v;
}

TEST(LiveLineText, ShowsEachShownUnitsProgressAndStateInTheWidthGiven) {
  struct Case {
    const char* what;
    std::vector<Shown> units;
    std::size_t width;
    std::string text;
  };
  // The width cases show the text must stay at least one column under the width: "C1 45% running"
  // is 14 columns and takes the long form at 15 but the short form at 14, and the cut at width 10
  // leaves 9 columns, "1:pass 2:". The overflow case expects 95% for 2000000000 of 2100000000,
  // where position times 100 would not fit an int.
  const Case cases[] = {
      {"nothing shown", {}, 80, ""},
      {"hidden units are left out", {{1, S::Hidden, 5, 10}, {3, S::Running, 5, 10}}, 80, "C3 50% running"},
      {"each state",
       {{1, S::Running, 45, 100}, {2, S::Passed, 1000, 1000}, {10, S::Failed, 3, 12}},
       80,
       "C1 45% running  C2 100% pass  C10 25% fail"},
      {"no maximum yet", {{4, S::Running, 7, 0}}, 80, "C4 0% running"},
      {"a position past the maximum or below zero",
       {{1, S::Running, 130, 100}, {2, S::Running, -5, 100}},
       80,
       "C1 100% running  C2 0% running"},
      {"a maximum whose percentage would overflow", {{1, S::Running, 2000000000, 2100000000}}, 80, "C1 95% running"},
      {"ten units in 80 columns take the short form", AllTen(S::Running, 100), 80,
       "1:100% 2:100% 3:100% 4:100% 5:100% 6:100% 7:100% 8:100% 9:100% 10:100%"},
      {"the short form names the ended state",
       {{1, S::Passed, 100, 100}, {2, S::Failed, 10, 100}, {3, S::Running, 10, 100}},
       20,
       "1:pass 2:fail 3:10%"},
      {"the long form just fits one column short", {{1, S::Running, 45, 100}}, 15, "C1 45% running"},
      {"one column less takes the short form", {{1, S::Running, 45, 100}}, 14, "1:45%"},
      {"too narrow even for the short form: cut", AllTen(S::Passed, 100), 10, "1:pass 2:"},
  };
  for (const Case& c : cases) EXPECT_EQ(LiveLineText(Units(c.units), c.width), c.text) << c.what;
}

}  // namespace
}  // namespace ravel::cli
