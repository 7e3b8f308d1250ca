// The device-level external functions: open and close a device, its status,
// ping, client time-out, command and attribute lists and black box. Each is
// the common frame (xfunc/function_frame.h) driven by its row.
#ifndef VELMOR_XFUNC_DEVICE_FUNCTIONS_H_
#define VELMOR_XFUNC_DEVICE_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_open_device, tango_close_device, tango_get_dev_status,
// tango_ping_device, tango_set_dev_timeout, tango_get_dev_timeout,
// tango_get_dev_cmd_list, tango_get_dev_attr_list, tango_get_dev_black_box.
const std::vector<FrameSpec>& device_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_DEVICE_FUNCTIONS_H_
