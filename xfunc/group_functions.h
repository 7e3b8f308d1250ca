// The group external functions: create and kill a named group of devices,
// add and remove its devices, list them, and run a command, read an
// attribute or write one on every device of it in one call. Each is the
// common frame (xfunc/function_frame.h) driven by its row, calling the
// device groups (group/device_groups.h).
#ifndef VELMOR_XFUNC_GROUP_FUNCTIONS_H_
#define VELMOR_XFUNC_GROUP_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_group_create, tango_group_kill, tango_group_add,
// tango_group_remove, tango_group_list, tango_group_command_inout,
// tango_group_read_attribute and tango_group_write_attribute.
const std::vector<FrameSpec>& group_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_GROUP_FUNCTIONS_H_
