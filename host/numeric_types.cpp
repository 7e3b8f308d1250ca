#include "host/numeric_types.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace igor_model {
namespace detail {
namespace {

// The real type of a code, with the complex bit cleared.
int real_type(int type) { return type & ~NT_CMPLX; }

template <typename T>
T read_at(const void* base, CountInt i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + i * static_cast<CountInt>(sizeof(T)),
              sizeof(T));
  return v;
}

template <typename T>
void write_at(void* base, CountInt i, T v) {
  std::memcpy(static_cast<unsigned char*>(base) + i * static_cast<CountInt>(sizeof(T)), &v,
              sizeof(T));
}

// Integer targets are at most 32 bits wide, so their limits are exact doubles
// and the comparisons below decide every case without an out-of-range cast.
template <typename T>
T to_integer(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (t <= lo) return std::numeric_limits<T>::min();
  if (t >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(t);
}

// Doubles beyond FLT_MAX are rounded by hand: a cast of an out-of-range value
// is undefined in C++. From FLT_MAX + half an ulp (2^128 - 2^103) on, round
// to nearest gives infinity.
float to_float(double v) {
  constexpr double overflow = 0x1p128 - 0x1p103;
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > FLT_MAX) return v >= overflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
  if (v < -FLT_MAX) return v <= -overflow ? -std::numeric_limits<float>::infinity() : -FLT_MAX;
  return static_cast<float>(v);
}

template <typename T>
double load_part(const void* base, CountInt i) {
  return static_cast<double>(read_at<T>(base, i));
}

double load_scalar(const void* base, CountInt i, int rtype) {
  switch (rtype) {
    case NT_FP32:
      return load_part<float>(base, i);
    case NT_FP64:
      return load_part<double>(base, i);
    case NT_I8:
      return load_part<std::int8_t>(base, i);
    case NT_I16:
      return load_part<std::int16_t>(base, i);
    case NT_I32:
      return load_part<std::int32_t>(base, i);
    case NT_I8 | NT_UNSIGNED:
      return load_part<std::uint8_t>(base, i);
    case NT_I16 | NT_UNSIGNED:
      return load_part<std::uint16_t>(base, i);
    case NT_I32 | NT_UNSIGNED:
      return load_part<std::uint32_t>(base, i);
  }
  return 0;
}

void store_scalar(void* base, CountInt i, int rtype, double v) {
  switch (rtype) {
    case NT_FP32:
      write_at(base, i, to_float(v));
      return;
    case NT_FP64:
      write_at(base, i, v);
      return;
    case NT_I8:
      write_at(base, i, to_integer<std::int8_t>(v));
      return;
    case NT_I16:
      write_at(base, i, to_integer<std::int16_t>(v));
      return;
    case NT_I32:
      write_at(base, i, to_integer<std::int32_t>(v));
      return;
    case NT_I8 | NT_UNSIGNED:
      write_at(base, i, to_integer<std::uint8_t>(v));
      return;
    case NT_I16 | NT_UNSIGNED:
      write_at(base, i, to_integer<std::uint16_t>(v));
      return;
    case NT_I32 | NT_UNSIGNED:
      write_at(base, i, to_integer<std::uint32_t>(v));
      return;
  }
}

}  // namespace

bool is_numeric_type(int type) {
  switch (real_type(type)) {
    case NT_FP32:
    case NT_FP64:
    case NT_I8:
    case NT_I16:
    case NT_I32:
    case NT_I8 | NT_UNSIGNED:
    case NT_I16 | NT_UNSIGNED:
    case NT_I32 | NT_UNSIGNED:
      return true;
  }
  return false;
}

bool is_wave_type(int type) { return type == TEXT_WAVE_TYPE || is_numeric_type(type); }

int element_bytes(int type) {
  int bytes = 0;
  switch (real_type(type) & ~NT_UNSIGNED) {
    case NT_FP32:
      bytes = 4;
      break;
    case NT_FP64:
      bytes = 8;
      break;
    case NT_I8:
      bytes = 1;
      break;
    case NT_I16:
      bytes = 2;
      break;
    case NT_I32:
      bytes = 4;
      break;
  }
  return (type & NT_CMPLX) ? 2 * bytes : bytes;
}

void load_element(const void* base, CountInt i, int type, double* re, double* im) {
  if (type & NT_CMPLX) {
    *re = load_scalar(base, 2 * i, real_type(type));
    *im = load_scalar(base, 2 * i + 1, real_type(type));
  } else {
    *re = load_scalar(base, i, type);
    *im = 0;
  }
}

void store_element(void* base, CountInt i, int type, double re, double im) {
  if (type & NT_CMPLX) {
    store_scalar(base, 2 * i, real_type(type), re);
    store_scalar(base, 2 * i + 1, real_type(type), im);
  } else {
    store_scalar(base, i, type, re);
  }
}

int convert_data(const void* src, void* dest, CountInt n, int src_type, int dest_type) {
  if (!is_numeric_type(src_type) || !is_numeric_type(dest_type)) return BAD_NUMTYPE;
  if (n < 0) return BAD_DIMENSIONS;
  if (n == 0) return 0;
  const std::size_t src_bytes = static_cast<std::size_t>(n) * element_bytes(src_type);
  if (src_type == dest_type) {
    std::memmove(dest, src, src_bytes);
    return 0;
  }
  // Overlapping ranges: convert from a copy so no element is read after it
  // was overwritten.
  const auto s = reinterpret_cast<std::uintptr_t>(src);
  const auto d = reinterpret_cast<std::uintptr_t>(dest);
  const std::size_t dest_bytes = static_cast<std::size_t>(n) * element_bytes(dest_type);
  std::vector<unsigned char> copy;
  if (s < d + dest_bytes && d < s + src_bytes) {
    copy.assign(static_cast<const unsigned char*>(src),
                static_cast<const unsigned char*>(src) + src_bytes);
    src = copy.data();
  }
  for (CountInt i = 0; i < n; ++i) {
    double re, im;
    load_element(src, i, src_type, &re, &im);
    store_element(dest, i, dest_type, re, im);
  }
  return 0;
}

}  // namespace detail
}  // namespace igor_model
