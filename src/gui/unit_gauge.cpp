/*
 * Shows a unit's progress as a text-less bar whose chunk colour comes from a style sheet. SetMax
 * and SetPosition store their value and redraw through Draw, which derives the toolkit's range and
 * value from max_ and position_.
 */
#include "gui/unit_gauge.h"

#include <algorithm>

namespace ravel::gui {
namespace {

QString StyleFor(GaugeColour colour) {
  const char* chunk = colour == GaugeColour::Red ? "#FF0000" : "#0000FF";
  return QStringLiteral("QProgressBar { border: 1px solid #808080; background: #FFFFFF; }"
                        "QProgressBar::chunk { background-color: %1; }")
      .arg(QLatin1String(chunk));
}

}  // namespace

UnitGauge::UnitGauge(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setStyleSheet(StyleFor(colour_));
  Draw();
}

void UnitGauge::SetMax(int max) {
  // A negative maximum is stored as 0, so the clamp in ShownPosition always has a valid range.
  max_ = std::max(max, 0);
  Draw();
}

void UnitGauge::SetPosition(int position) {
  position_ = position;
  Draw();
}

void UnitGauge::SetColour(GaugeColour colour) {
  if (colour == colour_) return;
  colour_ = colour;
  setStyleSheet(StyleFor(colour_));
}

int UnitGauge::ShownPosition() const { return std::clamp(position_, 0, max_); }

// The range goes first, so the position is never cut by the range it had before.
void UnitGauge::Draw() {
  // A maximum of 0 becomes range 0..1 with value 0, an empty bar.
  setRange(0, max_ > 0 ? max_ : 1);
  setValue(ShownPosition());
}

}  // namespace ravel::gui
