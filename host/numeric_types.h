// Igor's numeric type codes: validity, element sizes and the element-wise
// conversion behind ConvertData2, MDChangeWave and igor_model::set_values.
#ifndef VELMOR_HOST_NUMERIC_TYPES_H_
#define VELMOR_HOST_NUMERIC_TYPES_H_

#include "host/igor_host.h"
#include "host/igor_model.h"

namespace igor_model {
namespace detail {

// A numeric type code the model knows: NT_FP32, NT_FP64, NT_I8, NT_I16,
// NT_I32, the integer ones optionally with NT_UNSIGNED, any of these
// optionally with NT_CMPLX; and NT_I64, optionally with NT_UNSIGNED (Igor has
// no complex 64-bit integer waves). Whether a host of a given version has the
// type is host_has_type's answer.
bool is_numeric_type(int type);
// A numeric type code or TEXT_WAVE_TYPE.
bool is_wave_type(int type);
// A wave type code that exists in Igor of that version: the 64-bit integer
// types from kFirstVersionWithI64 on, every other one always.
bool host_has_type(int type, int host_version);
// NT_I64 or NT_I64 | NT_UNSIGNED.
bool is_int64_type(int type);
// Bytes of one element (both parts of a complex one). REQUIRES: is_numeric_type.
int element_bytes(int type);

// Element i of an array of that type as a real and an imaginary part (0 for
// a real type). Every value is exact as a double except 64-bit integers of
// magnitude above 2^53, which give the nearest double.
// REQUIRES: is_numeric_type.
void load_element(const void* base, CountInt i, int type, double* re, double* im);
// Stores element i; an imaginary part is dropped by a real type. Integer
// targets truncate toward zero, give 0 for NaN and saturate at their limits;
// NT_FP32 rounds to nearest, overflowing to an infinity as IEEE arithmetic
// does. REQUIRES: is_numeric_type.
void store_element(void* base, CountInt i, int type, double re, double im);

// ConvertData2: n elements from src (type src_type) to dest (type dest_type).
// Integer to integer is exact where the value fits and saturates where it
// does not, 64-bit values included; integer to floating rounds to nearest.
// The two ranges may overlap. BAD_NUMTYPE for a code that is not numeric,
// BAD_DIMENSIONS for a negative n.
int convert_data(const void* src, void* dest, CountInt n, int src_type, int dest_type);

}  // namespace detail
}  // namespace igor_model

#endif  // VELMOR_HOST_NUMERIC_TYPES_H_
