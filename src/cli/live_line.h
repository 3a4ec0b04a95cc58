#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "base/unit_index.h"

namespace ravel::cli {

enum class LiveState : std::uint8_t { Hidden, Running, Passed, Failed };

// A unit as the live line shows it: its gauge and how its operation stands.
struct LiveUnit {
  LiveState state = LiveState::Hidden;
  int position = 0;
  int maximum = 0;
};
using LiveUnits = std::array<LiveUnit, kMaxUnits>;

// The text of the live line for a terminal `width` columns wide, kept one column short so
// the terminal never wraps it: "C1 45% running  C2 100% pass" when that fits, else the short
// "1:45% 2:pass", else the short form cut. Empty when no unit is shown.
[[nodiscard]] std::string LiveLineText(const LiveUnits& units, std::size_t width);

// One line at the foot of a terminal, redrawn in place with each unit's progress and state.
// Whoever prints to the terminal calls Clear first; the line comes back at the next Draw,
// which redraws at most every kRedrawGap.
class LiveLine {
 public:
  static constexpr std::chrono::milliseconds kRedrawGap{250};

  LiveLine(std::ostream& out, int fd) : out_(out), fd_(fd) {}

  // The units a command started run from now on; the others are no longer shown.
  void Begin(const std::array<bool, kMaxUnits>& started);
  void End(UnitIndex unit, bool passed);
  void SetGaugeMax(UnitIndex unit, int max);
  void SetGaugePosition(UnitIndex unit, int position);

  void Clear();
  void Draw();

 private:
  void Touch() { dirty_ = true; }
  [[nodiscard]] std::size_t Width() const;

  std::ostream& out_;
  int fd_;
  LiveUnits units_{};
  bool drawn_ = false;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace ravel::cli
