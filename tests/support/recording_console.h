/*
 * Implements OperatorConsole by storing the effect of each call in public fields that a test reads
 * back: memo lines, per-unit gauge state, info and status panel text, and every message box shown.
 * The test queues the answers to the boxes in answers before the boxes appear.
 */
#pragma once
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "base/operator_console.h"

namespace ravel::testing {

// Records what the operator would see; message boxes answer from a script (default OK).
class RecordingConsole : public OperatorConsole {
 public:
  struct Gauge {
    int max = 100;
    int position = 0;
    GaugeColour colour = GaugeColour::Blue;
    bool visible = false;
  };
  struct Box {
    MessageKind kind;
    std::string text;
    MessageButtons buttons;
  };

  std::vector<std::string> memo;
  std::array<Gauge, kMaxUnits> gauges{};
  std::string infoPanel;
  std::array<std::string, 3> status{};
  std::vector<Box> boxes;
  // Each ShowMessageBox takes the front answer, so queue the answers in the order the boxes will
  // be shown: {Yes, No} answers the first box Yes and the second No.
  std::deque<MessageAnswer> answers;

  void AppendMemoLine(std::string_view text) override { memo.emplace_back(text); }
  void ClearMemo() override { memo.clear(); }
  void SetGaugeMax(UnitIndex u, int max) override { gauges[u.value()].max = max; }
  void SetGaugePosition(UnitIndex u, int p) override { gauges[u.value()].position = p; }
  void SetGaugeColour(UnitIndex u, GaugeColour c) override { gauges[u.value()].colour = c; }
  void SetGaugeVisible(UnitIndex u, bool v) override { gauges[u.value()].visible = v; }
  void SetInfoPanel(std::string_view text) override { infoPanel = text; }
  void SetStatusPanel(int panel, std::string_view text) override {
    // Panel numbers outside 0..2 are dropped without effect, so status keeps its earlier text.
    if (panel >= 0 && panel < 3) status[static_cast<std::size_t>(panel)] = text;
  }
  MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text, MessageButtons buttons) override {
    boxes.push_back({kind, std::string(text), buttons});
    if (answers.empty()) return MessageAnswer::Ok;
    const MessageAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  // The memo as one text, a line per entry, for compact expectations.
  [[nodiscard]] std::string MemoText() const {
    std::string s;
    for (const auto& l : memo) s += l + "\n";
    return s;
  }
};

}  // namespace ravel::testing
