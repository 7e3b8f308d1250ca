// IdlePacer: decides when an idle message hands monitored values over to
// Igor. The first call reads the counter frequency and takes "now" as the
// last hand-over; after that a hand-over is due when 50 ms or more have passed
// since the last one, which then becomes now.
#ifndef VELMOR_XFUNC_IDLE_PACER_H_
#define VELMOR_XFUNC_IDLE_PACER_H_

#include <cstdint>

class IdlePacer {
 public:
  // A high-resolution counter: ticks and ticks per second.
  struct Clock {
    std::int64_t (*now)();
    std::int64_t (*frequency)();
  };
  static Clock steady_clock();

  static constexpr double kHandOverMs = 50.0;

  explicit IdlePacer(Clock clock = steady_clock()) : clock_(clock) {}

  // Called at every idle message. monitored tells whether the monitor has
  // anything to hand over (values waiting); without, nothing is due and the
  // last hand-over stays where it was. True when a hand-over is due now; it
  // then counts as done.
  bool due(bool monitored);

 private:
  Clock clock_;
  bool started_ = false;
  std::int64_t frequency_ = 1;
  std::int64_t last_ = 0;
};

#endif  // VELMOR_XFUNC_IDLE_PACER_H_
