#pragma once
#include "base/operator_console.h"

namespace ravel {

// A console that shows nothing and answers OK; front ends override what they show.
class NullConsole : public OperatorConsole {
 public:
  void AppendMemoLine(std::string_view) override {}
  void ClearMemo() override {}
  void SetGaugeMax(UnitIndex, int) override {}
  void SetGaugePosition(UnitIndex, int) override {}
  void SetGaugeColour(UnitIndex, GaugeColour) override {}
  void SetGaugeVisible(UnitIndex, bool) override {}
  void SetInfoPanel(std::string_view) override {}
  void SetStatusPanel(int, std::string_view) override {}
  MessageAnswer ShowMessageBox(MessageKind, std::string_view, MessageButtons) override { return MessageAnswer::Ok; }
};

}  // namespace ravel
