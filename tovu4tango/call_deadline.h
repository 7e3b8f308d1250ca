// CallDeadline: the moment by which the calling thread's TANGO calls end.
//
// Why it exists: when a call on a hung server (one that accepts connections
// and answers nothing) times out, the TANGO client library does not give up
// at once. It pings the device to tell a slow device from a dead one (a
// second time-out), and with its transparent reconnection it then connects
// anew and pings again before it retries (a third). A call with a 3 s
// time-out thus came back after about 9 s.
//
// While a CallDeadline lives, omniORB's per-thread call deadline of the
// calling thread is set to its end: every CORBA request the thread makes,
// the library's own pings and reconnection requests included, fails with
// TRANSIENT_CallTimedout once the end has passed, instead of starting a
// time-out of its own. The first time-out therefore ends the call; what the
// library does after it costs at most 100 ms more: the first request after
// the end (the library's ping, by which it tells a slow device from a hung
// one) has that long, and so have the requests within that time; any later
// request fails at once, and no new connection is opened for it. omniORB
// would otherwise let the connect time-out of a new connection (the library
// sets 20 s for the database's) extend a request's deadline: interceptors of
// omniORB's requests and new connections hold every request of the thread
// to its deadline (or that grace).
//
// What the deadline needs to govern:
//  - omniORB's support for per-thread time-outs, switched on by the first
//    CallDeadline (it costs nothing to threads that set none);
//  - objects without a per-object time-out of their own, since omniORB lets
//    a per-object time-out override the thread's. ThreadSafeDeviceProxy's
//    proxy keeps none (it keeps the time-out only as the deadline of its
//    calls); the TANGO database's objects have none unless their time-out is
//    set explicitly.
//  - a deadline that is not over when a call starts: a request made after
//    the end fails at once, which the client library takes for a server that
//    is gone (it then marks the connection for a reconnection).
//
// Nesting: an inner CallDeadline never ends later than the one around it;
// when it goes, the outer one holds again. Threads not made by omnithread
// get omnithread's stand-in identity for the CallDeadline's life (omniORB
// keeps the deadline there).
//
// Threads: each thread has its own deadline; a CallDeadline is used on the
// thread that made it and is destroyed in the reverse order of creation.
#ifndef VELMOR_TOVU4TANGO_CALL_DEADLINE_H_
#define VELMOR_TOVU4TANGO_CALL_DEADLINE_H_

#include <omnithread.h>

#include <chrono>

namespace tovu4tango {

class CallDeadline {
 public:
  typedef std::chrono::steady_clock Clock;

  // Ends timeout_ms from now (at the outer deadline, if that is sooner). A
  // time-out of 0 or less sets no deadline of its own (an outer one holds).
  explicit CallDeadline(int timeout_ms);
  // Ends at end (at the outer deadline, if that is sooner). An end that has
  // passed already sets a deadline that has passed.
  explicit CallDeadline(Clock::time_point end);
  ~CallDeadline();

  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;

  // Whether the end has come (never, without a deadline).
  bool passed() const;
  // The end on the steady clock (Clock::time_point::max() without one).
  Clock::time_point end() const { return end_; }

 private:
  // Sets the thread's deadline to end, remaining_ns from now.
  void begin(Clock::time_point end, long long remaining_ns);

  omni_thread::ensure_self self_;
  // The thread's deadline before this one, to be restored.
  bool had_outer_ = false;
  omni_time_t outer_omni_;
  Clock::time_point outer_end_;
  bool outer_grace_used_ = false;
  omni_time_t outer_grace_omni_;
  bool set_ = false;
  Clock::time_point end_ = Clock::time_point::max();
};

}  // namespace tovu4tango

#endif  // VELMOR_TOVU4TANGO_CALL_DEADLINE_H_
