// The data functions' rows where no device is needed: a null string handle,
// an empty object path or list (the device is never reached), and
// a null block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/igor_model.h"
#include "xfunc/function_table.h"
#include "xop/param_block.h"
#include "xop/xdk_utils.h"
#include "xop/xop_resources.h"

namespace xfunc {
namespace {

using xop::FunctionIndex;
using xop::index_of;

// Every entry point ends up in run_frame, which fetches XDK_Utils::instance(), so the instance is
// created before each test and released after it.
class DataFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before init: in the other order it would discard whatever init had put into
    // the model.
    igor_model::reset();
    // A fatal failure in SetUp makes gtest skip the test body, so no entry point is called when
    // init has failed.
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
  }
  void TearDown() override { XDK_Utils::cleanup(); }

  // A block of function `index` with these string parameters (Igor order);
  // a null entry is a null handle. The result starts at 99.
  static std::vector<char> block(FunctionIndex index, const std::vector<const char*>& strings) {
    std::vector<Handle> handles;
    // The handles are not kept or freed here: the called function takes them over and disposes of
    // them.
    for (const char* s : strings) handles.push_back(s ? igor_model::make_handle(s) : nullptr);
    // These functions take no doubles, hence the empty list. 99 is neither a success nor a failure
    // value, so a result field left untouched shows up.
    return xop::make_block(index, handles, {}, 99);
  }
};

// Two kinds of bad input: a null handle at the first, a middle or the last string, and an empty
// last string. Both must end before the operation reaches a device and leave exactly one record.
TEST_F(DataFunctionsTest, RecordedWithoutReachingTheDevice) {
  const char* const kConversion = "XOP internal error (handle_to_str failed)";
  // The texts are compared exactly and can't be derived from one another: for kReadAttribute a
  // null handle is recorded under "tango_read_attribute", an empty string under "read_attribute".
  const struct {
    FunctionIndex function;
    std::vector<const char*> strings;
    const char* reason;
    const char* desc;
    const char* origin;
  } cases[] = {
      {FunctionIndex::kCommandInout,
       {nullptr, "c", "i", "o"},
       "XFUNC::command_in_out failed",
       kConversion,
       "XFUNC::command_in_out"},
      {FunctionIndex::kCommandInout,
       {"d", "c", "i", nullptr},
       "XFUNC::command_in_out failed",
       kConversion,
       "XFUNC::command_in_out"},
      {FunctionIndex::kReadAttribute,
       {nullptr, "a", "o"},
       "XFUNC::tango_read_attribute failed",
       kConversion,
       "XFUNC::tango_read_attribute"},
      {FunctionIndex::kReadAttributes,
       {nullptr, "l"},
       "XFUNC::tango_read_attributes failed",
       kConversion,
       "XFUNC::tango_read_attributes"},
      {FunctionIndex::kWriteAttribute,
       {nullptr, "a", "i"},
       "XFUNC::write_attribute failed",
       kConversion,
       "XFUNC::write_attribute"},
      {FunctionIndex::kWriteAttributes,
       {nullptr, "l"},
       "XFUNC::write_attributes failed",
       kConversion,
       "XFUNC::write_attributes"},
      {FunctionIndex::kReadAttribute,
       {"d", "a", ""},
       "XFUNC::read_attribute failed",
       "invalid argout specified (empty)",
       "XFUNC::read_attribute"},
      {FunctionIndex::kReadAttributes,
       {"d", ""},
       "XFUNC::read_attributes failed",
       "invalid argout specified (empty)",
       "XFUNC::read_attributes"},
      {FunctionIndex::kWriteAttribute,
       {"d", "a", ""},
       "XFUNC::write_attribute failed",
       "invalid argin specified (empty)",
       "XFUNC::write_attribute"},
      {FunctionIndex::kWriteAttributes,
       {"d", ""},
       "XFUNC::write_attributes failed",
       "invalid argin specified (empty)",
       "XFUNC::write_attributes"},
      {FunctionIndex::kReadPipe,
       {nullptr, "p", "root:f"},
       "XFUNC::tango_read_pipe failed",
       kConversion,
       "XFUNC::tango_read_pipe"},
      {FunctionIndex::kReadPipe,
       {"d", "p", ""},
       "XFUNC::tango_read_pipe failed",
       "invalid argout specified (empty)",
       "XFUNC::tango_read_pipe"},
      {FunctionIndex::kWritePipe,
       {"d", nullptr, "root:f"},
       "XFUNC::tango_write_pipe failed",
       kConversion,
       "XFUNC::tango_write_pipe"},
      {FunctionIndex::kWritePipe,
       {"d", "p", ""},
       "XFUNC::tango_write_pipe failed",
       "invalid argin specified (empty)",
       "XFUNC::tango_write_pipe"},
  };
  // All cases run in one fixture, so error state carries over from one to the next; a record
  // surviving from the previous case would make the length check fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " " + c.desc);
    std::vector<char> b = block(c.function, c.strings);
    // Bad arguments still return 0, so Igor reports no error and the calling procedure goes on;
    // the failure is visible in the result and the error stack.
    EXPECT_EQ(function_address(c.function)(b.data()), 0);
    const xop::BlockLayout layout = xop::block_layout(xop::xop_function(c.function));
    EXPECT_EQ(xop::read_double(b.data(), layout.result_offset), -1);
    const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
    // Fatal, because the lines below index record 0, which an empty stack doesn't have.
    ASSERT_EQ(s.length(), 1u);
    EXPECT_STREQ(s[0].reason.in(), c.reason);
    EXPECT_STREQ(s[0].desc.in(), c.desc);
    EXPECT_STREQ(s[0].origin.in(), c.origin);
    // These failures are recorded with set_error, which leaves the error variable at 0; push_error
    // would leave -1.
    EXPECT_EQ(igor_model::num_var("root:tango:common:error")->re, 0);
    // No handle may outlive the call. In the first case the null comes first, so "c", "i" and "o"
    // are never converted and yet all three must be disposed of.
    EXPECT_EQ(igor_model::live_handles(), 0);
  }
}

// The null check is the first thing run_frame does, before the error state is touched or a layout
// is looked up, so the answer is the same for every row.
TEST_F(DataFunctionsTest, NullBlock) {
  for (FunctionIndex f :
       {FunctionIndex::kCommandInout, FunctionIndex::kReadAttribute, FunctionIndex::kReadAttributes,
        FunctionIndex::kWriteAttribute, FunctionIndex::kWriteAttributes, FunctionIndex::kReadPipe,
        FunctionIndex::kWritePipe}) {
    EXPECT_EQ(function_address(f)(nullptr), 10001) << index_of(f);
  }
}

}  // namespace
}  // namespace xfunc
