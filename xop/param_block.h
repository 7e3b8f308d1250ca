// Parameter blocks, as the host hands them to an external function: the
// fields are read and written at the offsets of xop::block_layout, and
// make_block builds a whole block for a caller that plays the host
// (velmor-host, the tests, the benchmarks).
#ifndef VELMOR_XOP_PARAM_BLOCK_H_
#define VELMOR_XOP_PARAM_BLOCK_H_

#include <cstddef>
#include <vector>

#include "host/igor_host.h"
#include "xop/xop_resources.h"

namespace xop {

// One field of a parameter block at a byte offset. Blocks are not aligned:
// fields are copied, never dereferenced in place.
double read_double(const void* block, std::size_t offset);
Handle read_handle(const void* block, std::size_t offset);
void write_double(void* block, std::size_t offset, double value);
void write_handle(void* block, std::size_t offset, Handle value);

// A parameter block of function f laid out as the host lays it: each string
// or wave parameter takes the next of `handles` (a wave handle cast to
// Handle), each double the next of `doubles`, both in Igor order; a numeric
// result field starts at `result`, a string result field is null. The
// handles pass to whoever runs the block.
std::vector<char> make_block(const XopFunction& f, const std::vector<Handle>& handles,
                             const std::vector<double>& doubles, double result = 0);
// The same for the table function f.
std::vector<char> make_block(FunctionIndex f, const std::vector<Handle>& handles,
                             const std::vector<double>& doubles, double result = 0);

}  // namespace xop

#endif  // VELMOR_XOP_PARAM_BLOCK_H_
