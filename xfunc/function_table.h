// The module's external functions: one frame row per function, indexed by
// xop::FunctionIndex, and the entry points answered to host message 15,
// generated from the rows (each is run_frame with its row).
//
// The rows are written in their families (device, data, error, monitor and
// image functions); xop/xop_resources.h says how to add a function.
#ifndef VELMOR_XFUNC_FUNCTION_TABLE_H_
#define VELMOR_XFUNC_FUNCTION_TABLE_H_

#include "xfunc/function_frame.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace xfunc {

// The row of function f, or null for a function this build does not
// provide.
const FrameSpec* frame_row(xop::FunctionIndex f);
// The number of rows the families give; equal to xop::kFunctionCount when
// every function has exactly one.
int frame_row_count();

// The entry point of the function with that index, or null for an index
// outside the table or a function this build does not provide.
XopFunctionEntry function_address(int index);
XopFunctionEntry function_address(xop::FunctionIndex f);

}  // namespace xfunc

#endif  // VELMOR_XFUNC_FUNCTION_TABLE_H_
