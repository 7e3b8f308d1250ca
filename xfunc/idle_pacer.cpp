#include "xfunc/idle_pacer.h"

#include <chrono>

namespace {
std::int64_t steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::int64_t steady_frequency() { return 1000000000; }
}  // namespace

IdlePacer::Clock IdlePacer::steady_clock() { return Clock{&steady_now, &steady_frequency}; }

bool IdlePacer::due(bool monitored) {
  if (!started_) {
    started_ = true;
    frequency_ = clock_.frequency();
    if (frequency_ <= 0) frequency_ = 1;
    last_ = clock_.now();
  }
  if (!monitored) return false;
  const std::int64_t now = clock_.now();
  const double elapsed_ms =
      static_cast<double>(now - last_) / static_cast<double>(frequency_) * 1000.0;
  if (elapsed_ms < kHandOverMs) return false;
  last_ = now;
  return true;
}
