#pragma once
#include <iostream>
#include <string_view>

#include "base/null_console.h"

namespace ravel::cli {

// The operator console of the command line: memo lines to standard output, message boxes
// to standard error. An OK/Abort prompt answers OK unless the caller asked to abort on errors.
class StdoutConsole final : public NullConsole {
 public:
  explicit StdoutConsole(bool abortOnPrompt = false) : abortOnPrompt_(abortOnPrompt) {}

  void AppendMemoLine(std::string_view text) override { std::cout << text << '\n'; }
  MessageAnswer ShowMessageBox(MessageKind kind, std::string_view text, MessageButtons buttons) override {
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
};

}  // namespace ravel::cli
