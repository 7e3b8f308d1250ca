// The device functions' rows where no device is needed: a null string
// handle, and a null block.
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

// Same preparation as for the data functions: an empty host model and a live XDK_Utils instance
// for each test.
class DeviceFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
  }
  void TearDown() override { XDK_Utils::cleanup(); }

  // A block of function `index` whose first string parameter is a null
  // handle; the others hold "x", the doubles 1.
  static std::vector<char> block_with_null_dev(FunctionIndex index) {
    // The parameters are built from the function's own description, so one helper serves functions
    // with a device name alone and those with a destination or a number as well.
    const xop::XopFunction& f = xop::xop_function(index);
    std::vector<Handle> handles;
    std::vector<double> doubles;
    // Handles and doubles go into separate lists, each in Igor order. Any type other than double
    // is taken as a string, which holds for the functions tested here.
    for (int type : f.params) {
      if (type == xop::kTypeDouble) {
        // 1 is within range for both the time-out (at least 1) and the black box count (at least
        // 0), so the null handle is the one bad argument.
        doubles.push_back(1);
      } else {
        // The list is empty only at the first string, which therefore gets the null; after that it
        // holds an entry. For kGetDevBlackBox this gives the handles null and "x" and the doubles
        // 1.
        handles.push_back(handles.empty() ? nullptr : igor_model::make_handle("x"));
      }
    }
    return xop::make_block(index, handles, doubles, 99);
  }
};

// kGetDevStatus is left out because it reports a failed conversion along another path, tested on
// its own below.
TEST_F(DeviceFunctionsTest, NullStringHandle) {
  // The texts repeat the on_conversion entries of device_rows() literally, including names that
  // differ from the function's: kPingDevice is recorded as tango_ping_dev, kSetDevTimeout as
  // set_timeout.
  const struct {
    FunctionIndex function;
    const char* reason;
    const char* desc;
    const char* origin;
  } cases[] = {
      {FunctionIndex::kOpenDevice, "XFUNC::tango_open_device failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_open_device"},
      {FunctionIndex::kCloseDevice, "XFUNC::tango_close_device failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_close_device"},
      {FunctionIndex::kPingDevice, "XFUNC::tango_ping_dev failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_ping_dev"},
      {FunctionIndex::kSetDevTimeout, "XFUNC::set_timeout failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::set_timeout"},
      {FunctionIndex::kGetDevTimeout, "XFUNC::tango_get_dev_timeout failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_get_dev_timeout"},
      {FunctionIndex::kGetDevCmdList, "tango_get_dev_cmd_list",
       "internal error (handle_to_str failed)", "XFUNC::tango_get_dev_cmd_list"},
      {FunctionIndex::kGetDevAttrList, "tango_get_dev_attr_list failed",
       "internal error (handle_to_str failed)", "XFUNC::tango_get_dev_attr_list"},
      {FunctionIndex::kGetDevBlackBox, "tango_get_dev_black_box failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_get_dev_black_box"},
  };
  for (const auto& c : cases) {
    std::vector<char> b = block_with_null_dev(c.function);
    EXPECT_EQ(function_address(c.function)(b.data()), 0) << index_of(c.function);
    const xop::BlockLayout layout = xop::block_layout(xop::xop_function(c.function));
    // The -1 comes from a default CallResult, written by run_frame without the operation having
    // run.
    EXPECT_EQ(xop::read_double(b.data(), layout.result_offset), -1) << index_of(c.function);
    const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
    ASSERT_EQ(s.length(), 1u) << index_of(c.function);
    EXPECT_STREQ(s[0].reason.in(), c.reason) << index_of(c.function);
    EXPECT_STREQ(s[0].desc.in(), c.desc) << index_of(c.function);
    EXPECT_STREQ(s[0].origin.in(), c.origin) << index_of(c.function);
    // Still 0 although the call failed, as the conversion texts go through set_error.
    EXPECT_EQ(igor_model::num_var("root:tango:common:error")->re, 0) << index_of(c.function);
    // For the list functions and the black box this covers the "x" handle after the null one,
    // which is disposed of unconverted.
    EXPECT_EQ(igor_model::live_handles(), 0) << index_of(c.function);
  }
}

// tango_get_dev_status has one failure path, the conversion included: the
// record is pushed (error -1), the device part of its text is empty, and the
// result is a null handle.
TEST_F(DeviceFunctionsTest, StatusConversionIsItsOneFailure) {
  std::vector<char> b = block_with_null_dev(FunctionIndex::kGetDevStatus);
  const xop::BlockLayout layout =
      xop::block_layout(xop::xop_function(FunctionIndex::kGetDevStatus));
  // Fills the result field with a non-null value, so that the null read back must have been
  // written by the call. The address is only a marker: run_frame overwrites it without following
  // it.
  xop::write_handle(b.data(), layout.result_offset, reinterpret_cast<Handle>(&b));
  EXPECT_EQ(function_address(FunctionIndex::kGetDevStatus)(b.data()), 0);
  EXPECT_EQ(xop::read_handle(b.data(), layout.result_offset), nullptr);
  const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
  ASSERT_EQ(s.length(), 1u);
  EXPECT_STREQ(s[0].reason.in(), "tango_get_dev_status failed");
  // Two spaces, because status_desc joins "failed to get ", an empty device name and " status".
  // run_frame supplies that empty string; without it the description would index an empty vector.
  EXPECT_STREQ(s[0].desc.in(), "failed to get  status");
  EXPECT_STREQ(s[0].origin.in(), "XFUNC::tango_get_dev_status");
  // push_error sets -1 here, where the other device functions leave 0 for the same null handle.
  EXPECT_EQ(igor_model::num_var("root:tango:common:error")->re, -1);
}

// kGetDevStatus belongs here too: even a function returning a string answers a null block with the
// code alone, having no result field to write.
TEST_F(DeviceFunctionsTest, NullBlock) {
  for (FunctionIndex f :
       {FunctionIndex::kOpenDevice, FunctionIndex::kCloseDevice, FunctionIndex::kGetDevStatus,
        FunctionIndex::kPingDevice, FunctionIndex::kSetDevTimeout, FunctionIndex::kGetDevTimeout,
        FunctionIndex::kGetDevCmdList, FunctionIndex::kGetDevAttrList,
        FunctionIndex::kGetDevBlackBox}) {
    EXPECT_EQ(function_address(f)(nullptr), 10001) << index_of(f);
  }
}

}  // namespace
}  // namespace xfunc
