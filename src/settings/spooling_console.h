#pragma once
#include "base/clock.h"
#include "base/message_line.h"
#include "base/operator_console.h"
#include "settings/memo_spool.h"

namespace ravel {

// Shows everything through the inner console and keeps every memo line in the spool, so the
// log holds the whole run. ClearMemo clears only what the window shows: a production log keeps
// the cleared lines too. A spool failure is shown once, as a message line.
class SpoolingConsole final : public OperatorConsole {
 public:
  SpoolingConsole(OperatorConsole& inner, MemoSpool& spool, const Clock& clock)
      : inner_(inner), spool_(spool), clock_(clock) {}

  void AppendMemoLine(std::string_view text) override {
    const auto failure = spool_.Append(text);
    inner_.AppendMemoLine(text);
    if (failure) ShowMessageLine(inner_, clock_, *failure);
  }
  void ClearMemo() override { inner_.ClearMemo(); }

  void SetGaugeMax(UnitIndex unit, int max) override { inner_.SetGaugeMax(unit, max); }
  void SetGaugePosition(UnitIndex unit, int position) override { inner_.SetGaugePosition(unit, position); }
  void SetGaugeColour(UnitIndex unit, GaugeColour colour) override { inner_.SetGaugeColour(unit, colour); }
  void SetGaugeVisible(UnitIndex unit, bool visible) override { inner_.SetGaugeVisible(unit, visible); }
  void SetInfoPanel(std::string_view text) override { inner_.SetInfoPanel(text); }
  void SetStatusPanel(int panel, std::string_view text) override { inner_.SetStatusPanel(panel, text); }
  [[nodiscard]] MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text, MessageButtons buttons) override {
    if (!boxesAsLines_) return inner_.ShowMessageBox(kind, text, buttons);
    ShowMessageLine(*this, clock_, text);
    return MessageAnswer::Ok;
  }

  // While on, a message box is a memo line answered OK: for work nobody at the station asked for.
  void SetBoxesAsLines(bool on) { boxesAsLines_ = on; }

 private:
  OperatorConsole& inner_;
  MemoSpool& spool_;
  const Clock& clock_;
  bool boxesAsLines_ = false;
};

}  // namespace ravel
