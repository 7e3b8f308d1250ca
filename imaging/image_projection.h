// Image projection: the profile of a rectangular region of a two-dimensional
// numeric wave, summed along one axis. Pure arithmetic on the wave's
// elements; no TANGO, no Igor objects.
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
// Integer images are summed in integers and converted once per output
// point, which gives the same numbers while the sums stay within 2^53; a
// projection whose sums could pass it is added in double as above.
//
// Instantiated for float, double and the signed and unsigned integers of 8,
// 16 and 32 bits.
template <typename T>
void compute_image_projection(const T* image, std::size_t rows, const ProjectionRegion& region,
                              ProjectionMode mode, double* out);

// The instruction sets the sums are written for, narrowest first: plain C++,
// SSE2 and AVX2 (x86 only). compute_image_projection uses the widest one the
// processor has; every path gives the same bits.
enum class VectorPath : int { kPortable = 0, kSse2 = 1, kAvx2 = 2 };

// The widest path this processor (and its operating system) supports,
// detected once.
VectorPath best_vector_path();
bool vector_path_available(VectorPath path);

// compute_image_projection on the given path, so that each path can be
// checked on a processor that has several.
// REQUIRES: vector_path_available(path).
template <typename T>
void compute_image_projection(const T* image, std::size_t rows, const ProjectionRegion& region,
                              ProjectionMode mode, double* out, VectorPath path);

// The eight element types an image may have, by Igor numeric type code:
// 32- and 64-bit floats, signed and unsigned integers of 8, 16 and 32 bits.
bool is_projectable_type(int igor_type);

// compute_image_projection for an image whose elements have that Igor type.
// REQUIRES: is_projectable_type(igor_type), and what compute_image_projection
// requires.
void project_image(int igor_type, const void* image, std::size_t rows,
                   const ProjectionRegion& region, ProjectionMode mode, double* out);

}  // namespace imaging

#endif  // VELMOR_IMAGING_IMAGE_PROJECTION_H_
