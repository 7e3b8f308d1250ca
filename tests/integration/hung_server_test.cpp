// What Igor waits for when a server hangs (scripts/testbed freeze-server: the
// server accepts connections and answers nothing): every function called on
// Igor's thread comes back within its time-out plus a small margin, at most
// max(1.2 x time-out, time-out + 200 ms), and each recovers once the server
// runs on, without the device being opened again. The client library alone
// would come back after three time-outs (it pings the device and reconnects
// before it gives up); closing or cleaning up waits for the monitor's reads in
// flight on the frozen devices, all of them together, for one time-out.
//
// One table of cases, run in four freezes so that the whole takes seconds
// rather than minutes: the calls on one frozen device; an open through the
// frozen database; the closes of frozen monitored devices; the module's
// cleanup with frozen monitored devices. Each case prints what it measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/dev_repository.h"
#include "tests/integration/monitor_harness.h"

namespace monitor_it {
namespace {

// The time-out set on the frozen devices (the open through the database
// waits for the database's, the default).
constexpr int kTimeoutMs = 1500;
constexpr int kDefaultTimeoutMs = 3000;

double bound_ms(int timeout_ms) { return std::max(1.2 * timeout_ms, timeout_ms + 200.0); }

struct Measured {
  std::string name;
  int timeout_ms;
  double ms;
};

class HungServerTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (env("VELMOR_TESTBED").empty()) GTEST_SKIP() << "no test bed script";
    tg1_ = env("VELMOR_TG_DEVICE");
    tg2_ = env("VELMOR_TG2_DEVICE");
    tg3_ = env("VELMOR_TG3_DEVICE");
    ASSERT_FALSE(tg1_.empty() || tg2_.empty() || tg3_.empty());
  }
  void TearDown() override {
    for (const std::string& server : frozen_) testbed("thaw-server " + server);
    MonitorTest::TearDown();
    // Every case's outcome, whatever happened.
    for (const Measured& m : measured_) {
      std::printf("hung server: %-44s time-out %5d ms  returned after %7.1f ms  (bound %6.0f)\n",
                  m.name.c_str(), m.timeout_ms, m.ms, bound_ms(m.timeout_ms));
    }
  }

  void freeze(const std::vector<std::string>& servers) {
    for (const std::string& s : servers) {
      ASSERT_EQ(testbed("freeze-server " + s), 0) << s;
      frozen_.push_back(s);
    }
  }
  void thaw_all() {
    for (const std::string& s : frozen_) EXPECT_EQ(testbed("thaw-server " + s), 0) << s;
    frozen_.clear();
  }

  // Runs one case: its time on Igor's thread is measured, kept for the
  // output and held to the bound.
  void timed(const std::string& name, int timeout_ms, const std::function<void()>& run) {
    SCOPED_TRACE(name);
    const Clock::time_point t0 = Clock::now();
    run();
    const double ms = ms_since(t0);
    measured_.push_back({name, timeout_ms, ms});
    EXPECT_LE(ms, bound_ms(timeout_ms)) << name << ": returned after " << ms << " ms";
  }

  // The client library's time-out record at the bottom of the error stack.
  static void expect_time_out_at_bottom(const std::string& name) {
    const std::vector<Row> rows = error_rows();
    ASSERT_FALSE(rows.empty()) << name;
    const std::string bottom = ::testing::PrintToString(rows.back());
    EXPECT_TRUE(bottom.find("Timedout") != std::string::npos ||
                bottom.find("TimedOut") != std::string::npos)
        << name << ": the client library's time-out at the bottom: " << bottom;
  }

  // Retries check (about every 100 ms) until it holds or ms have passed:
  // a connection that failed is tried again by the client library no sooner
  // than a second after the failure.
  static bool eventually(const std::function<bool()>& check, int ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (check()) return true;
      if (Clock::now() >= end) return false;
      idle(100);
    }
  }

  std::string tg1_, tg2_, tg3_;
  std::vector<std::string> frozen_;
  std::vector<Measured> measured_;
};

