// In-process harness for the data transfer functions' integration tests: the
// device functions' harness (the module loaded as Igor loads it) with the
// data codec, plus a client of the tests' own for reading back what the
// module wrote to a device, and the raw values of a read as doubles.
#ifndef VELMOR_TESTS_INTEGRATION_DATA_HARNESS_H_
#define VELMOR_TESTS_INTEGRATION_DATA_HARNESS_H_

#include <gtest/gtest.h>
#include <tango.h>

#include <string>
#include <vector>

#include "codec/data_codec.h"
#include "tests/integration/device_harness.h"

namespace data_it {

using device_it::env;
using device_it::FunctionIndex;
using device_it::Outcome;
using device_it::Row;

class DataTest : public device_it::ModuleTest {
 protected:
  void SetUp() override {
    device_it::ModuleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(DataCodec::instance(), nullptr) << "the module creates it at start-up";
    tg_ = env("VELMOR_TG_DEVICE");
    fixture_ = env("VELMOR_FIXTURE_DEVICE");
  }
  const std::string& tg() const { return tg_; }
  const std::string& fixture() const { return fixture_; }

  // The function's result (0 or -1); the code returned to Igor must be 0.
  static double run(FunctionIndex index, const std::vector<std::string>& strings) {
    const Outcome o = call(index, strings);
    EXPECT_EQ(o.code, 0) << xop::xop_function(index).name;
    return o.value;
  }

  // The reasons of the error stack, top first.
  static std::vector<std::string> reasons() {
    std::vector<std::string> r;
    for (const Row& row : error_rows()) r.push_back(row.reason);
    return r;
  }

  static double num(const std::string& path) {
    const auto v = igor_model::num_var(path);
    EXPECT_TRUE(v.has_value()) << path;
    return v ? v->re : -12345;
  }

  // The read part of an attribute value as doubles (strings: empty).
  static std::vector<double> read_part(Tango::DeviceAttribute& a) {
    std::vector<double> out;
    switch (a.get_type()) {
      case Tango::DEV_BOOLEAN:
        return as_doubles<bool>(a);
      case Tango::DEV_SHORT:
        return as_doubles<Tango::DevShort>(a);
      case Tango::DEV_LONG:
        return as_doubles<Tango::DevLong>(a);
      case Tango::DEV_FLOAT:
        return as_doubles<Tango::DevFloat>(a);
      case Tango::DEV_DOUBLE:
        return as_doubles<Tango::DevDouble>(a);
      case Tango::DEV_USHORT:
        return as_doubles<Tango::DevUShort>(a);
      case Tango::DEV_ULONG:
        return as_doubles<Tango::DevULong>(a);
      case Tango::DEV_UCHAR:
        return as_doubles<Tango::DevUChar>(a);
      case Tango::DEV_STATE:
        return as_doubles<Tango::DevState>(a);
    }
    return out;
  }

  // The set part of an attribute value as doubles.
  template <typename T>
  static std::vector<double> set_part(Tango::DeviceAttribute& a) {
    std::vector<T> v;
    a.extract_set(v);
    return std::vector<double>(v.begin(), v.end());
  }

 private:
  template <typename T>
  static std::vector<double> as_doubles(Tango::DeviceAttribute& a) {
    std::vector<T> v;
    a.extract_read(v);
    std::vector<double> out;
    for (const T& x : v) out.push_back(static_cast<double>(x));
    return out;
  }

  std::string tg_;
  std::string fixture_;
};

}  // namespace data_it

#endif  // VELMOR_TESTS_INTEGRATION_DATA_HARNESS_H_
