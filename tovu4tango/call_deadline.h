// CallDeadline: the moment by which the calling thread's TANGO calls end.
//
// Why it exists: when a call on a hung server (one that accepts connections
// and answers nothing) times out, the TANGO client library does not give up
// at once. It pings the device to tell a slow device from a dead one (a
// second time-out), and with its transparent reconnection it then connects
// anew and pings again before it retries (a third). A call with a 3 s
// time-out thus came back after about 9 s.
//
// While a CallDeadline lives, every CORBA request the calling thread makes,
// the library's own pings and reconnection requests included, is held to its
// end by two omniORB interceptors (one sees each request sent, one each new
// connection opened): a request's own deadline (its object's time-out, or
// the ORB's) is brought forward to the end, so that it fails with
// TRANSIENT_CallTimedout once the end has passed instead of starting a
// time-out of its own. The first time-out therefore ends the call; what the
// library does after it costs at most 100 ms more: the first request after
// the end (the library's ping, by which it tells a slow device from a hung
// one) has that long, and so have the requests within that time; any later
// request fails at once, and no new connection is opened for it. omniORB
// would otherwise let the connect time-out of a new connection (the library
// sets 20 s for the database's) extend a request's deadline: the connection
// interceptor puts the thread's deadline (or that grace) back.
//
// Only the calling thread is governed. Requests the client library makes on
// threads of its own (its asynchronous requests run on omniORB's invoker
// threads) keep their objects' time-outs. omniORB's own per-thread deadline
// is not used: the invoker threads take it over from the thread that sends
// an asynchronous request and keep it for every later request they run, so
// that one asynchronous request sent under a deadline would make later ones,
// sent by any thread, fail at once.
//
// A deadline that is over when a call starts makes its first request fail
// at once, which the client library takes for a server that is gone (it then
// marks the connection for a reconnection): callers check passed() first.
//
// Nesting: an inner CallDeadline never ends later than the one around it;
// when it goes, the outer one holds again.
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
