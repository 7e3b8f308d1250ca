/*
 * Loads, stores and converts the numeric elements of waves, chosen by type code at run time. Each
 * value passes through a Part, which keeps it as a double or as a signed or unsigned 64-bit
 * integer; load_part fills it from the source type and store_part fits it to the destination type.
 * Integers out of range are clamped to the nearest limit. convert_data checks its arguments and
 * converts whole arrays, while load_element and store_element handle one element as doubles.
 * Complex elements are two neighbouring parts, so their part index is twice the element index.
 * Nothing is kept between calls.
 */
#include "host/numeric_types.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace igor_model {
namespace detail {
namespace {

// The real type of a code, with the complex bit cleared.
int real_type(int type) { return type & ~NT_CMPLX; }

// The index counts values of T, not bytes. Copying with memcpy means base need not be aligned for
// T.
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

// One element part as loaded. Integers keep their exact value, so that a
// 64-bit integer goes to another integer type without passing through a
// double.
struct Part {
  // Tells which of f, s and u holds the value; the other two keep their 0 and must not be read.
  enum class Kind { kFloat, kSigned, kUnsigned };
  Kind kind = Kind::kFloat;
  double f = 0;
  std::int64_t s = 0;
  std::uint64_t u = 0;

  double as_double() const {
    switch (kind) {
      case Kind::kSigned: return static_cast<double>(s);
      case Kind::kUnsigned: return static_cast<double>(u);
      case Kind::kFloat: break;
    }
    return f;
  }
  float as_float() const;
};

// Integer limits as doubles: exact up to 32 bits; for 64 bits the upper limit
// rounds up to 2^63 (2^64), and every integral double below it fits, so the
// comparisons below decide every case without an out-of-range cast.
template <typename T>
T from_double(double v) {
  if (std::isnan(v)) return 0;
  // Fractions are cut toward zero, so -2.7 becomes -2. For an 8-bit signed T, 300 becomes 127; for
  // an unsigned T, -5 becomes 0. NaN was dealt with above because it would fail both comparisons
  // and reach the cast.
  const double t = std::trunc(v);
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (t <= lo) return std::numeric_limits<T>::min();
  if (t >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(t);
}

template <typename T>
T from_signed(std::int64_t v) {
  // For an unsigned T the lower limit is 0, so negative values end here.
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
    return std::numeric_limits<T>::min();
  }
  // The upper limit is compared as unsigned, since that of a 64-bit unsigned T does not fit a
  // signed one. The test v > 0 keeps negative values out: -1 would turn into 2^64 - 1 and be
  // clamped to the top.
  if (v > 0 && static_cast<std::uint64_t>(v) >
                   static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

template <typename T>
T from_unsigned(std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    return std::numeric_limits<T>::max();
  }
  return static_cast<T>(v);
}

template <typename T>
T to_integer(const Part& p) {
  switch (p.kind) {
    case Part::Kind::kSigned: return from_signed<T>(p.s);
    case Part::Kind::kUnsigned: return from_unsigned<T>(p.u);
    case Part::Kind::kFloat: break;
  }
  return from_double<T>(p.f);
}

// Doubles beyond FLT_MAX are rounded by hand: a cast of an out-of-range value
// is undefined in C++. From FLT_MAX + half an ulp (2^128 - 2^103) on, round
// to nearest gives infinity.
float to_float(double v) {
  constexpr double overflow = 0x1p128 - 0x1p103;
  // Gives the default quiet NaN, whatever bits the double's NaN had.
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > FLT_MAX) return v >= overflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
  if (v < -FLT_MAX) return v <= -overflow ? -std::numeric_limits<float>::infinity() : -FLT_MAX;
  return static_cast<float>(v);
}

// An integer goes to float directly: through a double it could be rounded
// twice.
float Part::as_float() const {
  switch (kind) {
    case Kind::kSigned: return static_cast<float>(s);
    case Kind::kUnsigned: return static_cast<float>(u);
    case Kind::kFloat: break;
  }
  return to_float(f);
}

template <typename T>
Part load_as(const void* base, CountInt i) {
  const T v = read_at<T>(base, i);
  Part p;
  // Nothing is lost on the way in: a float fits a double exactly, and each integer type fits the
  // 64-bit one of its signedness.
  if constexpr (std::is_floating_point_v<T>) {
    p.f = static_cast<double>(v);
  } else if constexpr (std::is_signed_v<T>) {
    p.kind = Part::Kind::kSigned;
    p.s = v;
  } else {
    p.kind = Part::Kind::kUnsigned;
    p.u = v;
  }
  return p;
}

// Expects rtype without the complex bit, and i counted in parts. A code with no case gives a Part
// of 0.
Part load_part(const void* base, CountInt i, int rtype) {
  switch (rtype) {
    case NT_FP32: return load_as<float>(base, i);
    case NT_FP64: return load_as<double>(base, i);
    case NT_I8: return load_as<std::int8_t>(base, i);
    case NT_I16: return load_as<std::int16_t>(base, i);
    case NT_I32: return load_as<std::int32_t>(base, i);
    case NT_I64: return load_as<std::int64_t>(base, i);
    case NT_I8 | NT_UNSIGNED: return load_as<std::uint8_t>(base, i);
    case NT_I16 | NT_UNSIGNED: return load_as<std::uint16_t>(base, i);
    case NT_I32 | NT_UNSIGNED: return load_as<std::uint32_t>(base, i);
    case NT_I64 | NT_UNSIGNED: return load_as<std::uint64_t>(base, i);
  }
  return Part();
}

// Takes the same kind of type and index as load_part; a code with no case writes nothing.
void store_part(void* base, CountInt i, int rtype, const Part& p) {
  switch (rtype) {
    case NT_FP32: return write_at(base, i, p.as_float());
    case NT_FP64: return write_at(base, i, p.as_double());
    case NT_I8: return write_at(base, i, to_integer<std::int8_t>(p));
    case NT_I16: return write_at(base, i, to_integer<std::int16_t>(p));
    case NT_I32: return write_at(base, i, to_integer<std::int32_t>(p));
    case NT_I64: return write_at(base, i, to_integer<std::int64_t>(p));
    case NT_I8 | NT_UNSIGNED: return write_at(base, i, to_integer<std::uint8_t>(p));
    case NT_I16 | NT_UNSIGNED: return write_at(base, i, to_integer<std::uint16_t>(p));
    case NT_I32 | NT_UNSIGNED: return write_at(base, i, to_integer<std::uint32_t>(p));
    case NT_I64 | NT_UNSIGNED: return write_at(base, i, to_integer<std::uint64_t>(p));
  }
}

Part of_double(double v) {
  Part p;
  p.f = v;
  return p;
}

// Element i (both parts when complex) from src to dest.
void convert_element(const void* src, int src_type, void* dest, int dest_type, CountInt i) {
  const bool src_complex = (src_type & NT_CMPLX) != 0;
  const bool dest_complex = (dest_type & NT_CMPLX) != 0;
  // Complex element 3 has its parts at 6 and 7. A real source gives an imaginary part of 0, and a
  // real destination drops the imaginary part.
  const Part re = load_part(src, src_complex ? 2 * i : i, real_type(src_type));
  const Part im = src_complex ? load_part(src, 2 * i + 1, real_type(src_type)) : of_double(0);
  if (dest_complex) {
    store_part(dest, 2 * i, real_type(dest_type), re);
    store_part(dest, 2 * i + 1, real_type(dest_type), im);
  } else {
    store_part(dest, i, dest_type, re);
  }
}

}  // namespace

bool is_numeric_type(int type) {
  // The 64-bit types are matched with the complex bit still in place and are not in the second
  // switch, so complex 64-bit integers are refused. An unsigned floating-point code is refused
  // too.
  switch (type) {
    case NT_I64:
    case NT_I64 | NT_UNSIGNED:
      return true;
  }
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

bool is_int64_type(int type) { return type == NT_I64 || type == (NT_I64 | NT_UNSIGNED); }

bool host_has_type(int type, int host_version) {
  if (!is_wave_type(type)) return false;
  // The version matters to 64-bit integers alone: at 699 they are refused and at 700 accepted,
  // while other wave types pass even at version 0.
  return !is_int64_type(type) || host_version >= kFirstVersionWithI64;
}

int element_bytes(int type) {
  int bytes = 0;
  // Signedness does not change the size, so that bit is cleared as well. A complex NT_FP64 element
  // gives 16; a code with no case gives 0.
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
    case NT_I64:
      bytes = 8;
      break;
  }
  return (type & NT_CMPLX) ? 2 * bytes : bytes;
}

// Sets *im to 0 for a real type, so callers need not initialise it. 64-bit integers can be rounded
// here, as the results are doubles.
void load_element(const void* base, CountInt i, int type, double* re, double* im) {
  if (type & NT_CMPLX) {
    *re = load_part(base, 2 * i, real_type(type)).as_double();
    *im = load_part(base, 2 * i + 1, real_type(type)).as_double();
  } else {
    *re = load_part(base, i, type).as_double();
    *im = 0;
  }
}

// Stores through a double, so an integer type truncates and clamps as in from_double. For a real
// type im is ignored.
void store_element(void* base, CountInt i, int type, double re, double im) {
  if (type & NT_CMPLX) {
    store_part(base, 2 * i, real_type(type), of_double(re));
    store_part(base, 2 * i + 1, real_type(type), of_double(im));
  } else {
    store_part(base, i, type, of_double(re));
  }
}

int convert_data(const void* src, void* dest, CountInt n, int src_type, int dest_type) {
  // The types are checked before the count, so a bad type is reported even when n is 0.
  if (!is_numeric_type(src_type) || !is_numeric_type(dest_type)) return BAD_NUMTYPE;
  if (n < 0) return BAD_DIMENSIONS;
  if (n == 0) return 0;
  const std::size_t src_bytes = static_cast<std::size_t>(n) * element_bytes(src_type);
  // With equal types the bytes are moved unchanged, which keeps them exact, and memmove copes with
  // overlap.
  if (src_type == dest_type) {
    std::memmove(dest, src, src_bytes);
    return 0;
  }
  // Overlapping ranges: convert from a copy so no element is read after it
  // was overwritten.
  const auto s = reinterpret_cast<std::uintptr_t>(src);
  const auto d = reinterpret_cast<std::uintptr_t>(dest);
  const std::size_t dest_bytes = static_cast<std::size_t>(n) * element_bytes(dest_type);
  // Declared outside the block below because src may point into it until the loop has finished.
  std::vector<unsigned char> copy;
  // The ranges overlap when each starts before the other ends. With 8 source bytes at 100 and a
  // destination at 108, 108 < 108 is false, so ranges that just touch need no copy.
  if (s < d + dest_bytes && d < s + src_bytes) {
    copy.assign(static_cast<const unsigned char*>(src),
                static_cast<const unsigned char*>(src) + src_bytes);
    src = copy.data();
  }
  for (CountInt i = 0; i < n; ++i) convert_element(src, src_type, dest, dest_type, i);
  return 0;
}

}  // namespace detail
}  // namespace igor_model
