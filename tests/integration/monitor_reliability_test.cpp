// The monitor when things go wrong: a monitored server stops and comes back
// on the same port (placeholders meanwhile, Igor's thread never held beyond
// the client time-out, values again without a new monitor); a monitored
// server that hangs (Igor's thread never waits for it, the other devices keep
// their pace, closing it waits for its read); and devices closed, or the
// module cleaned up, while the task is polling them. The
// sanitizer builds of these tests watch for a destroyed descriptor in use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// A monitored server that hangs (alive, holding its port, answering nothing):
// Igor's thread never waits for it, the other monitored device keeps its
// pace, and both deliver values again once the server runs on.
class FrozenServerTest : public MonitorTest {
 protected:
  void TearDown() override {
    if (thaw_tg2_) testbed("thaw-server tg2");
    if (thaw_tg3_) testbed("thaw-server tg3");
    MonitorTest::TearDown();
  }
  bool thaw_tg2_ = false;
  bool thaw_tg3_ = false;
};

TEST_F(FrozenServerTest, IgorsThreadNeverWaitsForAFrozenMonitoredServer) {
  const std::string tg2 = env("VELMOR_TG2_DEVICE");
  if (env("VELMOR_TESTBED").empty() || tg2.empty()) GTEST_SKIP() << "no test bed script";
  ASSERT_GE(start(tg2, "double_scalar", "root:fz:tg2", 100), 0);
  ASSERT_GE(start(fixture(), "counter", "root:fz:fx", 100), 0);
  wake_monitor_task();
  auto tg2_valid = [] {
    const std::optional<double> d = num("root:fz:tg2");
    return d && !std::isnan(*d) && num("root:fz:tg2_qlt") == Tango::ATTR_VALID;
  };
  auto tg2_placeholder = [] {
    const std::optional<double> d = num("root:fz:tg2");
    return d && std::isnan(*d) && num("root:fz:tg2_qlt") == Tango::ATTR_INVALID;
  };
  ASSERT_TRUE(idle_until(tg2_valid, 5000));

  // Frozen, with Igor sending idle messages all along.
  ASSERT_EQ(testbed("freeze-server tg2"), 0);
  thaw_tg2_ = true;
  const Clock::time_point frozen = Clock::now();
  double longest = 0;
  int fixture_values = 0;
  double placeholder_after_ms = -1;
  std::optional<double> last = num("root:fz:fx");
  // Ten seconds at least, and on until the frozen device's read has failed
  // (one time-out, the default 3 s, after the poll that sent it; a blocking
  // read would take about three, the client library reconnecting and trying
  // again).
  double frozen_ms = 0;
  while ((frozen_ms = ms_since(frozen)) < 10000 ||
         (placeholder_after_ms < 0 && frozen_ms < 30000)) {
    idle_until([] { return false; }, 100, &longest);
    const std::optional<double> now = num("root:fz:fx");
    if (now != last) ++fixture_values;
    last = now;
    if (placeholder_after_ms < 0 && tg2_placeholder()) placeholder_after_ms = ms_since(frozen);
  }
  // A function Igor calls on the frozen device waits for it its time-out,
  // beside the monitor's read, and then fails.
  EXPECT_EQ(call(FunctionIndex::kReadAttribute, {tg2, "double_scalar", "root:fz:own"}).value, -1);
  const std::vector<Row> rows = error_rows();
  ASSERT_FALSE(rows.empty());
  const std::string bottom = ::testing::PrintToString(rows.back());
  EXPECT_TRUE(bottom.find("Timedout") != std::string::npos ||
              bottom.find("TimedOut") != std::string::npos)
      << "the client library's time-out at the bottom: " << bottom;
  ASSERT_EQ(testbed("thaw-server tg2"), 0);
  thaw_tg2_ = false;

  // The frozen device's read times out: placeholders.
  EXPECT_GE(placeholder_after_ms, 0) << "no placeholder while frozen";
  // After one time-out (a poll period and a hand-over added), far from two.
  EXPECT_LT(placeholder_after_ms, 6000) << "the frozen device's placeholder, ms after the freeze";
  // The healthy device: about one value per 100 ms sampling step at full
  // pace; far more than the handful a held task would give.
  EXPECT_GE(fixture_values, frozen_ms / 100 / 2)
      << "values of the healthy device while the other was frozen";

  // Both recover without a new monitor.
  EXPECT_TRUE(idle_until(tg2_valid, 15000, &longest));
  const std::optional<double> before = num("root:fz:fx");
  idle_until([] { return false; }, 500, &longest);
  EXPECT_NE(num("root:fz:fx"), before);

  EXPECT_LT(longest, 500) << "longest idle call, ms";
  RecordProperty("longest_idle_ms_frozen", std::to_string(longest));
  std::printf("frozen monitored server: longest idle call %.1f ms, %d values of the healthy "
              "device in %.0f ms, first placeholder after %.0f ms\n",
              longest, fixture_values, frozen_ms, placeholder_after_ms);
}

