// The monitor when things go wrong: a monitored server stops and comes back
// on the same port (placeholders meanwhile, Igor's thread never held beyond
// the client time-out, values again without a new monitor), and devices
// closed, or the module cleaned up, while the task is polling them. The
// sanitizer builds of these tests watch for a destroyed descriptor in use.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "tests/integration/monitor_harness.h"

namespace monitor_it {
namespace {

class ReliabilityTest : public MonitorTest {
 protected:
  void TearDown() override {
    if (restart_tg2_) testbed("start-tg2");
    MonitorTest::TearDown();
  }
  bool restart_tg2_ = false;
};

TEST_F(ReliabilityTest, AServerThatGoesAwayAndComesBack) {
  const std::string tg2 = env("VELMOR_TG2_DEVICE");
  if (env("VELMOR_TESTBED").empty() || tg2.empty()) GTEST_SKIP() << "no test bed script";
  constexpr int kTimeoutMs = 1500;
  ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {tg2}, {kTimeoutMs}).value, 0);
  for (const char* attr : {"double_scalar", "string_scalar", "double_spectrum_ro"}) {
    ASSERT_GE(start(tg2, attr, std::string("root:tg2:") + attr, 100), 0) << attr;
  }
  wake_monitor_task();
  auto valid = [] {
    const std::optional<double> d = num("root:tg2:double_scalar");
    return d && !std::isnan(*d) && num("root:tg2:double_scalar_qlt") == Tango::ATTR_VALID &&
           igor_model::str_var("root:tg2:string_scalar") != "Error Reading Attribute";
  };
  auto placeholders = [] {
    const std::optional<double> d = num("root:tg2:double_scalar");
    waveHndl w = igor_model::wave("root:tg2:double_spectrum_ro");
    return d && std::isnan(*d) && num("root:tg2:double_scalar_qlt") == Tango::ATTR_INVALID &&
           igor_model::str_var("root:tg2:string_scalar") == "Error Reading Attribute" && w &&
           igor_model::dims(w) == std::vector<CountInt>{0};
  };
  ASSERT_TRUE(idle_until(valid, 5000));

  // Killed (as a crash would), then stopped in order (the server unexports
  // its device first).
  for (const char* how : {"kill-tg2", "stop-tg2"}) {
    SCOPED_TRACE(how);
    // Igor keeps getting idle messages while the bed takes the server away;
    // the deliveries turn into placeholders.
    restart_tg2_ = true;
    double longest = 0;
    const std::string command = how;
    std::future<int> gone =
        std::async(std::launch::async, [command] { return testbed(command); });
    EXPECT_TRUE(idle_until(placeholders, 20000, &longest));
    ASSERT_EQ(gone.get(), 0);
    idle_until([] { return false; }, 500, &longest);
    EXPECT_TRUE(placeholders());

    // Back on the same port: the same monitors deliver values again.
    std::future<int> back = std::async(std::launch::async, [] { return testbed("start-tg2"); });
    EXPECT_TRUE(idle_until(valid, 30000, &longest));
    ASSERT_EQ(back.get(), 0);
    restart_tg2_ = false;
    ASSERT_NE(igor_model::wave("root:tg2:double_spectrum_ro"), nullptr);
    EXPECT_GT(igor_model::dims(igor_model::wave("root:tg2:double_spectrum_ro"))[0], 0);

    // A poll waits for the device at most its time-out; an idle call waits
    // for at most one such poll.
    EXPECT_LT(longest, kTimeoutMs + 2000) << "longest idle call, ms";
    RecordProperty(std::string("longest_idle_ms_") + how, std::to_string(longest));
  }
}

// Monitors on the fixture whose reads take about 100 ms each (probe_slow), at
// a period far shorter: the task is nearly always inside a poll of it.
class ClosingTest : public MonitorTest {
 protected:
  void start_monitors() {
    ASSERT_GE(start(fixture(), "probe_slow", "root:cl:slow", 10), 0);
    ASSERT_GE(start(fixture(), "counter", "root:cl:counter", 10), 0);
    ASSERT_GE(start(tg(), "double_scalar", "root:cl:tg", 10), 0);
  }
  // Waits until the task has polled the fixture at least twice since now.
  void wait_for_polls() {
    const long before = read_counter();
    const Clock::time_point t0 = Clock::now();
    while (read_counter() - before < 4 && ms_since(t0) < 10000) sleep_ms(20);
  }
};

TEST_F(ClosingTest, ClosingMonitoredDevicesWhileTheyArePolled) {
  start_monitors();
  wake_monitor_task();
  const int pauses_ms[] = {0, 30, 70, 110, 5};
  for (int pause : pauses_ms) {
    SCOPED_TRACE(pause);
    wait_for_polls();
    idle(20);
    sleep_ms(pause);
    EXPECT_EQ(call(FunctionIndex::kCloseDevice, {fixture()}).value, 0);
    EXPECT_EQ(manager()->monitored_devices(), std::vector<std::string>{tg()});
    EXPECT_EQ(DevRepository::instance()->device_desc(fixture(), false), nullptr);
    idle(20);
    // Monitoring the fixture again opens it again.
    ASSERT_GE(start(fixture(), "probe_slow", "root:cl:slow", 10), 0);
    ASSERT_GE(start(fixture(), "counter", "root:cl:counter", 10), 0);
  }
  wait_for_polls();
  EXPECT_EQ(call(FunctionIndex::kCloseDevice, {"*"}).value, 0);
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
  EXPECT_TRUE(manager()->period_list().empty());
  idle(50);
}

TEST_F(ClosingTest, CleanupWhileTheTaskPolls) {
  start_monitors();
  wake_monitor_task();
  wait_for_polls();
  idle(30);
  igor_model::send_message(xop::message::kCleanup);
  EXPECT_EQ(MonitoredObjectManager::instance(), nullptr);
  EXPECT_EQ(DevRepository::instance(), nullptr);
}

}  // namespace
}  // namespace monitor_it
