#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/event_loop.h"

namespace ravel::testing {

// Forwards to an event loop and counts the posts, so a test can tell that an event was queued
// without running it.
class CountingDispatcher : public Dispatcher {
 public:
  explicit CountingDispatcher(EventLoop& loop) : loop_(loop) {}
  void post(std::function<void()> fn) override {
    loop_.post(std::move(fn));
    ++posts_;
  }
  [[nodiscard]] int posts() const { return posts_; }

  // Waits (without running the loop) until more than `seen` posts were made; false after `limit`.
  bool WaitForPostsAbove(int seen, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (posts_ <= seen) {
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  EventLoop& loop_;
  std::atomic<int> posts_{0};
};

}  // namespace ravel::testing
