// The monitor functions against the test bed: deliveries at idle time only,
// one poll period for every device (the smallest), the default wait for a
// period of 0, the entry points' errors and their argument conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/monitor_harness.h"

namespace monitor_it {
namespace {

class DeliveryTest : public MonitorTest {};

TEST_F(DeliveryTest, ValuesReachIgorOnlyWhileIdleMessagesArrive) {
  const double client = start(fixture(), "counter", "root:mon:c", 50);
  ASSERT_GE(client, 0) << ::testing::PrintToString(error_rows());
  wake_monitor_task();

  // Without idle messages nothing is written, though the device is polled.
  EXPECT_GT(reads_during(600), 0);
  EXPECT_FALSE(num("root:mon:c").has_value());

  idle(300);
  ASSERT_TRUE(num("root:mon:c").has_value());
  const double first = *num("root:mon:c");
  EXPECT_GE(first, 1);
  EXPECT_EQ(num("root:mon:c_qlt"), Tango::ATTR_VALID);
  const double now_igor = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() +
                          2082844800.0;
  EXPECT_NEAR(*num("root:mon:c_ts"), now_igor, 600);

  sleep_ms(600);
  EXPECT_EQ(num("root:mon:c"), first);
  EXPECT_TRUE(idle_until([&] { return *num("root:mon:c") > first; }, 3000));
  EXPECT_EQ(stop(fixture(), "counter", client), 0);
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
}

// A monitor takes effect at once: the task, waiting its 5000 ms while
// nothing is monitored (or the long period of a slow monitor), is woken when
// the wait becomes shorter. Nothing here wakes it on the test's behalf.
TEST_F(DeliveryTest, AShorterPeriodTakesEffectAtOnce) {
  // The times (ms after t0) at which the destination took a new value,
  // while Igor sends idle messages for ms milliseconds.
  auto changes = [](const std::string& dest, Clock::time_point t0, int ms) {
    std::vector<double> at;
    std::optional<double> last = num(dest);
    idle_until(
        [&] {
          const std::optional<double> now = num(dest);
          if (now != last) at.push_back(ms_since(t0));
          last = now;
          return false;
        },
        ms);
    return at;
  };
  const struct {
    const char* how;
    double first_period;  // of the monitor started; then set to 200 if different
  } cases[] = {{"started at 200 ms", 200}, {"period changed from 60 s to 200 ms", 60000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(manager()->monitored_device_count(), 0u);
    const Clock::time_point t0 = Clock::now();
    const double client = start(fixture(), "counter", "root:w:c", c.first_period);
    ASSERT_GE(client, 0);
    if (c.first_period != 200) {
      ASSERT_EQ(call(FunctionIndex::kSetAttrMonitorPeriod, {fixture(), "counter"}, {200, client}).value, 0);
    }
    const std::vector<double> at = changes("root:w:c", t0, 2200);
    // The value read at the start, then the first poll within about one new
    // period (a hand-over and a read added; 1 s is generous).
    ASSERT_GE(at.size(), 2u);
    EXPECT_LT(at[1], 1000) << "first poll after the start, ms";
    // Then about one value per 200 ms (plus the read): 10 in 2 s at full pace.
    EXPECT_GE(at.size(), 7u);
    const double pace = (at.back() - at[1]) / static_cast<double>(at.size() - 2);
    EXPECT_GT(pace, 150) << "ms between values";
    EXPECT_LT(pace, 400) << "ms between values";
    EXPECT_EQ(stop(fixture(), "counter", -1), 0);
  }
}

TEST_F(DeliveryTest, EveryDeviceIsPolledAtTheSmallestPeriod) {
  const double slow = start(fixture(), "counter", "root:mon:slow", 1000);
  const double fast = start(tg(), "double_scalar", "root:mon:fast", 200);
  ASSERT_GE(slow, 0);
  ASSERT_GE(fast, 0);
  EXPECT_EQ(manager()->periodic_period(), 200u);
  wake_monitor_task();
  // About 10 reads of the counter in 2 s at 200 ms, about 2 at 1000 ms.
  const long at_fast = reads_during(2000);
  EXPECT_GE(at_fast, 5);

  EXPECT_EQ(stop(tg(), "double_scalar", fast), 0);
  EXPECT_EQ(manager()->periodic_period(), 1000u);
  sleep_ms(300);  // the 200 ms wait in progress ends
  // About 3 in 3 s at 1000 ms, about 15 at 200 ms.
  const long at_slow = reads_during(3000);
  EXPECT_GE(at_slow, 1);
  EXPECT_LE(at_slow, 5);
  EXPECT_LT(at_slow, at_fast);
}

TEST_F(DeliveryTest, APeriodOfZeroFallsBackToTheDefaultWait) {
  ASSERT_GE(start(fixture(), "counter", "root:mon:z", 0), 0);
  EXPECT_EQ(manager()->periodic_period(), 0u);
  wake_monitor_task();
  // Read the counter every 100 ms: a step of 2 shows a poll in between.
  const Clock::time_point t0 = Clock::now();
  long last = read_counter();
  double first_poll_ms = -1;
  while (ms_since(t0) < 9000) {
    sleep_ms(100);
    const long now = read_counter();
    if (now - last > 1) {
      first_poll_ms = ms_since(t0);
      break;
    }
    last = now;
  }
  // The task's wait is 5000 ms: nothing soon, something within 9 s.
  EXPECT_GE(first_poll_ms, 2500);
}

TEST_F(DeliveryTest, StartFailsForADeviceThatCannotBeOpenedOrAnUnknownAttribute) {
  const struct {
    std::string dev, attr;
  } cases[] = {{"sys/no_such/device", "double_scalar"}, {fixture(), "no_such_attribute"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dev + "/" + c.attr);
    EXPECT_EQ(start(c.dev, c.attr, "root:mon:bad", 100), -1);
    EXPECT_EQ(error_code(), -1);
    const std::vector<Row> expected = {
        {"ERROR", "MonitoredObjectManager::add_attribute failed",
         "failed to monitor " + c.dev + "/" + c.attr, "XFUNC::tango_add_monitored_attr"},
        {"ERROR", "internal error",
         "failed to obtain a valid device reference - check both device and attribute name",
         "MonitoredObjectManager::add_attribute"}};
    EXPECT_EQ(error_rows(), expected);
    EXPECT_EQ(manager()->monitored_device_count(), 0u);
  }
}

TEST_F(DeliveryTest, ANullStringRecordsOneErrorAndCallsNothing) {
  const double client = start(fixture(), "counter", "root:mon:n", 1000);
  ASSERT_GE(client, 0);
  const struct {
    FunctionIndex index;
    std::vector<std::string> strings;
    std::vector<double> doubles;
    std::size_t null_index;
    const char* origin;
  } cases[] = {
      {FunctionIndex::kStartAttrMonitor,
       {fixture(), "counter", "root:mon:n2"},
       {100},
       2,
       "XFUNC::tango_add_monitored_attr"},
      {FunctionIndex::kStopAttrMonitor,
       {fixture(), "counter"},
       {-1},
       0,
       "XFUNC::tango_remove_monitored_attr"},
      {FunctionIndex::kSuspendAttrMonitor,
       {fixture(), "counter"},
       {-1},
       1,
       "XFUNC::tango_suspend_monitor"},
      {FunctionIndex::kResumeAttrMonitor,
       {fixture(), "counter"},
       {-1},
       0,
       "XFUNC::tango_resume_monitor"},
      {FunctionIndex::kSetAttrMonitorPeriod,
       {fixture(), "counter"},
       {5, -1},
       0,
       "XFUNC::tango_change_monitor_period"},
      {FunctionIndex::kStartAttrEvent,
       {fixture(), "event_double", "root:mon:e", "change"},
       {},
       3,
       "XFUNC::tango_start_attr_event"},
      {FunctionIndex::kSetAttrMonitorDepth,
       {fixture(), "counter"},
       {5, -1},
       1,
       "XFUNC::tango_set_attr_monitor_depth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const Outcome o = call(c.index, c.strings, c.doubles, c.null_index);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.value, -1);
    EXPECT_EQ(error_rows(),
              (std::vector<Row>{{"ERROR", std::string(c.origin) + " failed",
                                 "XOP internal error (handle_to_str failed)", c.origin}}));
    EXPECT_EQ(manager()->period_list(), std::vector<std::uint32_t>{1000});
    EXPECT_EQ(manager()->monitored_devices(), std::vector<std::string>{fixture()});
    EXPECT_EQ(manager()->event_client_count(), 0u);
  }
}

TEST_F(DeliveryTest, ArgumentsAreTruncatedAndClientsCountUp) {
  const double a = start(fixture(), "counter", "root:mon:a", 99.9);
  EXPECT_EQ(manager()->periodic_period(), 99u);
  // Another destination is another client; the same one is the same client.
  const double b = start(fixture(), "counter", "root:mon:b", 500);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(start(fixture(), "counter", "root:mon:a", 20), a);
  EXPECT_EQ(manager()->periodic_period(), 99u);
  EXPECT_EQ(call(FunctionIndex::kSetAttrMonitorPeriod, {fixture(), "counter"}, {250.7, -1.0}).value,
            0);
  EXPECT_EQ(manager()->periodic_period(), 250u);
  // -1.0: every client of the attribute at once.
  EXPECT_EQ(stop(fixture(), "counter", -1.0), 0);
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
  EXPECT_GT(start(fixture(), "counter", "root:mon:a", 100), b);
}

TEST_F(DeliveryTest, SuspendResumeAndPeriodThroughTheEntryPoints) {
  // Two clients of one attribute; the second keeps receiving throughout, so
  // the polls and deliveries go on while the first is held back.
  const double client = start(fixture(), "counter", "root:mon:s", 50);
  ASSERT_GE(start(fixture(), "counter", "root:mon:t", 50), 0);
  ASSERT_GE(client, 0);
  wake_monitor_task();
  ASSERT_EQ(call(FunctionIndex::kSuspendAttrMonitor, {fixture(), "counter"}, {client}).value, 0);
  // The registrations' forced delivery still comes, then nothing while
  // suspended.
  idle(300);
  const std::optional<double> held = num("root:mon:s");
  ASSERT_TRUE(held.has_value());
  const double other = *num("root:mon:t");
  EXPECT_TRUE(idle_until([&] { return *num("root:mon:t") > other + 2; }, 3000));
  EXPECT_EQ(num("root:mon:s"), held);

  ASSERT_EQ(call(FunctionIndex::kResumeAttrMonitor, {fixture(), "counter"}, {client}).value, 0);
  EXPECT_TRUE(idle_until([&] { return *num("root:mon:s") > *held; }, 3000));

  // A period far above the polls': the client is not due for a long while.
  ASSERT_EQ(
      call(FunctionIndex::kSetAttrMonitorPeriod, {fixture(), "counter"}, {100000, client}).value,
      0);
  EXPECT_EQ(manager()->periodic_period(), 50u);
  idle(100);
  const std::optional<double> slow = num("root:mon:s");
  const double other2 = *num("root:mon:t");
  EXPECT_TRUE(idle_until([&] { return *num("root:mon:t") > other2 + 2; }, 3000));
  EXPECT_EQ(num("root:mon:s"), slow);
}

TEST_F(DeliveryTest, AClientThatCannotTakeTheValueLeavesItForTheNext) {
  // Each attribute has a first client whose destination is an object of
  // another kind (the value cannot land there) and a second client of the
  // right kind: the second gets the value, valid, every time.
  ASSERT_TRUE(igor_model::make_folders("root:m"));
  igor_model::make_wave("root:m:w", NT_FP64, {2});
  igor_model::make_wave("root:m:ws", NT_FP64, {2});
  igor_model::make_wave("root:m:wd", TEXT_WAVE_TYPE, {2});
  const struct {
    const char* attribute;
    const char* clash;
    const char* dest;
  } cases[] = {
      {"State", "root:m:w", "root:m:st"},
      {"string_scalar", "root:m:ws", "root:m:s"},
      {"double_scalar", "root:m:wd", "root:m:d"},
  };
  for (const auto& c : cases) {
    ASSERT_GE(start(tg(), c.attribute, c.clash, 100), 0) << c.attribute;
    ASSERT_GE(start(tg(), c.attribute, c.dest, 100), 0) << c.attribute;
  }
  wake_monitor_task();
  std::string name = tg();
  Tango::DeviceProxy direct(name);
  const Tango::DevState state = direct.state();
  // Registration delivers once at once; the polls that follow deliver to
  // both clients of each attribute in turn.
  idle(1500);
  EXPECT_EQ(num("root:m:st_qlt"), Tango::ATTR_VALID);
  EXPECT_EQ(num("root:m:d_qlt"), Tango::ATTR_VALID);
  EXPECT_EQ(num("root:m:s_qlt"), Tango::ATTR_VALID);
  EXPECT_EQ(num("root:m:st"), static_cast<double>(state));
  EXPECT_TRUE(std::isfinite(num("root:m:d").value_or(NAN)));
  const auto text = igor_model::str_var("root:m:s");
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(*text, "Error Reading Attribute");
  // The clashing destinations are left as they were.
  for (const char* clash : {"root:m:w", "root:m:ws", "root:m:wd"}) {
    EXPECT_EQ(igor_model::dims(igor_model::wave(clash)), (std::vector<CountInt>{2})) << clash;
  }
}

}  // namespace
}  // namespace monitor_it
