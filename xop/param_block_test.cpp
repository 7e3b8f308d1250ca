#include "xop/param_block.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Handle fake(int i) { return reinterpret_cast<Handle>(static_cast<std::intptr_t>(0x1000 + i)); }

// Handles and doubles are dealt to the parameters of their kind in Igor
// order, at the offsets of the host's layout; the result field follows.
TEST(ParamBlock, FieldsLandAtTheLayoutOffsets) {
  const struct {
    int index;
    std::vector<Handle> handles;
    std::vector<double> doubles;
  } cases[] = {
      {13, {fake(1), fake(2)}, {5}},              // S, S, D -> D
      {19, {fake(1), fake(2)}, {3, 4}},           // S, S, D, D -> D
      {20, {fake(1), fake(2)}, {1, 2, 3, 4, 5}},  // W, W, D x5 -> D
      {7, {fake(9)}, {}},                         // S -> S
      {14, {}, {}},                               // no parameters
  };
  for (const auto& c : cases) {
    const xop::XopFunction& f = xop::xopf_table()[static_cast<std::size_t>(c.index)];
    const xop::BlockLayout layout = xop::block_layout(f);
    const std::vector<char> block = xop::make_block(c.index, c.handles, c.doubles, 42);
    ASSERT_EQ(block.size(), layout.size) << c.index;
    std::size_t h = 0, d = 0;
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i] == xop::kTypeDouble) {
        EXPECT_EQ(xop::read_double(block.data(), layout.param_offsets[i]), c.doubles[d++])
            << c.index;
      } else {
        EXPECT_EQ(xop::read_handle(block.data(), layout.param_offsets[i]), c.handles[h++])
            << c.index;
      }
    }
    if (f.return_type == xop::kTypeDouble) {
      EXPECT_EQ(xop::read_double(block.data(), layout.result_offset), 42) << c.index;
    } else {
      EXPECT_EQ(xop::read_handle(block.data(), layout.result_offset), nullptr) << c.index;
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
