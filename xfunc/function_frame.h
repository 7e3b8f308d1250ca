// The frame every external function's entry point follows: the parameter
// block is read with the layout the host uses, the error state is reset, the
// string parameters are converted (and their handles disposed of), the
// argument checks run, the operation is called, its value becomes the
// result, and a failed operation gets the entry point's own record on top of
// the ones it left.
//
// Each function is described by one FrameSpec row; the entry points of the
// function table are all this one frame driven by their rows.
#ifndef VELMOR_XFUNC_FUNCTION_FRAME_H_
#define VELMOR_XFUNC_FUNCTION_FRAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/igor_host.h"

namespace xfunc {

// The converted arguments of one call, each kind in Igor order.
struct CallArgs {
  std::vector<std::string> strings;
  std::vector<double> doubles;
  std::vector<waveHndl> waves;
};

struct ErrorText {
  const char* reason;
  const char* desc;
  const char* origin;
};

// What an operation answers: the numeric result, or for a string function
// the text (null when it failed). failed decides whether the entry point adds
// its own record.
struct CallResult {
  double value = -1;
  bool failed = true;
  Handle text = nullptr;
  // Non-zero: the code returned to Igor instead of 0 (Igor then reports an
  // error and stops the calling procedure).
  int igor_code = 0;
  // Whether the frame writes the result field.
  bool set_result = true;
};

struct FrameSpec {
  // Recorded with set_error when a string parameter's handle is null.
  ErrorText conversion;
  // A string parameter (index into CallArgs::strings) that must not be empty,
  // or -1; its failure is recorded with set_error.
  int nonempty_string;
  ErrorText empty;
  // Added with push_error when the operation fails; the description is built
  // from the arguments.
  const char* failure_reason;
  const char* failure_origin;
  std::string (*failure_desc)(const CallArgs& args);
  // The operation. REQUIRES: the arguments are converted and checked.
  CallResult (*operation)(const CallArgs& args);
  // When set, a failed string conversion is reported like a failed
  // operation (push_error with the failure texts, the arguments not
  // converted being empty) instead of with the conversion texts.
  bool conversion_as_failure = false;
};

// Runs the frame for the function of table index `index` on the host's
// parameter block. Returns the code for Igor: 10001 for a null block, else 0
// or the operation's igor_code.
int run_frame(int index, void* params, const FrameSpec& spec);

// A double parameter truncated toward zero to a 32-bit integer. NaN gives 0;
// values beyond the range (infinities included) give the nearest limit.
std::int32_t truncate_to_int32(double value);

}  // namespace xfunc

#endif  // VELMOR_XFUNC_FUNCTION_FRAME_H_
