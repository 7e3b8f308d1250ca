// The device functions' rows where no device is needed: a null string
// handle, and a null block.
#include "xfunc/device_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/igor_model.h"
#include "xop/xdk_utils.h"
#include "xop/param_block.h"
#include "xop/xop_resources.h"

namespace xfunc {
namespace {

class DeviceFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
  }
  void TearDown() override { XDK_Utils::cleanup(); }

  // A block of function `index` whose first string parameter is a null
  // handle; the others hold "x", the doubles 1.
  static std::vector<char> block_with_null_dev(int index) {
    const xop::XopFunction& f = xop::xopf_table()[static_cast<std::size_t>(index)];
    std::vector<Handle> handles;
    std::vector<double> doubles;
    for (int type : f.params) {
      if (type == xop::kTypeDouble) {
        doubles.push_back(1);
      } else {
        handles.push_back(handles.empty() ? nullptr : igor_model::make_handle("x"));
      }
    }
    return xop::make_block(index, handles, doubles, 99);
  }
};

TEST_F(DeviceFunctionsTest, NullStringHandle) {
  const struct {
    int index;
    int (*entry)(void*);
    const char* reason;
    const char* desc;
    const char* origin;
  } cases[] = {
      {0, &xfunc_open_device, "XFUNC::tango_open_device failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_open_device"},
      {1, &xfunc_close_device, "XFUNC::tango_close_device failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_close_device"},
      {8, &xfunc_ping_device, "XFUNC::tango_ping_dev failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_ping_dev"},
      {9, &xfunc_set_dev_timeout, "XFUNC::set_timeout failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::set_timeout"},
      {10, &xfunc_get_dev_timeout, "XFUNC::tango_get_dev_timeout failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_get_dev_timeout"},
      {11, &xfunc_get_dev_cmd_list, "tango_get_dev_cmd_list", "internal error (handle_to_str failed)",
       "XFUNC::tango_get_dev_cmd_list"},
      {12, &xfunc_get_dev_attr_list, "tango_get_dev_attr_list failed",
       "internal error (handle_to_str failed)", "XFUNC::tango_get_dev_attr_list"},
      {13, &xfunc_get_dev_black_box, "tango_get_dev_black_box failed",
       "XOP internal error (handle_to_str failed)", "XFUNC::tango_get_dev_black_box"},
  };
  for (const auto& c : cases) {
    std::vector<char> b = block_with_null_dev(c.index);
    EXPECT_EQ(c.entry(b.data()), 0) << c.index;
    const xop::BlockLayout layout = xop::block_layout(xop::xopf_table()[c.index]);
    EXPECT_EQ(xop::read_double(b.data(), layout.result_offset), -1) << c.index;
    const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
    ASSERT_EQ(s.length(), 1u) << c.index;
    EXPECT_STREQ(s[0].reason.in(), c.reason) << c.index;
    EXPECT_STREQ(s[0].desc.in(), c.desc) << c.index;
    EXPECT_STREQ(s[0].origin.in(), c.origin) << c.index;
    EXPECT_EQ(igor_model::num_var("root:tango:common:error")->re, 0) << c.index;
    EXPECT_EQ(igor_model::live_handles(), 0) << c.index;
  }
}

// tango_get_dev_status has one failure path, the conversion included: the
// record is pushed (error -1), the device part of its text is empty, and the
// result is a null handle.
TEST_F(DeviceFunctionsTest, StatusConversionIsItsOneFailure) {
  std::vector<char> b = block_with_null_dev(7);
  const xop::BlockLayout layout = xop::block_layout(xop::xopf_table()[7]);
  xop::write_handle(b.data(), layout.result_offset, reinterpret_cast<Handle>(&b));
  EXPECT_EQ(xfunc_get_dev_status(b.data()), 0);
  EXPECT_EQ(xop::read_handle(b.data(), layout.result_offset), nullptr);
  const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
  ASSERT_EQ(s.length(), 1u);
  EXPECT_STREQ(s[0].reason.in(), "tango_get_dev_status failed");
  EXPECT_STREQ(s[0].desc.in(), "failed to get  status");
  EXPECT_STREQ(s[0].origin.in(), "XFUNC::tango_get_dev_status");
  EXPECT_EQ(igor_model::num_var("root:tango:common:error")->re, -1);
}

TEST_F(DeviceFunctionsTest, NullBlock) {
  for (int (*entry)(void*) :
       {&xfunc_open_device, &xfunc_close_device, &xfunc_get_dev_status, &xfunc_ping_device,
        &xfunc_set_dev_timeout, &xfunc_get_dev_timeout, &xfunc_get_dev_cmd_list,
        &xfunc_get_dev_attr_list, &xfunc_get_dev_black_box}) {
    EXPECT_EQ(entry(nullptr), 10001);
  }
}

}  // namespace
}  // namespace xfunc
