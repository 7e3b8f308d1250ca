// The monitor external functions: start a monitor (which answers a client
// identifier), stop, suspend and resume it, and change its period; start an
// event client (a client fed by a TANGO event subscription, stopped,
// suspended and resumed by the same functions). Each is the
// common frame (xfunc/function_frame.h) driven by its row, calling the
// monitor manager; the entry points take the host's parameter block and
// answer the code Igor sees.
#ifndef VELMOR_XFUNC_MONITOR_FUNCTIONS_H_
#define VELMOR_XFUNC_MONITOR_FUNCTIONS_H_

namespace xfunc {

// 15 tango_start_attr_monitor(dev, attr, dest, period)
int xfunc_start_attr_monitor(void* params);
// 16 tango_stop_attr_monitor(dev, attr, client)
int xfunc_stop_attr_monitor(void* params);
// 17 tango_suspend_attr_monitor(dev, attr, client)
int xfunc_suspend_attr_monitor(void* params);
// 18 tango_resume_attr_monitor(dev, attr, client)
int xfunc_resume_attr_monitor(void* params);
// 19 tango_set_attr_monitor_period(dev, attr, period, client)
int xfunc_set_attr_monitor_period(void* params);
// 21 tango_start_attr_event(dev, attr, dest, event)
int xfunc_start_attr_event(void* params);

}  // namespace xfunc

#endif  // VELMOR_XFUNC_MONITOR_FUNCTIONS_H_
