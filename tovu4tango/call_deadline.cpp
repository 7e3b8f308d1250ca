#include "tovu4tango/call_deadline.h"

#include <tango.h>
// omniORB's interceptors and the request whose connection they see.
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_C.h>
#include <omniORB4/omniInterceptors.h>

namespace tovu4tango {

namespace {

// The calling thread's deadline, on omnithread's clock (by which omniORB
// times its requests out) and on the steady clock.
struct ThreadDeadline {
  bool set = false;
  omni_time_t omni;
  CallDeadline::Clock::time_point end;
  // The grace once the deadline has passed (see allowance).
  bool grace_used = false;
  omni_time_t grace_omni;
};

thread_local ThreadDeadline current;

// Once a thread's deadline has passed, the client library still makes the
// ping by which it tells a slow device (it answers: "Timeout exceeded") from
// a hung one; that one request, and the requests within its time, get this
// grace, the library's own time-out for that ping. Any later request fails
// at once.
constexpr unsigned long kGraceMs = 100;

// What a request made now by this thread may have: until the thread's
// deadline (before it), or until the end of the grace (within it; the
// request's own deadline, which has passed, is then extended), or nothing.
enum class Allowance { kDeadline, kGrace, kNone };

// REQUIRES: current.set.
Allowance allowance(omni_time_t& end) {
  // On omniORB's clock, by which it times the requests out.
  omni_time_t now;
  omni_thread::get_time(now);
  if (now < current.omni) {
    end = current.omni;
    return Allowance::kDeadline;
  }
  if (!current.grace_used) {
    current.grace_used = true;
    omni_thread::get_time(current.grace_omni, omni_time_t(0, kGraceMs * 1000000ul));
  }
  end = current.grace_omni;
  return now < current.grace_omni ? Allowance::kGrace : Allowance::kNone;
}

// Holds the request to what it is allowed.
void hold_to(omni::GIOP_C& giop_c) {
  omni_time_t end;
  switch (allowance(end)) {
    case Allowance::kDeadline: {
      const omni_time_t& deadline = giop_c.getDeadline();
      if (!deadline || end < deadline) giop_c.setDeadline(end);
      break;
    }
    case Allowance::kGrace:
      giop_c.setDeadline(end);
      break;
    case Allowance::kNone:
      // A deadline that has passed: the request fails at once, whatever
      // time-out its object would have given it.
      giop_c.setDeadline(end);
      break;
  }
}

// Called by omniORB on the calling thread for every request it sends.
CORBA::Boolean keep_thread_deadline_on_send(
    omni::omniInterceptors::clientSendRequest_T::info_T& info) {
  if (current.set) hold_to(info.giop_c);
  return 1;
}

// Called by omniORB on the calling thread whenever a request opens a new
// connection. omniORB then lets a connect time-out (the client library sets
// 100 ms for its pings of a device, 20 s for its calls to the database)
// replace a sooner deadline of the request, so that a hung server would be
// waited for again: the thread's deadline (or grace) is put back, and past
// the grace no connection is opened at all (the library's reconnection
// attempts).
CORBA::Boolean keep_thread_deadline_on_connect(
    omni::omniInterceptors::clientOpenConnection_T::info_T& info) {
  if (!current.set) return 1;
  omni_time_t end;
  if (allowance(end) == Allowance::kNone) {
    info.reject = 1;
    info.why = "the calling thread's call deadline has passed";
    return 1;
  }
  hold_to(info.giop_c);
  return 1;
}

void install_interceptors() {
  static const bool installed = [] {
    // On the ORB the client library makes, as its first proxy would.
    try {
      Tango::ApiUtil* api = Tango::ApiUtil::instance();
      CORBA::ORB_var orb = api->get_orb();
      if (CORBA::is_nil(orb)) api->create_orb();
      omni::omniInterceptors* interceptors = omniORB::getInterceptors();
      interceptors->clientSendRequest.add(&keep_thread_deadline_on_send);
      interceptors->clientOpenConnection.add(&keep_thread_deadline_on_connect);
    } catch (...) {
    }
    return true;
  }();
  (void)installed;
}

}  // namespace

CallDeadline::CallDeadline(int timeout_ms) {
  if (timeout_ms <= 0) {
    begin(Clock::time_point::max(), 0);
    return;
  }
  const long long ns = static_cast<long long>(timeout_ms) * 1000000ll;
  begin(Clock::now() + std::chrono::nanoseconds(ns), ns);
}

CallDeadline::CallDeadline(Clock::time_point end) {
  if (end == Clock::time_point::max()) {
    begin(end, 0);
    return;
  }
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(end - Clock::now()).count();
  begin(end, ns > 0 ? ns : 0);
}

void CallDeadline::begin(Clock::time_point end, long long remaining_ns) {
  had_outer_ = current.set;
  outer_omni_ = current.omni;
  outer_end_ = current.end;
  outer_grace_used_ = current.grace_used;
  outer_grace_omni_ = current.grace_omni;
  end_ = had_outer_ ? outer_end_ : Clock::time_point::max();
  if (end == Clock::time_point::max()) return;
  install_interceptors();
  if (had_outer_ && outer_end_ <= end) return;
  omni_time_t omni;
  omni_thread::get_time(omni, omni_time_t(static_cast<unsigned long>(remaining_ns / 1000000000ll),
                                          static_cast<unsigned long>(remaining_ns % 1000000000ll)));
  current.set = true;
  current.omni = omni;
  current.end = end;
  current.grace_used = false;
  end_ = end;
  set_ = true;
}

CallDeadline::~CallDeadline() {
  if (!set_) return;
  current.set = had_outer_;
  current.omni = outer_omni_;
  current.end = outer_end_;
  current.grace_used = outer_grace_used_;
  current.grace_omni = outer_grace_omni_;
}

bool CallDeadline::passed() const { return end_ != Clock::time_point::max() && Clock::now() >= end_; }

}  // namespace tovu4tango
