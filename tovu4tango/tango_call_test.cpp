/*
 * Checks what guard_tango_call makes of the ways a call can end. One test runs a table of
 * callables through the same two handlers, whose distinct answers -1 and -2 show which of them
 * ran; the other covers a call that returns void and a handler that itself throws.
 */
#include "tovu4tango/tango_call.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tovu4tango {
namespace {

Tango::DevErrorList records(const char* reason) {
  Tango::DevErrorList list;
  list.length(1);
  // string_dup gives the field a copy for the list to own and free; the literal itself must not be
  // freed.
  list[0].reason = Tango::string_dup(reason);
  list[0].desc = Tango::string_dup("d");
  list[0].origin = Tango::string_dup("o");
  list[0].severity = Tango::ERR;
  return list;
}

// Which handler answered, and the reason of the failure it was handed.
TEST(TangoCallTest, EachOutcomeReachesItsHandler) {
  // std::function lets lambdas of different types share the table; those that only throw need "->
  // int", or they would return void.
  const struct {
    const char* name;
    std::function<int()> call;
    int expected;
    std::string reason;  // seen by on_failed
  } cases[] = {
      {"returns", [] { return 7; }, 7, ""},
      {"DevFailed", []() -> int { throw Tango::DevFailed(records("API_A")); }, -1, "API_A"},
      {"kin of DevFailed", []() -> int { throw Tango::CommunicationFailed(records("API_Comm")); },
       -1, "API_Comm"},
      {"standard exception", []() -> int { throw std::runtime_error("x"); }, -2, ""},
      {"anything else", []() -> int { throw 3; }, -2, ""},
  };
  for (const auto& c : cases) {
    std::string reason;
    const int r = guard_tango_call(
        c.call,
        [&](const Tango::DevFailed& e) {
          reason = e.errors[0].reason.in();
          return -1;
        },
        [] { return -2; });
    EXPECT_EQ(r, c.expected) << c.name;
    EXPECT_EQ(reason, c.reason) << c.name;
  }
}

TEST(TangoCallTest, VoidCallsAndThrowingHandlers) {
  int handled = 0;
  // Result is void here, so the guard's casts must accept handlers that return nothing.
  guard_tango_call([] { throw Tango::DevFailed(records("r")); },
                   [&](const Tango::DevFailed&) { ++handled; }, [] {});
  EXPECT_EQ(handled, 1);
  EXPECT_THROW(guard_tango_call([]() -> int { throw 1; }, [](const Tango::DevFailed&) { return 0; },
                                []() -> int { throw std::logic_error("handler"); }),
               std::logic_error)
      << "what a handler throws reaches the caller";
}

}  // namespace
}  // namespace tovu4tango
