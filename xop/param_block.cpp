/*
 * Fills and reads parameter blocks as raw bytes. make_block sizes the buffer from block_layout,
 * and the write functions then place each argument at its offset. Offsets are not checked, so they
 * must come from the layout of the function the block was built for.
 */
#include "xop/param_block.h"

#include <cstring>

namespace xop {

double read_double(const void* block, std::size_t offset) {
  double v = 0;
  std::memcpy(&v, static_cast<const char*>(block) + offset, sizeof v);
  return v;
}

Handle read_handle(const void* block, std::size_t offset) {
  Handle h = nullptr;
  std::memcpy(&h, static_cast<const char*>(block) + offset, sizeof h);
  return h;
}

void write_double(void* block, std::size_t offset, double value) {
  std::memcpy(static_cast<char*>(block) + offset, &value, sizeof value);
}

void write_handle(void* block, std::size_t offset, Handle value) {
  std::memcpy(static_cast<char*>(block) + offset, &value, sizeof value);
}

std::vector<char> make_block(const XopFunction& f, const std::vector<Handle>& handles,
                             const std::vector<double>& doubles, double result) {
  const BlockLayout layout = block_layout(f);
  std::vector<char> block(layout.size, 0);
  std::size_t h = 0, d = 0;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (f.params[i] == kTypeDouble) {
      // at() throws std::out_of_range when too few values are given; surplus ones are ignored. For
      // S, S, D the handles fill parameters 0 and 1, the double parameter 2.
      write_double(block.data(), layout.param_offsets[i], doubles.at(d++));
    } else {
      write_handle(block.data(), layout.param_offsets[i], handles.at(h++));
    }
  }
  if (f.return_type == kTypeDouble) write_double(block.data(), layout.result_offset, result);
  return block;
}

std::vector<char> make_block(FunctionIndex f, const std::vector<Handle>& handles,
                             const std::vector<double>& doubles, double result) {
  return make_block(xop_function(f), handles, doubles, result);
}

}  // namespace xop
