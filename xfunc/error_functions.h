// The error function tango_get_error_stack(): writes the error stack of the
// last call into root:tango:common:error_stack (XDK_Utils::error_stack_to_igor)
// and answers whether it got there (0 or -1). The stack is not reset on
// entry: it is what the function hands over.
#ifndef VELMOR_XFUNC_ERROR_FUNCTIONS_H_
#define VELMOR_XFUNC_ERROR_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The row of tango_get_error_stack.
const std::vector<FrameSpec>& error_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_ERROR_FUNCTIONS_H_
