// The module's description of itself to the host: the XOPI, XOPF and STR#
// resources (ID 1100). On Windows they are compiled from xop/velmor.rc; this
// table is the same content for the code, and a unit test keeps both in step.
// Igor (and velmor-host) learn from XOPF which external functions exist, their
// parameter kinds, and therefore the layout of each parameter block.
#ifndef VELMOR_XOP_XOP_RESOURCES_H_
#define VELMOR_XOP_XOP_RESOURCES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace xop {

constexpr int kResourceId = 1100;
constexpr int kXopProtocolVersion = 4;  // first entry of XOPI

// XOPF type codes.
constexpr int kFunctionCategory = 0x2000;
constexpr int kTypeDouble = 4;
constexpr int kTypeString = 0x2000;  // a text handle
constexpr int kTypeWave = 0x4000;    // a wave handle

struct XopFunction {
  const char* name;
  int return_type;           // kTypeDouble or kTypeString
  std::vector<int> params;   // Igor order (first parameter first)
};

// The 22 external functions, in XOPF order: the index is the one answered to
// host message 15.
const std::vector<XopFunction>& xopf_table();
constexpr int kFunctionCount = 22;

// STR# 1100: message i (from 1) is the text of host error code 10000 + i.
const std::vector<std::string>& str_table();
// The STR# text of a module error code 10001..10009, or nullptr.
const char* module_error_text(int code);

constexpr int kIgorInternalError = 10001;
constexpr int kResourceNotFound = 10002;
constexpr int kOutOfMemory = 10003;
constexpr int kXopInternalError = 10004;

// Layout of a parameter block as the host builds it: the parameters in
// reverse order (last parameter at offset 0), string and wave handles taking
// handle_size bytes, doubles 8, no padding, then the result (8 bytes for a
// double, handle_size for a string).
struct BlockLayout {
  std::vector<std::size_t> param_offsets;  // Igor order: param_offsets[0] is the first parameter
  std::size_t result_offset = 0;
  std::size_t size = 0;                    // bytes up to the end of the result
};
BlockLayout block_layout(const XopFunction& f, std::size_t handle_size = sizeof(void*));

}  // namespace xop

#endif  // VELMOR_XOP_XOP_RESOURCES_H_
