#pragma once
#include <functional>
#include <random>

#include "base/clock.h"
#include "base/event_loop.h"

namespace ravel {

// Local time as "YYYY-MM-DD" and "HH:MM:SS"; deferrals go through the owner's loop (the
// command line's EventLoop, the window's timers).
class SystemClock final : public Clock {
 public:
  using Defer = std::function<void(int ms, std::function<void()> fn)>;
  explicit SystemClock(EventLoop& loop);
  explicit SystemClock(Defer defer);
  [[nodiscard]] std::string ShortDate() const override;
  [[nodiscard]] std::string LongTime() const override;
  [[nodiscard]] std::string IsoTime() const override;
  void Seed(std::uint32_t seed) override;
  [[nodiscard]] std::uint32_t Random(std::uint32_t range) override;
  void after(int ms, std::function<void()> fn) override;
  // The steady clock, unmoved by changes of the wall time.
  [[nodiscard]] std::int64_t NowMs() const override;

 private:
  Defer defer_;
  std::mt19937 rng_;
};

}  // namespace ravel