TEST_F(HungServerTest, EveryFunctionReturnsWithinItsTimeOutAndRecoversAfterTheThaw) {
  ASSERT_TRUE(igor_model::set_num("root:hs_in", 2.5));
  // The calls on one device; each succeeds on the running server.
  struct Call {
    const char* name;
    FunctionIndex index;
    std::vector<std::string> args;
  };
  const std::vector<Call> calls = {
      {"tango_read_attribute", FunctionIndex::kReadAttribute,
       {tg2_, "double_scalar", "root:hs:read"}},
      {"tango_write_attribute", FunctionIndex::kWriteAttribute,
       {tg2_, "double_scalar", "root:hs_in"}},
      {"tango_command_inout", FunctionIndex::kCommandInout,
       {tg2_, "DevDouble", "root:hs_in", "root:hs:cmd"}},
      {"tango_ping_device", FunctionIndex::kPingDevice, {tg2_}},
      {"tango_get_dev_status", FunctionIndex::kGetDevStatus, {tg2_}},
  };
  auto succeeds = [](const Call& c) {
    const Outcome o = call(c.index, c.args);
    return c.index == FunctionIndex::kGetDevStatus ? o.text != nullptr : o.value >= 0;
  };
  ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {tg2_}, {kTimeoutMs}).value, 0);
  for (const Call& c : calls) ASSERT_TRUE(succeeds(c)) << c.name;
  DevDescriptor* const opened = DevRepository::instance()->device_desc(tg2_, false);
  ASSERT_NE(opened, nullptr);
  // A device left at the default time-out: its objects carry none of their
  // own (the ORB's applies), a path of its own in the client library.
  const Call at_default = {"tango_read_attribute, default time-out", FunctionIndex::kReadAttribute,
                           {tg1_, "double_scalar", "root:hs:read1"}};
  ASSERT_TRUE(succeeds(at_default));

  // 1. Each call on the frozen device, and the event subscription.
  freeze({"tg1", "tg2"});
  for (const Call& c : calls) {
    timed(c.name, kTimeoutMs, [&] { EXPECT_FALSE(succeeds(c)) << c.name; });
    expect_time_out_at_bottom(c.name);
  }
  timed("tango_start_attr_event", kTimeoutMs, [&] {
    EXPECT_EQ(start_event(tg2_, "double_scalar", "root:hs:event", "change"), -1);
  });
  timed(at_default.name, kDefaultTimeoutMs, [&] { EXPECT_FALSE(succeeds(at_default)); });
  expect_time_out_at_bottom(at_default.name);
  thaw_all();
  EXPECT_TRUE(eventually([&] { return succeeds(at_default); }, 5000));
  // Recovered: the same descriptor, every call answered again.
  for (const Call& c : calls) EXPECT_TRUE(eventually([&] { return succeeds(c); }, 5000)) << c.name;
  EXPECT_EQ(DevRepository::instance()->device_desc(tg2_, false), opened) << "opened again";

  // 2. An open through the frozen database (the device is not open yet).
  freeze({"databaseds"});
  timed("tango_open_device, database frozen", kDefaultTimeoutMs,
        [&] { EXPECT_EQ(call(FunctionIndex::kOpenDevice, {tg3_}).value, -1); });
  thaw_all();
  EXPECT_TRUE(eventually([&] { return call(FunctionIndex::kOpenDevice, {tg3_}).value == 0; }, 5000))
      << ::testing::PrintToString(error_rows());

  // 3. Closes of frozen monitored devices, each with a read in flight.
  const std::vector<std::string> devices = {tg1_, tg2_, tg3_, fixture()};
  auto monitor_all = [&] {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string& d = devices[i];
      ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {d}, {kTimeoutMs}).value, 0) << d;
      ASSERT_GE(start(d, d == fixture() ? "counter" : "double_scalar",
                      "root:hs:m" + std::to_string(i), 50),
                0)
          << d;
    }
    wake_monitor_task();
  };
  auto all_valid = [&] {
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const std::string dest = "root:hs:m" + std::to_string(i);
      const std::optional<double> v = num(dest);
      if (!v || std::isnan(*v) || num(dest + "_qlt") != Tango::ATTR_VALID) return false;
    }
    return true;
  };
  monitor_all();
  ASSERT_TRUE(idle_until(all_valid, 5000));
  freeze({"tg1", "tg2", "tg3", "fixture"});
  idle(300);  // every device's read is now out, and will not come back
  timed("tango_close_device, one frozen monitored", kTimeoutMs,
        [&] { EXPECT_EQ(call(FunctionIndex::kCloseDevice, {fixture()}).value, 0); });
  EXPECT_EQ(DevRepository::instance()->device_desc(fixture(), false), nullptr);
  timed("tango_close_device(\"*\"), three frozen monitored", kTimeoutMs,
        [&] { EXPECT_EQ(call(FunctionIndex::kCloseDevice, {"*"}).value, 0); });
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
  thaw_all();
  // Monitored anew, every device delivers values again.
  monitor_all();
  EXPECT_TRUE(idle_until(all_valid, 10000));

  // 4. The module's cleanup with three frozen monitored devices.
  call(FunctionIndex::kCloseDevice, {fixture()});
  freeze({"tg1", "tg2", "tg3"});
  idle(300);
  timed("cleanup, three frozen monitored", kTimeoutMs,
        [&] { igor_model::send_message(xop::message::kCleanup); });
  EXPECT_EQ(MonitoredObjectManager::instance(), nullptr);
  EXPECT_EQ(DevRepository::instance(), nullptr);
  thaw_all();
  // The module loaded again reads the devices at once.
  igor_model::reset();
  ASSERT_EQ(igor_model::load_module(&velmor_xop_main, host_version()), 0);
  for (const std::string& d : {tg1_, tg2_, tg3_}) {
    EXPECT_TRUE(eventually(
        [&] { return call(FunctionIndex::kReadAttribute, {d, "double_scalar", "root:r"}).value == 0; },
        5000))
        << d;
  }
}

}  // namespace
}  // namespace monitor_it
