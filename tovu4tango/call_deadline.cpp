#include "tovu4tango/call_deadline.h"

#include <tango.h>
// omniORB's switch for per-thread time-outs (the option has no public
// setter), its interceptors and the request whose connection they see.
#include <omniORB4/internal/orbParameters.h>
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_C.h>
#include <omniORB4/omniInterceptors.h>

namespace tovu4tango {

namespace {

// The calling thread's deadline, as omniORB holds it (absolute, on
// omnithread's clock) and on the steady clock.
struct ThreadDeadline {
  bool set = false;
  omni_time_t omni;
  CallDeadline::Clock::time_point end;
  bool grace_used = false;  // see keep_thread_deadline
};

thread_local ThreadDeadline current;

// The one connection a thread may still open once its deadline has passed,
// and how long its request may take: the client library's own time-out for
// the ping by which it tells a slow device (it answers the ping: "Timeout
// exceeded") from a hung one.
constexpr unsigned long kGraceMs = 100;

// Called by omniORB on the calling thread whenever a request opens a new
// connection. omniORB then lets a connect time-out (the client library sets
// 100 ms for its pings of a device, 20 s for its calls to the database)
// replace a sooner deadline of the request, so that a hung server would be
// waited for again: the thread's deadline is put back. Once it has passed,
// one more connection gets the grace above (a call that timed out leaves its
// connection behind, so the library's ping opens a new one); any further
// connection is refused at once (the library's reconnection attempts).
CORBA::Boolean keep_thread_deadline(omni::omniInterceptors::clientOpenConnection_T::info_T& info) {
  if (!current.set) return 1;
  omni_time_t end = current.omni;
  if (CallDeadline::Clock::now() >= current.end) {
    if (current.grace_used) {
      info.reject = 1;
      info.why = "the calling thread's call deadline has passed";
      return 1;
    }
    current.grace_used = true;
    omni_thread::get_time(end, omni_time_t(0, kGraceMs * 1000000ul));
  }
  const omni_time_t& deadline = info.giop_c.getDeadline();
  if (!deadline || end < deadline) info.giop_c.setDeadline(end);
  return 1;
}

void enable_per_thread_timeouts() {
  static const bool enabled = [] {
    // omniORB keeps a thread's deadline only once the ORB exists; the client
    // library makes it as its first proxy would.
    try {
      Tango::ApiUtil* api = Tango::ApiUtil::instance();
      CORBA::ORB_var orb = api->get_orb();
      if (CORBA::is_nil(orb)) api->create_orb();
      omniORB::getInterceptors()->clientOpenConnection.add(&keep_thread_deadline);
    } catch (...) {
    }
    // Read by omniORB at each request; once on, it stays on.
    omni::orbParameters::supportPerThreadTimeOut = 1;
    return true;
  }();
  (void)enabled;
}

}  // namespace

CallDeadline::CallDeadline(int timeout_ms) {
  if (timeout_ms <= 0) {
    begin(Clock::time_point::max(), 0);
    return;
  }
  begin(Clock::now() + std::chrono::milliseconds(timeout_ms), timeout_ms);
}

CallDeadline::CallDeadline(Clock::time_point end) {
  if (end == Clock::time_point::max()) {
    begin(end, 0);
    return;
  }
  const long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  begin(end, ms > 0 ? ms : 0);
}

void CallDeadline::begin(Clock::time_point end, long timeout_ms) {
  had_outer_ = current.set;
  outer_omni_ = current.omni;
  outer_end_ = current.end;
  outer_grace_used_ = current.grace_used;
  end_ = had_outer_ ? outer_end_ : Clock::time_point::max();
  if (end == Clock::time_point::max()) return;
  enable_per_thread_timeouts();
  if (had_outer_ && outer_end_ <= end) return;
  omni_time_t omni;
  omni_thread::get_time(omni, omni_time_t(static_cast<unsigned long>(timeout_ms / 1000),
                                          static_cast<unsigned long>(timeout_ms % 1000) * 1000000ul));
  try {
    omniORB::setClientThreadCallDeadline(omni);
  } catch (...) {
    return;  // no ORB: no call can be made either
  }
  current.set = true;
  current.omni = omni;
  current.end = end;
  current.grace_used = false;
  end_ = end;
  set_ = true;
}

CallDeadline::~CallDeadline() {
  if (!set_) return;
  try {
    if (had_outer_) {
      omniORB::setClientThreadCallDeadline(outer_omni_);
    } else {
      omniORB::setClientThreadCallDeadline(0, 0);
    }
  } catch (...) {
  }
  current.set = had_outer_;
  current.omni = outer_omni_;
  current.end = outer_end_;
  current.grace_used = outer_grace_used_;
}

bool CallDeadline::passed() const { return end_ != Clock::time_point::max() && Clock::now() >= end_; }

}  // namespace tovu4tango
