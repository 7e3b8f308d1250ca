// The data transfer external functions: command execution and the reading
// and writing of one or several attributes. Each is the common frame
// (xfunc/function_frame.h) driven by its row; the entry points take the
// host's parameter block and answer the code Igor sees.
#ifndef VELMOR_XFUNC_DATA_FUNCTIONS_H_
#define VELMOR_XFUNC_DATA_FUNCTIONS_H_

namespace xfunc {

int xfunc_command_inout(void* params);     // 2 tango_command_inout(dev, cmd, argin, argout)
int xfunc_read_attribute(void* params);    // 3 tango_read_attribute(dev, attr, argout)
int xfunc_read_attributes(void* params);   // 4 tango_read_attributes(dev, list)
int xfunc_write_attribute(void* params);   // 5 tango_write_attribute(dev, attr, argin)
int xfunc_write_attributes(void* params);  // 6 tango_write_attributes(dev, list)

}  // namespace xfunc

#endif  // VELMOR_XFUNC_DATA_FUNCTIONS_H_
