// TypeMap: which Igor object carries each TANGO data type, with which Igor
// number type. A wave's number type always equals the TANGO element type, so
// numeric data move between a wave and a TANGO sequence as one block copy.
//
// Command argument and result types (in_type / out_type of a
// Tango::CommandInfo) and attribute data types (data_type of a
// Tango::AttributeInfo) are codes of Tango::CmdArgType. Igor number types are
// the host's codes (TEXT_WAVE_TYPE 0, NT_FP32 2, NT_FP64 4, NT_I8 8, NT_I16
// 16, NT_I32 32, NT_UNSIGNED 64 added to an integer type).
#ifndef VELMOR_CODEC_TYPE_MAP_H_
#define VELMOR_CODEC_TYPE_MAP_H_

#include <cstddef>

class TypeMap {
 public:
  // Answered where a TANGO type has no Igor wave.
  static constexpr int kNone = -1;

  // The number type of the one-dimensional wave that carries a command array
  // type (DEVVAR_CHARARRAY to DEVVAR_STRINGARRAY), or of the numeric half of
  // a pair type (DEVVAR_LONGSTRINGARRAY 32, DEVVAR_DOUBLESTRINGARRAY 4);
  // kNone for every other code.
  static int command_wave_type(int tango_type);

  // The number type of the wave that carries a spectrum or an image of an
  // attribute data type: DEV_BOOLEAN 8, DEV_SHORT 16, DEV_LONG 32, DEV_FLOAT
  // 2, DEV_DOUBLE 4, DEV_USHORT 80, DEV_ULONG 96, DEV_STRING 0 (text),
  // DEV_UCHAR 72; kNone for every other code (DEV_STATE included).
  static int attribute_wave_type(int data_type);

  // The number type of the one-dimensional wave whose first point may supply
  // a scalar attribute value to write. As attribute_wave_type, except that a
  // DEV_BOOLEAN scalar comes from an unsigned 8-bit wave (72).
  static int scalar_source_wave_type(int data_type);

  // The number type a numeric scalar of that TANGO type is converted to on
  // its way out of Igor (DEV_BOOLEAN and DEV_STRING excluded): DEV_SHORT 16,
  // DEV_LONG 32, DEV_FLOAT 2, DEV_DOUBLE 4, DEV_USHORT 80, DEV_ULONG 96,
  // DEV_UCHAR 72; kNone otherwise.
  static int scalar_number_type(int tango_type);

  // Bytes of one element of a real numeric number type; 0 for text and for
  // codes that are not such a type.
  static std::size_t element_size(int number_type);

  // Brings a double into the range of the numeric number type it is about to
  // be converted to, by the host's conversion rule for integer targets: NaN
  // becomes 0 and values beyond the range (infinities included) become its
  // nearest limit. The host's conversion then drops the fraction toward
  // zero. Values for floating targets are returned unchanged.
  static double clamp_for(int number_type, double value);
};

#endif  // VELMOR_CODEC_TYPE_MAP_H_
