#include "imaging/image_projection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VELMOR_IMAGING_SSE2 1
#include <emmintrin.h>
#else
#define VELMOR_IMAGING_SSE2 0
#endif

#include "host/igor_host.h"
#include "xop/xdk_utils.h"
#include "xop/xop_resources.h"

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

}  // namespace imaging

namespace {

using imaging::ProjectionMode;
using imaging::ProjectionRegion;

constexpr int kFunctionIndex = 20;  // tango_compute_image_proj in the XOPF table
// Parameters in Igor order.
enum Param { kSrc = 0, kDest, kMode, kP0, kQ0, kP1, kQ1 };

const char kReason[] = "XFUNC::compute_image_projection failed";
const char kOrigin[] = "XFUNC::compute_image_projection";

const xop::BlockLayout& layout() {
  static const xop::BlockLayout l = xop::block_layout(xop::xopf_table()[kFunctionIndex]);
  return l;
}

template <typename V>
V read_field(const void* params, Param which) {
  V v;
  std::memcpy(&v, static_cast<const char*>(params) + layout().param_offsets[which], sizeof v);
  return v;
}

void set_result(void* params, double value) {
  std::memcpy(static_cast<char*>(params) + layout().result_offset, &value, sizeof value);
}

// Records the failure as the only error, sets the result to -1 and answers
// what the entry point returns to Igor for it.
int fail(void* params, const char* desc, int to_igor = 0) {
  XDK_Utils::instance()->set_error(kReason, desc, kOrigin);
  set_result(params, -1);
  return to_igor;
}

// Truncation toward zero into 32 bits; NaN gives 0 and values beyond the
// range give its nearest limit.
std::int32_t truncate_to_int32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

typedef void (*Projector)(const void* image, std::size_t rows, const ProjectionRegion& region,
                          ProjectionMode mode, double* out);

template <typename T>
void project_as(const void* image, std::size_t rows, const ProjectionRegion& region,
                ProjectionMode mode, double* out) {
  imaging::compute_image_projection(static_cast<const T*>(image), rows, region, mode, out);
}

// The accepted source element types: the only place where a type code meets
// an element type.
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

// Equal ends select the whole axis and make the region degenerate; otherwise
// the ends are ordered.
void normalise(std::uint32_t& lo, std::uint32_t& hi, CountInt size, bool& degenerate) {
  if (lo == hi) {
    lo = 0;
    hi = static_cast<std::uint32_t>(size - 1);
    degenerate = true;
  } else if (lo > hi) {
    std::swap(lo, hi);
  }
}

}  // namespace

int xfunc_compute_image_proj(void* params) {
  if (params == nullptr) return xop::kIgorInternalError;

  waveHndl src = read_field<waveHndl>(params, kSrc);
  waveHndl dest = read_field<waveHndl>(params, kDest);
  if (src == nullptr || dest == nullptr) return fail(params, "internal error (null wavehandle)");

  const int type = WaveType(src);
  const ElementType* element = nullptr;
  for (const ElementType& e : kElementTypes) {
    if (e.code == type) element = &e;
  }
  if (element == nullptr) return fail(params, "unexpected/unsupported data type for src wave", -1);

  int rank = 0;
  CountInt sizes[MAX_DIMENSIONS + 1] = {};
  if (MDGetWaveDimensions(src, &rank, sizes) != 0) {
    return fail(params, "internal error (MDGetWaveDimensions failed)");
  }
  if (rank != 2) return fail(params, "source wave must be an image (i.e. a 2D wave)");
  const CountInt rows = sizes[0];
  const CountInt columns = sizes[1];

  // The mode, truncated, must name one of the two projections.
  const double mode_value = read_field<double>(params, kMode);
  if (!(mode_value >= 0 && mode_value < 2)) {
    const std::string desc = "invalid mode " + XDK_Utils::number_text(mode_value) +
                             " (0 or 1 expected)";
    return fail(params, desc.c_str());
  }
  const std::int32_t mode = truncate_to_int32(mode_value);
  // Corners are unsigned 32-bit values: a negative coordinate is a large one.
  std::uint32_t p0 = static_cast<std::uint32_t>(truncate_to_int32(read_field<double>(params, kP0)));
  std::uint32_t q0 = static_cast<std::uint32_t>(truncate_to_int32(read_field<double>(params, kQ0)));
  std::uint32_t p1 = static_cast<std::uint32_t>(truncate_to_int32(read_field<double>(params, kP1)));
  std::uint32_t q1 = static_cast<std::uint32_t>(truncate_to_int32(read_field<double>(params, kQ1)));

  // dest is reshaped before src is read, so the two must differ.
  if (src == dest) return fail(params, "source and destination must be different waves");
  // Both corners, as given, must lie inside the image, including when equal
  // ends are about to stand for the whole axis: a coordinate outside the
  // image is the caller's mistake whatever it selects.
  const auto inside = [](std::uint32_t v, CountInt size) {
    return static_cast<std::uint64_t>(v) < static_cast<std::uint64_t>(size);
  };
  if (!inside(p0, rows) || !inside(p1, rows) || !inside(q0, columns) || !inside(q1, columns)) {
    return fail(params, "region outside of the source image");
  }

  bool degenerate = false;
  normalise(p0, p1, rows, degenerate);
  normalise(q0, q1, columns, degenerate);

  std::size_t length = 0;
  if (mode == imaging::kSumAlongQ) length = std::size_t{p1} - p0 + 1;
  if (mode == imaging::kSumAlongP) length = std::size_t{q1} - q0 + 1;

  CountInt dest_sizes[MAX_DIMENSIONS + 1] = {};
  dest_sizes[0] = static_cast<CountInt>(length);
  if (MDChangeWave(dest, NT_FP64, dest_sizes) != 0) {
    return fail(params, "internal error (MDChangeWave failed)");
  }

  BCInt src_offset = 0;
  BCInt dest_offset = 0;
  if (MDAccessNumericWaveData(src, 0, &src_offset) != 0 ||
      MDAccessNumericWaveData(dest, 0, &dest_offset) != 0) {
    return fail(params, "internal error (MDAccessNumericWaveData failed)");
  }
  const void* image = reinterpret_cast<const char*>(*src) + src_offset;
  double* out = reinterpret_cast<double*>(reinterpret_cast<char*>(*dest) + dest_offset);

  if (length > 0) {
    if (degenerate) {
      std::fill(out, out + length, 0.0);
    } else {
      const ProjectionRegion region{p0, p1, q0, q1};
      element->project(image, static_cast<std::size_t>(rows), region,
                       static_cast<ProjectionMode>(mode), out);
    }
  }

  WaveHandleModified(dest);
  set_result(params, 0);
  return 0;
}
