// The monitor external functions: start a monitor (which answers a client
// identifier), stop, suspend and resume it, and change its period; start an
// event client (a client fed by a TANGO event subscription, stopped,
// suspended and resumed by the same functions); give either kind a trend. Each is the common frame
// (xfunc/function_frame.h) driven by its row, calling the monitor manager.
#ifndef VELMOR_XFUNC_MONITOR_FUNCTIONS_H_
#define VELMOR_XFUNC_MONITOR_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_start_attr_monitor, tango_stop_attr_monitor,
// tango_suspend_attr_monitor, tango_resume_attr_monitor,
// tango_set_attr_monitor_period, tango_start_attr_event and
// tango_set_attr_monitor_depth.
const std::vector<FrameSpec>& monitor_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_MONITOR_FUNCTIONS_H_
