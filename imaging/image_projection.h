// Image projection: the profile of a rectangular region of a two-dimensional
// numeric wave, summed along one axis. Pure wave arithmetic; no TANGO.
//
// An image has p (rows, the first dimension) and q (columns, the second),
// stored column-major: element (p, q) is at position q * rows + p.
#ifndef VELMOR_IMAGING_IMAGE_PROJECTION_H_
#define VELMOR_IMAGING_IMAGE_PROJECTION_H_

#include <cstddef>
#include <cstdint>

namespace imaging {

enum ProjectionMode : int {
  kSumAlongQ = 0,  // one value per p: the sum over q of (p, q)
  kSumAlongP = 1,  // one value per q: the sum over p of (p, q)
};

// A region of an image, both corners included.
struct ProjectionRegion {
  std::size_t p0 = 0, p1 = 0;
  std::size_t q0 = 0, q1 = 0;
};

// Writes the profile of region into out: for kSumAlongQ, p1 - p0 + 1 values,
// out[p - p0] = src(p, q0) + src(p, q0 + 1) + ... + src(p, q1); for
// kSumAlongP, q1 - q0 + 1 values, out[q - q0] = src(p0, q) + ... + src(p1, q).
// Each element is converted exactly to double and added in double, starting
// from 0.0, in exactly that order, so the result does not depend on how the
// work is scheduled over memory.
//
// REQUIRES: p0 <= p1 < rows, q0 <= q1; image holds at least (q1 + 1) * rows
// elements; out holds the profile's length and does not overlap image; mode
// is kSumAlongQ or kSumAlongP.
//
// Instantiated for float, double and the signed and unsigned integers of 8,
// 16 and 32 bits.
template <typename T>
void compute_image_projection(const T* image, std::size_t rows, const ProjectionRegion& region,
                              ProjectionMode mode, double* out);

}  // namespace imaging

// The entry point of tango_compute_image_proj(src, dest, mode, p0, q0, p1, q1),
// function 20 of the XOPF table, as answered to host message 15. params is
// the host's parameter block of that function.
//
// dest becomes a one-dimensional wave of 64-bit floats holding the profile;
// the block's result is 0, or -1 with the error stack replaced by one record.
// The error state is not reset on entry. Returns 10001 for a null block, -1
// when the source's element type is not one of the eight real types, and 0
// otherwise.
int xfunc_compute_image_proj(void* params);

#endif  // VELMOR_IMAGING_IMAGE_PROJECTION_H_
