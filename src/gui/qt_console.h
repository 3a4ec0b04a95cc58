#pragma once
#include <array>
#include <functional>
#include <string_view>

#include "base/operator_console.h"
#include "base/unit_index.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace ravel::gui {

class UnitGauge;

// The recent lines the window keeps; the log keeps every line through its spool.
inline constexpr int kMemoLinesShown = 20000;

// The widgets the console writes to.
struct ConsoleWidgets {
  QPlainTextEdit* memo = nullptr;
  std::array<UnitGauge*, kMaxUnits> gauges{};
  // The gauge with its enable box, shown and hidden together.
  std::array<QWidget*, kMaxUnits> gaugeRows{};
  QLabel* infoPanel = nullptr;
  std::array<QLabel*, 3> statusPanels{};
  QWidget* boxOwner = nullptr;
};

// What the operator sees, on the window's widgets; message boxes are modal.
class QtConsole final : public OperatorConsole {
 public:
  using BoxHandler = std::function<MessageAnswer(MessageKind, std::string_view, MessageButtons)>;

  explicit QtConsole(const ConsoleWidgets& widgets) : w_(widgets) {}

  void AppendMemoLine(std::string_view text) override;
  void ClearMemo() override;
  void SetGaugeMax(UnitIndex unit, int max) override;
  void SetGaugePosition(UnitIndex unit, int position) override;
  void SetGaugeColour(UnitIndex unit, GaugeColour colour) override;
  void SetGaugeVisible(UnitIndex unit, bool visible) override;
  void SetInfoPanel(std::string_view text) override;
  void SetStatusPanel(int panel, std::string_view text) override;
  [[nodiscard]] MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text,
                                             MessageButtons buttons) override;

  // Boxes go to `handler` instead of the screen (offscreen tests); empty restores the boxes.
  void SetBoxHandler(BoxHandler handler) { boxHandler_ = std::move(handler); }

 private:
  ConsoleWidgets w_;
  BoxHandler boxHandler_;
};

}  // namespace ravel::gui
