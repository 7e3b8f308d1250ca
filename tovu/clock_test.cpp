#include "tovu/clock.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tovu/test_support.h"

namespace tovu {
namespace {

constexpr uint64_t kNanosPerSecond = 1000000000ULL;

uint64_t system_millis() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

TEST(ClockTest, CurrentTimeIsUtcAtMillisecondResolution) {
  const uint64_t before = system_millis();
  uint64_t seconds = 0;
  uint64_t nanoseconds = 0;
  current_time(&seconds, &nanoseconds);
  const uint64_t after = system_millis();

  EXPECT_LT(nanoseconds, kNanosPerSecond);
  EXPECT_EQ(nanoseconds % 1000000, 0u);
  const uint64_t millis = seconds * 1000 + nanoseconds / 1000000;
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
}

TEST(ClockTest, DeadlineAfterCarriesNanosecondsIntoSeconds) {
  struct Case {
    uint64_t seconds;
    uint64_t nanoseconds;
  };
  const Case cases[] = {{0, 0}, {1, 500000000}, {0, 999999999}, {2, 2500000000ULL}, {0, 1999999999}, {3600, 1}};
  for (const Case& c : cases) {
    const uint64_t before = system_millis();
    uint64_t seconds = 0;
    uint64_t nanoseconds = 0;
    deadline_after(c.seconds, c.nanoseconds, &seconds, &nanoseconds);
    const uint64_t after = system_millis();

    EXPECT_LT(nanoseconds, kNanosPerSecond) << c.seconds << "s " << c.nanoseconds << "ns";
    // Compare in nanoseconds: now (millisecond resolution) plus the interval.
    const uint64_t deadline = seconds * kNanosPerSecond + nanoseconds;
    const uint64_t interval = c.seconds * kNanosPerSecond + c.nanoseconds;
    EXPECT_GE(deadline, before * 1000000 + interval);
    EXPECT_LE(deadline, after * 1000000 + interval);
  }
}

TEST(ClockTest, SleepForSleepsAtLeastTheWholeMilliseconds) {
  const auto start = std::chrono::steady_clock::now();
  sleep_for(0, 40999999);  // 40 ms; the rest of the millisecond is ignored
  EXPECT_GE(testing::elapsed_ms(start), 40.0);
}

TEST(ClockTest, MonotonicClockNeverGoesBack) {
  double previous = monotonic_ms();
  for (int i = 0; i < 1000; ++i) {
    const double now = monotonic_ms();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

TEST(ClockTest, SteadyTicksCountNanosecondsForward) {
  EXPECT_EQ(steady_ticks_per_second(), 1000000000);
  const std::int64_t first = steady_ticks();
  sleep_for(0, 2000000);
  const std::int64_t second = steady_ticks();
  EXPECT_GE(second - first, 2000000) << "at least the 2 ms slept, in ticks";
}

}  // namespace
}  // namespace tovu
