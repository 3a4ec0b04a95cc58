/*
 * An owner-thread event loop. post and after only queue work under the mutex and wake the waiter.
 * RunOnce moves the due work out of the locked queues and runs it after unlocking, so callbacks
 * can post more work without deadlock. Timers sit in a multimap keyed by due time, so calls due at
 * the same time keep their insertion order.
 */
#include "base/event_loop.h"

#include <vector>

namespace ravel {

void EventLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void EventLoop::after(int ms, std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero, so that call runs at the next RunOnce.
    timers_.emplace(std::chrono::steady_clock::now() + Ms(ms < 0 ? 0 : ms), std::move(fn));
  }
  wake_.notify_one();
}

std::size_t EventLoop::RunOnce(Ms wait) {
  std::vector<std::function<void()>> ready;
  {
    std::unique_lock lock(mutex_);
    auto due = [&] {
      return !queue_.empty() ||
             (!timers_.empty() && timers_.begin()->first <= std::chrono::steady_clock::now());
    };
    if (!due() && wait.count() > 0) {
      auto until = std::chrono::steady_clock::now() + wait;
      // The wait ends no later than the earliest timer, even when that timer falls before the
      // requested wait.
      if (!timers_.empty() && timers_.begin()->first < until) until = timers_.begin()->first;
      wake_.wait_until(lock, until, due);
    }
    ready.reserve(queue_.size());
    while (!queue_.empty()) {
      ready.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    const auto now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      ready.push_back(std::move(timers_.begin()->second));
      timers_.erase(timers_.begin());
    }
  }
  // Work these calls post lands in the queue for the next RunOnce.
  for (auto& fn : ready) fn();
  return ready.size();
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Ms limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return done();
    // Slices of at most 10 ms keep done() polled often. duration_cast truncates, and the added
    // millisecond prevents a zero wait just before the end.
    RunOnce(std::min<Ms>(Ms(10), std::chrono::duration_cast<Ms>(end - now) + Ms(1)));
  }
  return true;
}

void EventLoop::RunFor(Ms span) {
  RunUntil([] { return false; }, span);
}

}  // namespace ravel
