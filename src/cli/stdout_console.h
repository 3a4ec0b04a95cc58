#pragma once
#include <iostream>
#include <string_view>

#include "base/null_console.h"
#include "cli/live_line.h"

namespace ravel::cli {

// The operator console of the command line: memo lines to standard output, message boxes
// to standard error. An OK/Abort prompt answers OK unless the caller asked to abort on errors.
// With a live line, the gauges go to it and it steps aside for every line printed.
class StdoutConsole final : public NullConsole {
 public:
  explicit StdoutConsole(bool abortOnPrompt = false) : abortOnPrompt_(abortOnPrompt) {}

  void ShowLiveLine(LiveLine* live) { live_ = live; }

  void AppendMemoLine(std::string_view text) override {
    if (live_) live_->Clear();
    std::cout << text << '\n';
  }
  void SetGaugeMax(UnitIndex unit, int max) override {
    if (live_) live_->SetGaugeMax(unit, max);
  }
  void SetGaugePosition(UnitIndex unit, int position) override {
    if (live_) live_->SetGaugePosition(unit, position);
  }
  MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text, MessageButtons buttons) override {
    if (live_) live_->Clear();
    std::cerr << (kind == MessageKind::Error ? "error: " : kind == MessageKind::Warning ? "warning: " : "") << text
              << '\n';
    ++boxes_;
    if (buttons == MessageButtons::OkAbort && abortOnPrompt_) return MessageAnswer::Abort;
    return MessageAnswer::Ok;
  }
  [[nodiscard]] int BoxCount() const { return boxes_; }

 private:
  bool abortOnPrompt_;
  int boxes_ = 0;
  LiveLine* live_ = nullptr;
};

}  // namespace ravel::cli
