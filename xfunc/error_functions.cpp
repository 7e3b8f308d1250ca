/*
 * Hands the last call's error records to Igor through a row that skips the reset and adds no
 * record of its own on failure.
 */
#include "xfunc/error_functions.h"

#include "xop/xdk_utils.h"

namespace xfunc {

namespace {

CallResult get_error_stack(const CallArgs&) {
  CallResult r;
  r.value = XDK_Utils::instance()->error_stack_to_igor();
  r.failed = r.value != 0;
  return r;
}

}  // namespace

const std::vector<FrameSpec>& error_rows() {
  static const std::vector<FrameSpec> rows = {
      FrameSpec(xop::FunctionIndex::kGetErrorStack, &get_error_stack).keeps_error_stack(),
  };
  return rows;
}

}  // namespace xfunc
