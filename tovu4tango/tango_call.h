// The guard around one call into the TANGO client library.
//
// TANGO reports failures by throwing Tango::DevFailed (or one of its kin,
// such as Tango::CommunicationFailed); the module's operations answer codes
// and let nothing escape. guard_tango_call is the one place where what a
// TANGO call throws becomes an answer:
//
//   int r = tovu4tango::guard_tango_call(
//       [&] { value = proxy.read_attribute(name); return 0; },
//       [&](const Tango::DevFailed& e) { /* record e */ return -1; },
//       [&] { /* record an unknown failure */ return -1; });
//
// It answers call()'s value when the call returns, on_failed(e) when it
// throws a Tango::DevFailed, and on_other() when it throws anything else.
// What a handler throws reaches the caller. No lock is taken; the thread
// is the caller's.
#ifndef VELMOR_TOVU4TANGO_TANGO_CALL_H_
#define VELMOR_TOVU4TANGO_TANGO_CALL_H_

#include <tango.h>

#include <type_traits>

namespace tovu4tango {

template <typename Call, typename OnFailed, typename OnOther>
auto guard_tango_call(Call&& call, OnFailed&& on_failed, OnOther&& on_other)
    -> std::invoke_result_t<Call&> {
  using Result = std::invoke_result_t<Call&>;
  try {
    return call();
  } catch (const Tango::DevFailed& e) {
    return static_cast<Result>(on_failed(e));
  } catch (...) {
    return static_cast<Result>(on_other());
  }
}

}  // namespace tovu4tango

#endif  // VELMOR_TOVU4TANGO_TANGO_CALL_H_
