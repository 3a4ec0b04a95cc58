#pragma once
#include <QProgressBar>

#include "base/operator_console.h"

namespace ravel::gui {

// A unit's progress gauge: blue while running or passed, red after a failure. The position
// shown stays within 0..maximum whatever order the two are set in, and a maximum of 0 shows
// an empty bar (never the toolkit's busy animation).
class UnitGauge final : public QProgressBar {
  Q_OBJECT
 public:
  explicit UnitGauge(QWidget* parent = nullptr);

  void SetMax(int max);
  void SetPosition(int position);
  void SetColour(GaugeColour colour);

  [[nodiscard]] int Max() const { return max_; }
  [[nodiscard]] int ShownPosition() const;
  [[nodiscard]] GaugeColour Colour() const { return colour_; }

 private:
  void Draw();

  int max_ = 100;
  int position_ = 0;
  GaugeColour colour_ = GaugeColour::Blue;
};

}  // namespace ravel::gui
