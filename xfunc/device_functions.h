// The device-level external functions: open and close a device, its status,
// ping, client time-out, command and attribute lists and black box. Each is
// the common frame (xfunc/function_frame.h) driven by its row; the entry
// points take the host's parameter block and answer the code Igor sees.
#ifndef VELMOR_XFUNC_DEVICE_FUNCTIONS_H_
#define VELMOR_XFUNC_DEVICE_FUNCTIONS_H_

namespace xfunc {

int xfunc_open_device(void* params);         // 0 tango_open_device(dev)
int xfunc_close_device(void* params);        // 1 tango_close_device(dev)
int xfunc_get_dev_status(void* params);      // 7 tango_get_dev_status(dev)
int xfunc_ping_device(void* params);         // 8 tango_ping_device(dev)
int xfunc_set_dev_timeout(void* params);     // 9 tango_set_dev_timeout(dev, timeout)
int xfunc_get_dev_timeout(void* params);     // 10 tango_get_dev_timeout(dev)
int xfunc_get_dev_cmd_list(void* params);    // 11 tango_get_dev_cmd_list(dev, dest)
int xfunc_get_dev_attr_list(void* params);   // 12 tango_get_dev_attr_list(dev, dest)
int xfunc_get_dev_black_box(void* params);   // 13 tango_get_dev_black_box(dev, dest, n)

}  // namespace xfunc

#endif  // VELMOR_XFUNC_DEVICE_FUNCTIONS_H_
