#include "imaging/image_projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VELMOR_IMAGING_SSE2 1
#include <emmintrin.h>
#else
#define VELMOR_IMAGING_SSE2 0
#endif

#include "host/igor_host.h"

// A profile's bits depend on the order of its additions; reassociating them
// would make the result depend on the compiler's vectorisation choices.
#if defined(__FAST_MATH__) || defined(__ASSOCIATIVE_MATH__)
#error "imaging/image_projection.cpp must be compiled without -ffast-math / -fassociative-math"
#endif

namespace imaging {

namespace {

// Mode kSumAlongQ reads the image column by column and adds each column into
// the output. The output is handled in chunks small enough to stay in the
// first-level cache while the columns stream past, and columns are added
// kColumnsPerPass at a time, so that each output element is loaded and stored
// once per that many additions. Every element still receives its additions
// one by one in increasing q.
constexpr std::size_t kOutputChunk = 4096;
constexpr std::size_t kColumnsPerPass = 4;

template <typename T, std::size_t W>
void add_columns(double* __restrict out, const T* __restrict first, std::size_t rows,
                 std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    double s = out[i];
    for (std::size_t k = 0; k < W; ++k) s += static_cast<double>(first[k * rows + i]);
    out[i] = s;
  }
}

template <typename T>
void sum_along_q(const T* image, std::size_t rows, const ProjectionRegion& r, double* out) {
  const std::size_t np = r.p1 - r.p0 + 1;
  const std::size_t nq = r.q1 - r.q0 + 1;
  for (std::size_t c = 0; c < np; c += kOutputChunk) {
    const std::size_t n = std::min(kOutputChunk, np - c);
    double* o = out + c;
    std::fill(o, o + n, 0.0);
    const T* col = image + r.q0 * rows + r.p0 + c;
    std::size_t q = 0;
    for (; q + kColumnsPerPass <= nq; q += kColumnsPerPass, col += kColumnsPerPass * rows) {
      add_columns<T, kColumnsPerPass>(o, col, rows, n);
    }
    for (; q < nq; ++q, col += rows) add_columns<T, 1>(o, col, rows, n);
  }
}

// A hint that the cache line ahead bytes past p will be read soon. The
// address is only a hint: it may lie past the end of the data.
inline void prefetch(const void* p, std::size_t ahead) {
  const void* line = reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + ahead);
#if defined(__GNUC__)
  __builtin_prefetch(line);
#elif VELMOR_IMAGING_SSE2
  _mm_prefetch(static_cast<const char*>(line), _MM_HINT_T0);
#else
  (void)line;
#endif
}

// Mode kSumAlongP: one column's sum is a single chain of dependent additions,
// bound by the latency of one addition. K columns are summed side by side,
// each in its own accumulator, walking p in order through all K at once.
// The K streams, a whole column apart, are more than the hardware prefetcher
// follows well: each is asked for explicitly a few cache lines ahead.
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kPrefetchLines = 8;

template <typename T, std::size_t K>
void sum_columns(const T* first, std::size_t rows, std::size_t np, double* out) {
  double acc[K];
  for (std::size_t k = 0; k < K; ++k) acc[k] = 0.0;
  constexpr std::size_t line = kCacheLine / sizeof(T);
  std::size_t p = 0;
  for (; p + line <= np; p += line) {
    for (std::size_t k = 0; k < K; ++k) prefetch(first + k * rows + p, kPrefetchLines * kCacheLine);
    for (std::size_t j = p; j < p + line; ++j) {
      for (std::size_t k = 0; k < K; ++k) acc[k] += static_cast<double>(first[k * rows + j]);
    }
  }
  for (; p < np; ++p) {
    for (std::size_t k = 0; k < K; ++k) acc[k] += static_cast<double>(first[k * rows + p]);
  }
  for (std::size_t k = 0; k < K; ++k) out[k] = acc[k];
}

#if VELMOR_IMAGING_SSE2
// Eight columns of 8- or 16-bit integers, for kSumAlongP. The scalar form is
// bound by its integer-to-double conversions, one per element; here the
// columns are read eight elements at a time, transposed in registers so that
// one vector holds the same p of all eight columns, and converted and added
// two columns per instruction. Lane j of accumulator a[j / 2] belongs to
// column j alone and receives p in increasing order, as in the scalar form.

// Elements p .. p + 7 of one column as eight 16-bit lanes (exact widening).
template <typename T>
inline __m128i load_8(const T* c) {
  if constexpr (sizeof(T) == 2) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  } else {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    if constexpr (std::is_signed_v<T>) return _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
    return _mm_unpacklo_epi8(b, _mm_setzero_si128());
  }
}

// Adds one p of the eight columns (16-bit lanes 0 to 7) into the accumulators.
template <typename T>
inline void add_8(__m128i v, __m128d a[4]) {
  __m128i lo, hi;
  if constexpr (std::is_signed_v<T>) {
    lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
  } else {
    lo = _mm_unpacklo_epi16(v, _mm_setzero_si128());
    hi = _mm_unpackhi_epi16(v, _mm_setzero_si128());
  }
  a[0] = _mm_add_pd(a[0], _mm_cvtepi32_pd(lo));
  a[1] = _mm_add_pd(a[1], _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE)));
  a[2] = _mm_add_pd(a[2], _mm_cvtepi32_pd(hi));
  a[3] = _mm_add_pd(a[3], _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE)));
}

