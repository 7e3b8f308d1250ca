/*
 * Answers questions about type codes from switch tables: the Igor number type for a TANGO code,
 * the bytes of one element, and the nearest value an integer target can hold. The functions keep
 * no state and call neither library, so they may run in any order. A code without a label falls to
 * the default, which gives kNone from the type lookups, 0 from element_size and the unchanged
 * value from clamp_for.
 */
#include "codec/type_map.h"

#include <tango.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "host/igor_host.h"

namespace {

// The limits are compared as doubles, which hold the bounds of the 8, 16 and 32-bit types used
// below exactly; the maximum of a 64-bit T would round up to one beyond its range. For int16_t,
// 40000 gives 32767 and 3.9 comes back as 3.9.
template <typename T>
double clamp_to(double value) {
  // Both comparisons below are false for NaN, so without this test it would pass on to an integer
  // conversion.
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

}  // namespace

int TypeMap::command_wave_type(int tango_type) {
  switch (tango_type) {
    case Tango::DEVVAR_CHARARRAY:
      return NT_I8 | NT_UNSIGNED;
    case Tango::DEVVAR_SHORTARRAY:
      return NT_I16;
    case Tango::DEVVAR_LONGARRAY:
      return NT_I32;
    case Tango::DEVVAR_FLOATARRAY:
      return NT_FP32;
    case Tango::DEVVAR_DOUBLEARRAY:
      return NT_FP64;
    case Tango::DEVVAR_USHORTARRAY:
      return NT_I16 | NT_UNSIGNED;
    case Tango::DEVVAR_ULONGARRAY:
      return NT_I32 | NT_UNSIGNED;
    case Tango::DEVVAR_STRINGARRAY:
      return TEXT_WAVE_TYPE;
    case Tango::DEVVAR_LONGSTRINGARRAY:
      return NT_I32;
    case Tango::DEVVAR_DOUBLESTRINGARRAY:
      return NT_FP64;
    default:
      return kNone;
  }
}

int TypeMap::attribute_wave_type(int data_type) {
  switch (data_type) {
    case Tango::DEV_BOOLEAN:
      return NT_I8;
    case Tango::DEV_SHORT:
      return NT_I16;
    case Tango::DEV_LONG:
      return NT_I32;
    case Tango::DEV_FLOAT:
      return NT_FP32;
    case Tango::DEV_DOUBLE:
      return NT_FP64;
    case Tango::DEV_USHORT:
      return NT_I16 | NT_UNSIGNED;
    case Tango::DEV_ULONG:
      return NT_I32 | NT_UNSIGNED;
    case Tango::DEV_STRING:
      return TEXT_WAVE_TYPE;
    case Tango::DEV_UCHAR:
      return NT_I8 | NT_UNSIGNED;
    default:
      return kNone;
  }
}

int TypeMap::scalar_source_wave_type(int data_type) {
  // A data type added to attribute_wave_type is accepted here too, without a label of its own.
  if (data_type == Tango::DEV_BOOLEAN) return NT_I8 | NT_UNSIGNED;
  return attribute_wave_type(data_type);
}

int TypeMap::scalar_number_type(int tango_type) {
  switch (tango_type) {
    case Tango::DEV_SHORT:
      return NT_I16;
    case Tango::DEV_LONG:
      return NT_I32;
    case Tango::DEV_FLOAT:
      return NT_FP32;
    case Tango::DEV_DOUBLE:
      return NT_FP64;
    case Tango::DEV_USHORT:
      return NT_I16 | NT_UNSIGNED;
    case Tango::DEV_ULONG:
      return NT_I32 | NT_UNSIGNED;
    case Tango::DEV_UCHAR:
      return NT_I8 | NT_UNSIGNED;
    default:
      return kNone;
  }
}

std::size_t TypeMap::element_size(int number_type) {
  switch (number_type) {
    case NT_I8:
    case NT_I8 | NT_UNSIGNED:
      return 1;
    case NT_I16:
    case NT_I16 | NT_UNSIGNED:
      return 2;
    case NT_I32:
    case NT_I32 | NT_UNSIGNED:
    case NT_FP32:
      return 4;
    case NT_FP64:
      return 8;
    default:
      // A complex code such as NT_FP64 | NT_CMPLX matches no label, so it gives 0, not the size of
      // its real half.
      return 0;
  }
}

double TypeMap::clamp_for(int number_type, double value) {
  switch (number_type) {
    case NT_I8:
      return clamp_to<std::int8_t>(value);
    case NT_I16:
      return clamp_to<std::int16_t>(value);
    case NT_I32:
      return clamp_to<std::int32_t>(value);
    case NT_I8 | NT_UNSIGNED:
      return clamp_to<std::uint8_t>(value);
    case NT_I16 | NT_UNSIGNED:
      return clamp_to<std::uint16_t>(value);
    case NT_I32 | NT_UNSIGNED:
      return clamp_to<std::uint32_t>(value);
    default:
      return value;
  }
}
