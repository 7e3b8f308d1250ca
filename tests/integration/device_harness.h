// In-process harness for the device functions' integration tests: the module
// is loaded into the in-memory Igor as Igor loads it, its entry points are had
// through message 15 and called with parameter blocks laid out as the host
// lays them out. The devices are the test bed's (scripts/testbed), named by
// its environment.
#ifndef VELMOR_TESTS_INTEGRATION_DEVICE_HARNESS_H_
#define VELMOR_TESTS_INTEGRATION_DEVICE_HARNESS_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/dev_repository.h"
#include "access/velmor.h"
#include "host/igor_model.h"
#include "xop/xop_main.h"
#include "xop/param_block.h"
#include "xop/xop_resources.h"

namespace device_it {

using xop::FunctionIndex;

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Outcome {
  int code = 0;          // what the entry point returned to Igor
  double value = 0;      // the result field (double functions)
  Handle text = nullptr; // the result field (tango_get_dev_status)
};

// The error stack as tango_get_error_stack writes it: row 0 is the top.
struct Row {
  std::string severity, reason, desc, origin;
  bool operator==(const Row& o) const {
    return severity == o.severity && reason == o.reason && desc == o.desc && origin == o.origin;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.severity << " | " << r.reason << " | " << r.desc << " | " << r.origin
            << "}";
}

// The records of a TANGO exception as error_stack rows: top first.
inline std::vector<Row> rows_of(const Tango::DevFailed& e) {
  static const char* const kSeverity[] = {"WARNING", "ERROR", "PANIC"};
  std::vector<Row> rows;
  for (CORBA::ULong i = e.errors.length(); i-- > 0;) {
    const Tango::DevError& r = e.errors[i];
    rows.push_back({kSeverity[r.severity], r.reason.in(), r.desc.in(), r.origin.in()});
  }
  return rows;
}

// What the TANGO client itself reports for call (an empty list if it
// succeeds).
template <typename Call>
std::vector<Row> tango_rows(Call call) {
  try {
    call();
  } catch (const Tango::DevFailed& e) {
    return rows_of(e);
  }
  return {};
}

class ModuleTest : public ::testing::Test {
 protected:
  static constexpr double kUnset = 12345;

  void SetUp() override {
    if (env("TANGO_HOST").empty()) GTEST_SKIP() << "no test bed (TANGO_HOST is not set)";
    igor_model::reset();
    ASSERT_EQ(igor_model::load_module(&velmor_xop_main, host_version()), 0);
    ASSERT_EQ(igor_model::start_result(), 0);
    ASSERT_NE(DevRepository::instance(), nullptr) << "the module creates it at start-up";
    ASSERT_NE(Velmor::instance(), nullptr) << "the module creates it at start-up";
  }
  void TearDown() override {
    if (igor_model::entry_registered()) igor_model::send_message(xop::message::kCleanup);
  }

  // The host version the module is started with: Igor 6.20 unless a test
  // stands for a later Igor.
  virtual int host_version() const { return 620; }

  static XopFunctionEntry entry(FunctionIndex f) {
    return reinterpret_cast<XopFunctionEntry>(
        igor_model::send_message(xop::message::kFunctionAddress, xop::index_of(f)));
  }

  // Calls function `index` with its string and double parameters, each kind
  // in Igor order; the string parameter at null_index, if any, is passed as
  // a null handle. The result field starts at kUnset.
  static Outcome call(FunctionIndex index, const std::vector<std::string>& strings,
                      const std::vector<double>& doubles = {},
                      std::size_t null_index = std::string::npos) {
    const xop::XopFunction& f = xop::xop_function(index);
    const xop::BlockLayout layout = xop::block_layout(f);
    std::vector<Handle> handles;
    for (std::size_t k = 0; k < strings.size(); ++k) {
      handles.push_back(k == null_index ? nullptr : igor_model::make_handle(strings[k]));
    }
    std::vector<char> block = xop::make_block(index, handles, doubles, kUnset);
    Outcome o;
    XopFunctionEntry e = entry(index);
    EXPECT_NE(e, nullptr) << f.name;
    if (!e) return o;
    o.code = e(block.data());
    if (f.return_type == xop::kTypeDouble) {
      o.value = xop::read_double(block.data(), layout.result_offset);
    } else {
      o.text = xop::read_handle(block.data(), layout.result_offset);
    }
    return o;
  }

  static std::vector<Row> error_rows() {
    EXPECT_EQ(call(FunctionIndex::kGetErrorStack, {}).value, 0);
    waveHndl w = igor_model::wave("root:tango:common:error_stack");
    std::vector<Row> rows;
    if (!w) return rows;
    const std::vector<CountInt> d = igor_model::dims(w);
    const std::vector<std::string> t = igor_model::texts(w);
    const std::size_t n = static_cast<std::size_t>(d[0]);
    for (std::size_t r = 0; r < n; ++r) {
      rows.push_back({t[r], t[n + r], t[2 * n + r], t[3 * n + r]});
    }
    return rows;
  }

  static double error_code() { return igor_model::num_var("root:tango:common:error")->re; }

  static std::string text_of(Handle h) {
    if (!h) return "";
    std::string s(static_cast<const char*>(*h), static_cast<std::size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return s;
  }

  // Row r of a two-dimensional text wave.
  static std::vector<std::string> row(const std::string& wave, std::size_t r) {
    waveHndl w = igor_model::wave(wave);
    if (!w) return {};
    const std::vector<CountInt> d = igor_model::dims(w);
    const std::vector<std::string> t = igor_model::texts(w);
    std::vector<std::string> out;
    const std::size_t rows = static_cast<std::size_t>(d[0]);
    for (std::size_t c = 0; c < static_cast<std::size_t>(d.size() > 1 ? d[1] : 1); ++c) {
      out.push_back(t[c * rows + r]);
    }
    return out;
  }
};

}  // namespace device_it

#endif  // VELMOR_TESTS_INTEGRATION_DEVICE_HARNESS_H_
