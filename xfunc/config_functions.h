// The external functions on what TANGO keeps beside the values: attribute
// configuration, set points, histories, device properties and the database
// lists. Each is the common frame (xfunc/function_frame.h) driven by its
// row.
#ifndef VELMOR_XFUNC_CONFIG_FUNCTIONS_H_
#define VELMOR_XFUNC_CONFIG_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The rows of tango_get_attr_config, tango_set_attr_config,
// tango_read_attr_setpoint, tango_get_dev_property, tango_put_dev_property,
// tango_delete_dev_property, tango_get_dev_property_list,
// tango_get_attr_history, tango_get_db_devices, tango_get_db_class_devices,
// tango_get_db_aliases.
const std::vector<FrameSpec>& config_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_CONFIG_FUNCTIONS_H_
