#include "xfunc/idle_pacer.h"

#include "tovu/clock.h"

IdlePacer::Clock IdlePacer::steady_clock() {
  return Clock{&tovu::steady_ticks, &tovu::steady_ticks_per_second};
}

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
