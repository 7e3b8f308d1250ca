#include "xop/param_block.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Handle fake(int i) { return reinterpret_cast<Handle>(static_cast<std::intptr_t>(0x1000 + i)); }

// Handles and doubles are dealt to the parameters of their kind in Igor
// order, at the offsets of the host's layout; the result field follows.
TEST(ParamBlock, FieldsLandAtTheLayoutOffsets) {
  using xop::FunctionIndex;
  const struct {
    FunctionIndex index;
    std::vector<Handle> handles;
    std::vector<double> doubles;
  } cases[] = {
      {FunctionIndex::kGetDevBlackBox, {fake(1), fake(2)}, {5}},                // S, S, D -> D
      {FunctionIndex::kSetAttrMonitorPeriod, {fake(1), fake(2)}, {3, 4}},       // S, S, D, D -> D
      {FunctionIndex::kComputeImageProj, {fake(1), fake(2)}, {1, 2, 3, 4, 5}},  // W, W, D x5 -> D
      {FunctionIndex::kGetDevStatus, {fake(9)}, {}},                            // S -> S
      {FunctionIndex::kGetErrorStack, {}, {}},                                  // no parameters
  };
  for (const auto& c : cases) {
    const xop::XopFunction& f = xop::xop_function(c.index);
    const xop::BlockLayout layout = xop::block_layout(f);
    const std::vector<char> block = xop::make_block(c.index, c.handles, c.doubles, 42);
    ASSERT_EQ(block.size(), layout.size) << xop::index_of(c.index);
    std::size_t h = 0, d = 0;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i] == xop::kTypeDouble) {
        EXPECT_EQ(xop::read_double(block.data(), layout.param_offsets[i]), c.doubles[d++])
            << xop::index_of(c.index);
      } else {
        EXPECT_EQ(xop::read_handle(block.data(), layout.param_offsets[i]), c.handles[h++])
            << xop::index_of(c.index);
      }
    }
    if (f.return_type == xop::kTypeDouble) {
      EXPECT_EQ(xop::read_double(block.data(), layout.result_offset), 42) << xop::index_of(c.index);
    } else {
      EXPECT_EQ(xop::read_handle(block.data(), layout.result_offset), nullptr)
          << xop::index_of(c.index);
    }
  }
}

TEST(ParamBlock, WritesAreReadBackUnaligned) {
  std::vector<char> block(3 + sizeof(double) + sizeof(Handle), 0);
  xop::write_double(block.data(), 3, -2.5);
  xop::write_handle(block.data(), 3 + sizeof(double), fake(4));
  EXPECT_EQ(xop::read_double(block.data(), 3), -2.5);
  EXPECT_EQ(xop::read_handle(block.data(), 3 + sizeof(double)), fake(4));
}

}  // namespace
