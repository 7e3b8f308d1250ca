// Igor's numeric type codes: validity, element sizes and the element-wise
// conversion behind ConvertData2, MDChangeWave and igor_model::set_values.
#ifndef VELMOR_HOST_NUMERIC_TYPES_H_
#define VELMOR_HOST_NUMERIC_TYPES_H_

#include "host/igor_host.h"

namespace igor_model {
namespace detail {

// A numeric type code of Igor: NT_FP32, NT_FP64, NT_I8, NT_I16, NT_I32, the
// integer ones optionally with NT_UNSIGNED, any of them optionally with
// NT_CMPLX.
bool is_numeric_type(int type);
// A numeric type code or TEXT_WAVE_TYPE.
bool is_wave_type(int type);
// Bytes of one element (both parts of a complex one). REQUIRES: is_numeric_type.
int element_bytes(int type);

// Element i of an array of that type as a real and an imaginary part (0 for
// a real type). Every value of every type is exact as a double.
// REQUIRES: is_numeric_type.
void load_element(const void* base, CountInt i, int type, double* re, double* im);
// Stores element i; an imaginary part is dropped by a real type. Integer
// targets truncate toward zero, give 0 for NaN and saturate at their limits;
// NT_FP32 rounds to nearest, overflowing to an infinity as IEEE arithmetic
// does. REQUIRES: is_numeric_type.
void store_element(void* base, CountInt i, int type, double re, double im);

// ConvertData2: n elements from src (type src_type) to dest (type dest_type).
// The two ranges may overlap. BAD_NUMTYPE for a code that is not numeric,
// BAD_DIMENSIONS for a negative n.
int convert_data(const void* src, void* dest, CountInt n, int src_type, int dest_type);

}  // namespace detail
}  // namespace igor_model

#endif  // VELMOR_HOST_NUMERIC_TYPES_H_
