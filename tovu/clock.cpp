#include "tovu/clock.h"

#include <chrono>
#include <thread>

namespace tovu {

namespace {

constexpr uint64_t kNanosPerSecond = 1000000000ULL;
constexpr uint64_t kNanosPerMilli = 1000000ULL;
// std::chrono::milliseconds holds at least 45 bits; longer sleeps go in
// slices of this many seconds.
constexpr uint64_t kSliceSeconds = 1ULL << 32;

}  // namespace

void sleep_for(uint64_t seconds, uint64_t nanoseconds) {
  seconds += nanoseconds / kNanosPerSecond;
  const uint64_t millis = (nanoseconds % kNanosPerSecond) / kNanosPerMilli;
  while (seconds > kSliceSeconds) {
    std::this_thread::sleep_for(std::chrono::seconds(kSliceSeconds));
    seconds -= kSliceSeconds;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 + millis));
}

void current_time(uint64_t* seconds, uint64_t* nanoseconds) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  *seconds = static_cast<uint64_t>(millis / 1000);
  *nanoseconds = static_cast<uint64_t>(millis % 1000) * kNanosPerMilli;
}

void deadline_after(uint64_t seconds, uint64_t nanoseconds, uint64_t* abs_seconds,
                    uint64_t* abs_nanoseconds) {
  uint64_t now_seconds = 0;
  uint64_t now_nanoseconds = 0;
  current_time(&now_seconds, &now_nanoseconds);
  const uint64_t nanos = now_nanoseconds + nanoseconds % kNanosPerSecond;
  *abs_seconds = now_seconds + seconds + nanoseconds / kNanosPerSecond + nanos / kNanosPerSecond;
  *abs_nanoseconds = nanos % kNanosPerSecond;
}

double monotonic_ms() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point origin = Clock::now();
  return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

std::int64_t steady_ticks() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t steady_ticks_per_second() { return static_cast<std::int64_t>(kNanosPerSecond); }

}  // namespace tovu
