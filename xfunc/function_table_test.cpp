#include "xfunc/function_table.h"

#include <gtest/gtest.h>

#include <set>

namespace xfunc {
namespace {

using xop::FunctionIndex;
using xop::index_of;

// Every function has exactly one row, the row of its own index, and an
// entry point of its own; nothing answers outside the table.
TEST(FunctionTable, OneRowAndOneEntryPerFunction) {
  EXPECT_EQ(frame_row_count(), xop::kFunctionCount) << "a function with two rows, or a stray row";
  std::set<XopFunctionEntry> entries;
  for (int i = 0; i < xop::kFunctionCount; ++i) {
    const FunctionIndex f = static_cast<FunctionIndex>(i);
    const FrameSpec* row = frame_row(f);
    ASSERT_NE(row, nullptr) << xop::xop_function(f).name;
    EXPECT_EQ(index_of(row->function), i) << xop::xop_function(f).name;
    EXPECT_NE(row->operation, nullptr) << xop::xop_function(f).name;
    const XopFunctionEntry entry = function_address(i);
    ASSERT_NE(entry, nullptr) << xop::xop_function(f).name;
    EXPECT_EQ(entry, function_address(f));
    entries.insert(entry);
  }
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(xop::kFunctionCount));
  for (int outside : {-1, xop::kFunctionCount, 1000}) {
    EXPECT_EQ(function_address(outside), nullptr) << outside;
  }
  EXPECT_EQ(frame_row(FunctionIndex::kCount), nullptr);
}

// Only the two functions that read or replace the stack themselves keep it.
TEST(FunctionTable, OnlyErrorStackAndProjectionKeepTheStack) {
  for (int i = 0; i < xop::kFunctionCount; ++i) {
    const FunctionIndex f = static_cast<FunctionIndex>(i);
    const bool keeps = f == FunctionIndex::kGetErrorStack || f == FunctionIndex::kComputeImageProj;
    EXPECT_EQ(frame_row(f)->resets_error, !keeps) << xop::xop_function(f).name;
  }
}

}  // namespace
}  // namespace xfunc
