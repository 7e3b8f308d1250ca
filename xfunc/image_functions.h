// The image function tango_compute_image_proj(src, dest, mode, p0, q0, p1,
// q1): the profile of a region of the image src, written into dest. The
// frame (xfunc/function_frame.h) drives it with its row; the arithmetic is
// imaging/'s.
//
// dest becomes a one-dimensional wave of 64-bit floats holding the profile;
// the result is 0, or -1 with the error stack replaced by one record. The
// error stack is not reset on entry. Igor gets -1 when the source's element
// type is not one of the eight real types, and 0 otherwise.
#ifndef VELMOR_XFUNC_IMAGE_FUNCTIONS_H_
#define VELMOR_XFUNC_IMAGE_FUNCTIONS_H_

#include <vector>

#include "xfunc/function_frame.h"

namespace xfunc {

// The row of tango_compute_image_proj.
const std::vector<FrameSpec>& image_rows();

}  // namespace xfunc

#endif  // VELMOR_XFUNC_IMAGE_FUNCTIONS_H_