// Several monitored servers frozen at once: the reads of all devices share a
// few threads, yet the healthy devices keep their pace, and Igor's idle calls
// stay short (about a millisecond: only the hand-over of what has arrived).
// The bound asserted is generous against a loaded machine; the measured
// figures are printed.
TEST_F(FrozenServerTest, SeveralFrozenServersHoldUpNeitherIgorNorTheOthers) {
  const std::string tg2 = env("VELMOR_TG2_DEVICE"), tg3 = env("VELMOR_TG3_DEVICE");
  if (env("VELMOR_TESTBED").empty() || tg2.empty() || tg3.empty()) {
    GTEST_SKIP() << "no test bed script";
  }
  for (const std::string& d : {tg2, tg3}) {
    ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {d}, {1000}).value, 0);
  }
  const std::vector<std::pair<std::string, std::string>> healthy = {
      {tg(), "double_scalar"}, {tg(), "long_scalar"}, {fixture(), "counter"}};
  const std::vector<std::pair<std::string, std::string>> frozen = {
      {tg2, "double_scalar"}, {tg2, "long_scalar"}, {tg3, "short_scalar"}};
  int n = 0;
  for (const auto* group : {&healthy, &frozen}) {
    for (const auto& m : *group) {
      ASSERT_GE(start(m.first, m.second, "root:sf:v" + std::to_string(n++), 100), 0);
    }
  }
  wake_monitor_task();
  idle(500);
  ASSERT_EQ(testbed("freeze-server tg2"), 0);
  thaw_tg2_ = true;
  ASSERT_EQ(testbed("freeze-server tg3"), 0);
  thaw_tg3_ = true;

  std::vector<double> calls;
  std::vector<int> changes(healthy.size(), 0);
  std::vector<std::optional<double>> last(healthy.size());
  // A value's own time stamp (the _ts companion) is new at every read.
  auto stamp = [](std::size_t i) { return num("root:sf:v" + std::to_string(i) + "_ts"); };
  for (std::size_t i = 0; i < healthy.size(); ++i) last[i] = stamp(i);
  const Clock::time_point t0 = Clock::now();
  while (ms_since(t0) < 6000) {
    const Clock::time_point t = Clock::now();
    igor_model::send_message(xop::message::kIdle);
    calls.push_back(ms_since(t));
    for (std::size_t i = 0; i < healthy.size(); ++i) {
      const std::optional<double> v = stamp(i);
      if (v != last[i]) ++changes[i];
      last[i] = v;
    }
    sleep_ms(10);
  }
  const double elapsed = ms_since(t0);
  ASSERT_EQ(testbed("thaw-server tg2"), 0);
  thaw_tg2_ = false;
  ASSERT_EQ(testbed("thaw-server tg3"), 0);
  thaw_tg3_ = false;

  std::vector<double> sorted = calls;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double p99 = sorted[sorted.size() * 99 / 100];
  const double longest = sorted.back();
  // The healthy devices' values: about one per 100 ms at full pace.
  for (std::size_t i = 0; i < healthy.size(); ++i) {
    EXPECT_GE(changes[i], elapsed / 100 / 2) << healthy[i].first << "/" << healthy[i].second;
  }
  EXPECT_LT(longest, 250) << "longest idle call, ms";
  RecordProperty("idle_call_p99_ms", std::to_string(p99));
  std::printf("two frozen servers of four: idle calls median %.3f ms, p99 %.3f ms, longest %.3f ms "
              "(%zu calls); healthy values",
              median, p99, longest, calls.size());
  for (int c : changes) std::printf(" %d", c);
  std::printf(" in %.0f ms\n", elapsed);
}

// Closing a monitored device whose server hangs waits for the read of it in
// progress (the device's time-out at most: Igor called that device), and
// only then lets the descriptor go; the other device's monitor goes on.
TEST_F(FrozenServerTest, ClosingAFrozenMonitoredDevice) {
  const std::string tg2 = env("VELMOR_TG2_DEVICE");
  if (env("VELMOR_TESTBED").empty() || tg2.empty()) GTEST_SKIP() << "no test bed script";
  ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {tg2}, {1000}).value, 0);
  ASSERT_GE(start(tg2, "double_scalar", "root:fc:tg2", 50), 0);
  ASSERT_GE(start(fixture(), "counter", "root:fc:fx", 50), 0);
  idle(300);
  ASSERT_EQ(testbed("freeze-server tg2"), 0);
  thaw_tg2_ = true;
  idle(300);  // the reader of tg2 is now inside a read that will not come back
  EXPECT_EQ(call(FunctionIndex::kCloseDevice, {tg2}).value, 0);
  EXPECT_EQ(DevRepository::instance()->device_desc(tg2, false), nullptr);
  EXPECT_EQ(manager()->monitored_devices(), std::vector<std::string>{fixture()});
  const std::optional<double> before = num("root:fc:fx");
  idle(300);
  EXPECT_NE(num("root:fc:fx"), before);
  ASSERT_EQ(testbed("thaw-server tg2"), 0);
  thaw_tg2_ = false;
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
