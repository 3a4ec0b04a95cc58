#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "base/clock.h"

namespace ravel::testing {

// Fixed date and time, a seeded generator, and deferrals that run when the test advances time.
class FakeClock : public Clock {
 public:
  std::string date = "2026-12-12";
  std::string time = "10:00:00";
  std::string offset = "+08:00";

  std::string ShortDate() const override { return date; }
  std::string LongTime() const override { return time; }
  std::string IsoTime() const override { return date + "T" + time + offset; }
  void Seed(std::uint32_t seed) override { rng_.seed(seed); }
  std::uint32_t Random(std::uint32_t range) override {
    return range == 0 ? 0 : static_cast<std::uint32_t>(rng_() % range);
  }
  void after(int ms, std::function<void()> fn) override { pending_.emplace(now_ + ms, std::move(fn)); }

  // Moves time forward, running every deferral that falls due (including ones they add).
  void Advance(int ms) {
    const long long end = now_ + ms;
    while (!pending_.empty() && pending_.begin()->first <= end) {
      auto it = pending_.begin();
      now_ = it->first;
      auto fn = std::move(it->second);
      pending_.erase(it);
      fn();
    }
    now_ = end;
  }
  [[nodiscard]] std::size_t PendingCount() const { return pending_.size(); }
  [[nodiscard]] std::int64_t NowMs() const override { return now_; }

 private:
  long long now_ = 0;
  std::multimap<long long, std::function<void()>> pending_;
  std::mt19937 rng_{1};
};

}  // namespace ravel::testing
