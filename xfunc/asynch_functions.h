// The asynchronous external functions: send a command, an attribute read or
// an attribute write and return at once with a request identifier; collect
// its reply later, waiting for it at most a time-out. Each is the common
// frame (xfunc/function_frame.h) driven by its row, calling the asynchronous
// requests (access/asynch_requests.h).
#ifndef VELMOR_XFUNC_ASYNCH_FUNCTIONS_H_
#define VELMOR_XFUNC_ASYNCH_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_command_inout_asynch, tango_command_inout_reply,
// tango_read_attribute_asynch, tango_read_attribute_reply,
// tango_write_attribute_asynch and tango_write_attribute_reply.
const std::vector<FrameSpec>& asynch_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_ASYNCH_FUNCTIONS_H_
