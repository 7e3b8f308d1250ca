// The module's 22 external functions by XOPF index: the entry point answered
// to host message 15.
#ifndef VELMOR_XFUNC_FUNCTION_TABLE_H_
#define VELMOR_XFUNC_FUNCTION_TABLE_H_

#include "xop/xop_main.h"

namespace xfunc {

// The entry point of the function with that index, or null for an index
// outside 0..21 or a function this build does not provide.
XopFunctionEntry function_address(int index);

}  // namespace xfunc

#endif  // VELMOR_XFUNC_FUNCTION_TABLE_H_
