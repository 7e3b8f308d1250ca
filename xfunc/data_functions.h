// The data transfer external functions: command execution and the reading
// and writing of one or several attributes. Each is the common frame
// (xfunc/function_frame.h) driven by its row.
#ifndef VELMOR_XFUNC_DATA_FUNCTIONS_H_
#define VELMOR_XFUNC_DATA_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_command_inout, tango_read_attribute,
// tango_read_attributes, tango_write_attribute, tango_write_attributes.
const std::vector<FrameSpec>& data_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_DATA_FUNCTIONS_H_
