#pragma once
#include <random>

#include "base/clock.h"
#include "base/event_loop.h"

namespace ravel {

// Local time as "YYYY-MM-DD" and "HH:MM:SS"; deferrals go through an EventLoop.
class SystemClock final : public Clock {
 public:
  explicit SystemClock(EventLoop& loop);
  [[nodiscard]] std::string ShortDate() const override;
  [[nodiscard]] std::string LongTime() const override;
  void Seed(std::uint32_t seed) override;
  [[nodiscard]] std::uint32_t Random(std::uint32_t range) override;
  void after(int ms, std::function<void()> fn) override;
  // The steady clock, unmoved by changes of the wall time.
  [[nodiscard]] std::int64_t NowMs() const override;

 private:
  EventLoop& loop_;
  std::mt19937 rng_;
};

}  // namespace ravel
