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

// Refuses a number outside what its parameter means, before the operation
// changes anything: pushes reason "invalid argument", desc function
// ": invalid " parameter " " the value " (" expected ")", origin "XFUNC::"
// function, and answers a failed result.
CallResult refuse_number(const char* function, const char* parameter, double value,
                         const char* expected);

// A double parameter truncated toward zero to a 32-bit integer. NaN gives 0;
// values beyond the range (infinities included) give the nearest limit.
std::int32_t truncate_to_int32(double value);

// Reads and writes fields of a parameter block at the given byte offsets.
double read_double(const void* params, std::size_t offset);
Handle read_handle(const void* params, std::size_t offset);
void write_double(void* params, std::size_t offset, double value);
void write_handle(void* params, std::size_t offset, Handle value);

// A parameter block of table function `index` laid out as the host lays it:
// each string or wave parameter takes the next of `handles`, each double
// the next of `doubles`, both in Igor order; a numeric result field starts
// at `result`. The handles pass to whoever runs the block.
std::vector<char> make_block(int index, const std::vector<Handle>& handles,
                             const std::vector<double>& doubles, double result = 0);

}  // namespace xfunc

#endif  // VELMOR_XFUNC_FUNCTION_FRAME_H_
