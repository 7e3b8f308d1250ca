#include "xfunc/function_table.h"

#include "imaging/image_projection.h"
#include "xfunc/data_functions.h"
#include "xfunc/device_functions.h"
#include "xfunc/function_frame.h"
#include "xfunc/monitor_functions.h"
#include "xop/xdk_utils.h"
#include "xop/xop_resources.h"

namespace xfunc {

namespace {

// tango_get_error_stack: no reset of the error state; the result is whether
// the stack reached Igor.
int get_error_stack(void* params) {
  if (!params) return xop::kIgorInternalError;
  const int r = XDK_Utils::instance()->error_stack_to_igor();
  const xop::BlockLayout layout = xop::block_layout(xop::xopf_table()[14]);
  write_double(params, layout.result_offset, r);
  return 0;
}

// Entries by index; null where the function is not provided.
const XopFunctionEntry kEntries[xop::kFunctionCount] = {
    &xfunc_open_device,          // 0 tango_open_device
    &xfunc_close_device,         // 1 tango_close_device
    &xfunc_command_inout,        // 2 tango_command_inout
    &xfunc_read_attribute,       // 3 tango_read_attribute
    &xfunc_read_attributes,      // 4 tango_read_attributes
    &xfunc_write_attribute,      // 5 tango_write_attribute
    &xfunc_write_attributes,     // 6 tango_write_attributes
    &xfunc_get_dev_status,       // 7 tango_get_dev_status
    &xfunc_ping_device,          // 8 tango_ping_device
    &xfunc_set_dev_timeout,      // 9 tango_set_dev_timeout
    &xfunc_get_dev_timeout,      // 10 tango_get_dev_timeout
    &xfunc_get_dev_cmd_list,     // 11 tango_get_dev_cmd_list
    &xfunc_get_dev_attr_list,    // 12 tango_get_dev_attr_list
    &xfunc_get_dev_black_box,    // 13 tango_get_dev_black_box
    &get_error_stack,            // 14 tango_get_error_stack
    &xfunc_start_attr_monitor,       // 15 tango_start_attr_monitor
    &xfunc_stop_attr_monitor,        // 16 tango_stop_attr_monitor
    &xfunc_suspend_attr_monitor,     // 17 tango_suspend_attr_monitor
    &xfunc_resume_attr_monitor,      // 18 tango_resume_attr_monitor
    &xfunc_set_attr_monitor_period,  // 19 tango_set_attr_monitor_period
    &xfunc_compute_image_proj,   // 20 tango_compute_image_proj
    &xfunc_start_attr_event,     // 21 tango_start_attr_event
};

}  // namespace

XopFunctionEntry function_address(int index) {
  if (index < 0 || index >= xop::kFunctionCount) return nullptr;
  return kEntries[index];
}

}  // namespace xfunc
