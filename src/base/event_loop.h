#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "base/dispatcher.h"

namespace ravel {

// The owner loop of the command line and the tests: a thread-safe queue of posted work plus
// deferred calls, drained on the thread that calls Run*.
class EventLoop final : public Dispatcher {
 public:
  using Ms = std::chrono::milliseconds;

  void post(std::function<void()> fn) override;
  // Runs fn on the owner thread after ms milliseconds (owner-thread or any-thread caller).
  void after(int ms, std::function<void()> fn);

  // Runs everything that is due; waits up to `wait` for something to arrive when idle.
  // Returns the number of calls run.
  std::size_t RunOnce(Ms wait = Ms(0));
  // Runs until done() is true or the time limit passes; returns done().
  bool RunUntil(const std::function<bool()>& done, Ms limit);
  void RunFor(Ms span);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::multimap<TimePoint, std::function<void()>> timers_;
};

}  // namespace ravel
