#pragma once
#include <memory>

#include "app/app_core.h"
#include "base/event_loop.h"
#include "base/system_clock.h"
#include "cli/stdout_console.h"

namespace ravel::cli {

// What one command runs on: the owner loop, the clock, the console and the job at start-up
// (a new job is in its start-up state, buffers blank).
struct CliSession {
  explicit CliSession(bool abortOnPrompt = false) : console(abortOnPrompt) {}

  EventLoop loop;
  SystemClock clock{loop};
  StdoutConsole console;
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
};

}  // namespace ravel::cli
