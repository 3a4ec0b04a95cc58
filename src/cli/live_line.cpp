/*
 * Keeps a one-line progress display at the foot of a terminal. Begin, End and the gauge setters
 * only change the per-unit state and mark the line dirty; Draw builds the text with LiveLineText,
 * sized to the terminal width that Width reads, and writes it over the old line at most once per
 * kRedrawGap. Clear erases the line before other output and marks it dirty, so the next Draw puts
 * it back.
 */
#include "cli/live_line.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "base/format.h"

namespace ravel::cli {
namespace {

// The carriage return and erase-to-end-of-line make each write replace the previous line in place.
constexpr std::string_view kClearLine = "\r\x1b[K";
constexpr std::size_t kDefaultWidth = 80;

int Percent(const LiveUnit& u) {
  if (u.maximum <= 0) return 0;
  // The position is clamped and multiplied in 64 bits: 45 of 100 gives 45, 150 of 100 gives 100,
  // and a maximum of zero or less gives 0.
  const std::int64_t p = std::int64_t{std::clamp(u.position, 0, u.maximum)} * 100 / u.maximum;
  return static_cast<int>(p);
}

std::string_view StateWord(LiveState s) {
  switch (s) {
    case LiveState::Running:
      return "running";
    case LiveState::Passed:
      return "pass";
    case LiveState::Failed:
      return "fail";
    case LiveState::Hidden:
      break;
  }
  return "";
}

}  // namespace

// Both forms are built in one pass; separators go in only after the first shown unit.
std::string LiveLineText(const LiveUnits& units, std::size_t width) {
  std::string wide;
  std::string narrow;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const LiveUnit& u = units[i];
    if (u.state == LiveState::Hidden) continue;
    const int number = UnitIndex(i).number();
    if (!wide.empty()) {
      wide += "  ";
      narrow += ' ';
    }
    wide += Format("C%d %d%% %s", number, Percent(u), StateWord(u.state));
    narrow += u.state == LiveState::Running ? Format("%d:%d%%", number, Percent(u))
                                            : Format("%d:%s", number, StateWord(u.state));
  }
  // One column is kept free: width 80 leaves 79, and width 0 leaves 0, so the short form is cut to
  // nothing.
  const std::size_t room = width > 0 ? width - 1 : 0;
  if (wide.size() <= room) return wide;
  if (narrow.size() > room) narrow.resize(room);
  return narrow;
}

void LiveLine::Begin(const std::array<bool, kMaxUnits>& started) {
  // Every unit is reset, so units from an earlier command disappear.
  for (std::size_t i = 0; i < kMaxUnits; ++i) units_[i].state = started[i] ? LiveState::Running : LiveState::Hidden;
  Touch();
}

void LiveLine::End(UnitIndex unit, bool passed) {
  LiveUnit& u = units_[unit.value()];
  // Only a running unit changes, so a second End, or an End for a hidden unit, does nothing.
  if (u.state != LiveState::Running) return;
  u.state = passed ? LiveState::Passed : LiveState::Failed;
  Touch();
}

void LiveLine::SetGaugeMax(UnitIndex unit, int max) {
  units_[unit.value()].maximum = max;
  // The value is kept even for a hidden unit, but only a shown one asks for a redraw.
  if (units_[unit.value()].state != LiveState::Hidden) Touch();
}

void LiveLine::SetGaugePosition(UnitIndex unit, int position) {
  units_[unit.value()].position = position;
  if (units_[unit.value()].state != LiveState::Hidden) Touch();
}

void LiveLine::Clear() {
  if (!drawn_) return;
  out_ << kClearLine << std::flush;
  drawn_ = false;
  // Marking the line dirty makes the next Draw put it back.
  dirty_ = true;
}

void LiveLine::Draw() {
  const auto now = std::chrono::steady_clock::now();
  // A Draw skipped for the gap leaves the line dirty, so a later Draw catches up.
  if (!dirty_ || now - lastDraw_ < kRedrawGap) return;
  const std::string text = LiveLineText(units_, Width());
  dirty_ = false;
  // When nothing is shown and nothing was drawn, no output is written and the redraw time is left
  // as it was.
  if (text.empty() && !drawn_) return;
  lastDraw_ = now;
  out_ << kClearLine << text << std::flush;
  // Writing an empty text still clears the old line, after which nothing counts as drawn.
  drawn_ = !text.empty();
}

std::size_t LiveLine::Width() const {
  winsize size{};
  // 80 columns are assumed when fd is not a terminal or reports zero columns.
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
}

}  // namespace ravel::cli
