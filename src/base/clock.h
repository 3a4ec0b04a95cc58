#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace ravel {

// Date and time texts, the random source and short deferrals. Tests fix all three.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual std::string ShortDate() const = 0;
  [[nodiscard]] virtual std::string LongTime() const = 0;
  // Local date and time in ISO 8601 with the offset from UTC: "2026-12-12T10:00:00+08:00".
  [[nodiscard]] virtual std::string IsoTime() const = 0;
  virtual void Seed(std::uint32_t seed) = 0;
  // A value in 0..range-1 (0 when range is 0).
  [[nodiscard]] virtual std::uint32_t Random(std::uint32_t range) = 0;
  // Runs fn on the owner thread after about ms milliseconds, without blocking the caller.
  virtual void after(int ms, std::function<void()> fn) = 0;
  // Milliseconds from a fixed start that never goes back, for durations.
  [[nodiscard]] virtual std::int64_t NowMs() const = 0;
};

}  // namespace ravel
