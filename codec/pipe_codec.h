// PipeCodec: a TANGO pipe's blob and an Igor data folder, one the image of
// the other. Each data element of the blob is one object of the folder,
// named after the element:
//
//   numeric scalar (and DEV_STATE)   numeric variable
//   DEV_STRING                       string variable
//   numeric array                    wave of the array's Igor type (TypeMap's
//                                    command carrier; booleans NT_I8, states
//                                    32-bit integers)
//   DEVVAR_STRINGARRAY               text wave
//   nested blob                      sub-folder, its blob's name in the
//                                    string variable <sub-folder> + "_blob"
//                                    beside it
//
// The root blob's name goes into the string variable `dest` + "_blob" and
// the time stamp (seconds since 1904) into the numeric variable `dest` +
// "_ts", beside the folder. Objects of the folder that the blob does not
// name are left as they are.
//
// Writing goes the other way: the folder's waves, then its numeric
// variables, its string variables and its sub-folders, each kind in the
// order Igor made them (the order Igor's interface gives), become the blob's
// elements; a numeric variable travels as DEV_DOUBLE, a wave by its number
// type (NT_I8 as booleans, unsigned 8-bit as DEVVAR_CHARARRAY).
//
// Both answer 0 or -1 with the error stack set, throw nothing, and are
// stateless. Main thread only.
#ifndef VELMOR_CODEC_PIPE_CODEC_H_
#define VELMOR_CODEC_PIPE_CODEC_H_

#include <tango.h>

#include <string>

class PipeCodec {
 public:
  // Writes the blob of pipe into the folder dest (made with its missing
  // parents when missing), timestamp beside it. Every element's type and
  // name is checked before anything is written: a name Igor cannot take
  // (empty, over 31 characters with its companions, holding : ; " or ',
  // or twice in one blob) is refused with a record naming it.
  static int decode(Tango::DevicePipe& pipe, const std::string& dest, double timestamp);

  // Fills pipe's root blob from the folder src; the blob's name is the
  // string variable src + "_blob" beside the folder when there is one, else
  // the folder's name.
  static int encode(const std::string& src, Tango::DevicePipe& pipe);
};

#endif  // VELMOR_CODEC_PIPE_CODEC_H_
