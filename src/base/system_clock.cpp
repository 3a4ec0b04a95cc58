/*
 * Adapts the standard library to the Clock interface. Texts come from strftime on local time,
 * random numbers from a generator seeded by std::random_device, and durations from the steady
 * clock. Deferrals go to an injected function, which the EventLoop constructor binds to the loop's
 * after.
 */
#include "base/system_clock.h"

#include <chrono>
#include <ctime>

namespace ravel {
namespace {
std::string Now(const char* pattern) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // strftime returns 0 when the text would not fit the 32-byte buffer, and that gives empty text.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}
}  // namespace

// The lambda keeps a reference, so the loop must outlive this clock.
SystemClock::SystemClock(EventLoop& loop)
    : SystemClock([&loop](int ms, std::function<void()> fn) { loop.after(ms, std::move(fn)); }) {}

SystemClock::SystemClock(Defer defer) : defer_(std::move(defer)), rng_(std::random_device{}()) {}

std::string SystemClock::ShortDate() const { return Now("%Y-%m-%d"); }
std::string SystemClock::LongTime() const { return Now("%H:%M:%S"); }

std::string SystemClock::IsoTime() const {
  // %z gives "+0800"; ISO 8601's extended form wants "+08:00".
  std::string t = Now("%Y-%m-%dT%H:%M:%S%z");
  // Inserting before the last two characters turns "+0800" into "+08:00".
  if (t.size() >= 5) t.insert(t.size() - 2, 1, ':');
  return t;
}
void SystemClock::Seed(std::uint32_t seed) { rng_.seed(seed); }

std::uint32_t SystemClock::Random(std::uint32_t range) {
  if (range == 0) return 0;
  // The distribution's bounds are inclusive, so the results cover 0 through range-1.
  return std::uniform_int_distribution<std::uint32_t>(0, range - 1)(rng_);
}

void SystemClock::after(int ms, std::function<void()> fn) { defer_(ms, std::move(fn)); }

std::int64_t SystemClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace ravel
