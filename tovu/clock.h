// Clock functions of the task framework.
//
// Wall-clock time is UTC at millisecond resolution. Elapsed time inside the
// framework (periodic messages, time-outs) is measured with the monotonic
// high-resolution clock instead, so that changes of the system time do not
// disturb it.

#ifndef VELMOR_TOVU_CLOCK_H_
#define VELMOR_TOVU_CLOCK_H_

#include <cstdint>

namespace tovu {

// Sleeps at least seconds * 1000 + nanoseconds / 1,000,000 milliseconds
// (integer division: less than a millisecond of nanoseconds is ignored).
// Any number of seconds is honoured without overflow.
void sleep_for(uint64_t seconds, uint64_t nanoseconds);

// Stores the current UTC time as seconds since 1970-01-01 00:00:00 in
// *seconds and the milliseconds of the current second, times 1,000,000, in
// *nanoseconds (always below 1,000,000,000).
// REQUIRES: both pointers are not null.
void current_time(uint64_t* seconds, uint64_t* nanoseconds);

// Stores current_time() plus the interval (seconds, nanoseconds) in
// *abs_seconds and *abs_nanoseconds, the nanoseconds carried into the
// seconds so that *abs_nanoseconds stays below 1,000,000,000.
// REQUIRES: both result pointers are not null.
void deadline_after(uint64_t seconds, uint64_t nanoseconds, uint64_t* abs_seconds,
                    uint64_t* abs_nanoseconds);

// Milliseconds elapsed on the monotonic high-resolution clock since an
// arbitrary fixed point of the process's life, as a floating value.
double monotonic_ms();

// The monotonic high-resolution clock as a counter: its reading in ticks
// since an arbitrary fixed point, and the ticks per second (above 0). Code
// that paces itself takes both as plain functions, so that tests can hand
// it a counter they drive instead.
std::int64_t steady_ticks();
std::int64_t steady_ticks_per_second();

}  // namespace tovu

#endif  // VELMOR_TOVU_CLOCK_H_