template <typename T>
void sum_8_small_int_columns(const T* first, std::size_t rows, std::size_t np, double* out) {
  __m128d a[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
  std::size_t p = 0;
  for (; p + 8 <= np; p += 8) {
    __m128i r[8];
    for (std::size_t k = 0; k < 8; ++k) r[k] = load_8(first + k * rows + p);
    // r[k] lane i is (p + i, column k); after the three steps, lane k of
    // v(i) is (p + i, column k).
    __m128i t[8], u[8];
    for (std::size_t k = 0; k < 4; ++k) {
      t[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
      t[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    for (std::size_t h = 0; h < 2; ++h) {
      for (std::size_t k = 0; k < 2; ++k) {
        u[4 * h + 2 * k] = _mm_unpacklo_epi32(t[4 * h + k], t[4 * h + k + 2]);
        u[4 * h + 2 * k + 1] = _mm_unpackhi_epi32(t[4 * h + k], t[4 * h + k + 2]);
      }
    }
    // u[0..3]: columns 0-3 at p + 0-1, 2-3, 4-5, 6-7; u[4..7]: columns 4-7.
    for (std::size_t i = 0; i < 4; ++i) {
      add_8<T>(_mm_unpacklo_epi64(u[i], u[i + 4]), a);
      add_8<T>(_mm_unpackhi_epi64(u[i], u[i + 4]), a);
    }
  }
  double acc[8];
  for (std::size_t j = 0; j < 4; ++j) _mm_storeu_pd(acc + 2 * j, a[j]);
  for (; p < np; ++p) {
    for (std::size_t k = 0; k < 8; ++k) acc[k] += static_cast<double>(first[k * rows + p]);
  }
  for (std::size_t k = 0; k < 8; ++k) out[k] = acc[k];
}
#endif  // VELMOR_IMAGING_SSE2

template <typename T>
void sum_along_p(const T* image, std::size_t rows, const ProjectionRegion& r, double* out) {
  const std::size_t np = r.p1 - r.p0 + 1;
  const std::size_t nq = r.q1 - r.q0 + 1;
  const T* col = image + r.q0 * rows + r.p0;
  std::size_t q = 0;
#if VELMOR_IMAGING_SSE2
  if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
    for (; q + 8 <= nq; q += 8) sum_8_small_int_columns(col + q * rows, rows, np, out + q);
  }
#endif
  for (; q + 8 <= nq; q += 8) sum_columns<T, 8>(col + q * rows, rows, np, out + q);
  if (q + 4 <= nq) {
    sum_columns<T, 4>(col + q * rows, rows, np, out + q);
    q += 4;
  }
  if (q + 2 <= nq) {
    sum_columns<T, 2>(col + q * rows, rows, np, out + q);
    q += 2;
  }
  if (q < nq) sum_columns<T, 1>(col + q * rows, rows, np, out + q);
}

}  // namespace

template <typename T>
void compute_image_projection(const T* image, std::size_t rows, const ProjectionRegion& region,
                              ProjectionMode mode, double* out) {
  if (mode == kSumAlongQ) {
    sum_along_q(image, rows, region, out);
  } else {
    sum_along_p(image, rows, region, out);
  }
}

template void compute_image_projection<float>(const float*, std::size_t,
                                              const ProjectionRegion&, ProjectionMode, double*);
template void compute_image_projection<double>(const double*, std::size_t,
                                               const ProjectionRegion&, ProjectionMode, double*);
template void compute_image_projection<std::int8_t>(const std::int8_t*, std::size_t,
                                                    const ProjectionRegion&, ProjectionMode,
                                                    double*);
template void compute_image_projection<std::uint8_t>(const std::uint8_t*, std::size_t,
                                                     const ProjectionRegion&, ProjectionMode,
                                                     double*);
template void compute_image_projection<std::int16_t>(const std::int16_t*, std::size_t,
                                                     const ProjectionRegion&, ProjectionMode,
                                                     double*);
template void compute_image_projection<std::uint16_t>(const std::uint16_t*, std::size_t,
                                                      const ProjectionRegion&, ProjectionMode,
                                                      double*);
template void compute_image_projection<std::int32_t>(const std::int32_t*, std::size_t,
                                                     const ProjectionRegion&, ProjectionMode,
                                                     double*);
template void compute_image_projection<std::uint32_t>(const std::uint32_t*, std::size_t,
                                                      const ProjectionRegion&, ProjectionMode,
                                                      double*);

namespace {

typedef void (*Projector)(const void* image, std::size_t rows, const ProjectionRegion& region,
                          ProjectionMode mode, double* out);

template <typename T>
void project_as(const void* image, std::size_t rows, const ProjectionRegion& region,
                ProjectionMode mode, double* out) {
  compute_image_projection(static_cast<const T*>(image), rows, region, mode, out);
}

// The accepted element types: the only place where a type code meets an
// element type.
struct ElementType {
  int code;
  Projector project;
};
const ElementType kElementTypes[] = {
    {NT_FP32, &project_as<float>},
    {NT_FP64, &project_as<double>},
    {NT_I8, &project_as<std::int8_t>},
    {NT_I8 | NT_UNSIGNED, &project_as<std::uint8_t>},
    {NT_I16, &project_as<std::int16_t>},
    {NT_I16 | NT_UNSIGNED, &project_as<std::uint16_t>},
    {NT_I32, &project_as<std::int32_t>},
    {NT_I32 | NT_UNSIGNED, &project_as<std::uint32_t>},
};

const ElementType* element_type(int igor_type) {
  for (const ElementType& e : kElementTypes) {
    if (e.code == igor_type) return &e;
  }
  return nullptr;
}

}  // namespace

bool is_projectable_type(int igor_type) { return element_type(igor_type) != nullptr; }

void project_image(int igor_type, const void* image, std::size_t rows,
                   const ProjectionRegion& region, ProjectionMode mode, double* out) {
  element_type(igor_type)->project(image, rows, region, mode, out);
}

}  // namespace imaging
