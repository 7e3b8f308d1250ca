// Trends against the test bed: a polled client and an event client that
// keep every value in rolling waves (value, _ts, _qlt), the monitor
// functions acting on them, and the trends refused with their records.
#include <gtest/gtest.h>
#include <tango.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/monitor_harness.h"

namespace monitor_it {
namespace {

class TrendTest : public MonitorTest {
 protected:
  static double set_depth(const std::string& dev, const std::string& attr, double depth,
                          double client) {
    return call(FunctionIndex::kSetAttrMonitorDepth, {dev, attr}, {depth, client}).value;
  }
  static double call_on(FunctionIndex f, const std::string& dev, const std::string& attr,
                        double client) {
    return call(f, {dev, attr}, {client}).value;
  }

  static std::vector<double> points(const std::string& path) {
    waveHndl w = igor_model::wave(path);
    return w ? igor_model::values(w) : std::vector<double>{};
  }

  // The trend's three waves hold the same number of points, the values
  // count up by one, the time stamps only grow and every quality is valid.
  static void expect_unbroken(const std::string& dest) {
    const std::vector<double> v = points(dest);
    const std::vector<double> ts = points(dest + "_ts");
    const std::vector<double> q = points(dest + "_qlt");
    ASSERT_FALSE(v.empty()) << dest;
    ASSERT_EQ(ts.size(), v.size()) << dest;
    ASSERT_EQ(q.size(), v.size()) << dest;
    EXPECT_EQ(WaveType(igor_model::wave(dest + "_qlt")), NT_I32);
    for (std::size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(q[i], 0) << dest << " point " << i;
      if (i == 0) continue;
      EXPECT_EQ(v[i], v[i - 1] + 1) << dest << " point " << i;
      EXPECT_GT(ts[i], ts[i - 1]) << dest << " point " << i;
    }
  }

  void write_event_double(double v) {
    if (!writer_) writer_.reset(new Tango::DeviceProxy(fixture().c_str()));
    Tango::DeviceAttribute a("event_double", v);
    writer_->write_attribute(a);
  }

  std::unique_ptr<Tango::DeviceProxy> writer_;
};

TEST_F(TrendTest, NoValueOfA20msMonitorIsLost) {
  const double client = start(fixture(), "counter", "root:tr:c", 20);
  ASSERT_GE(client, 0);
  // Before any hand-over, as an Igor procedure does.
  ASSERT_EQ(set_depth(fixture(), "counter", 500, client), 0);
  wake_monitor_task();
  idle(3000);
  EXPECT_EQ(stop(fixture(), "counter", client), 0);
  const std::vector<double> v = points("root:tr:c");
  // 150 polls in 3 s; far fewer only on a machine too loaded to tell.
  EXPECT_GE(v.size(), 50u);
  EXPECT_LE(v.size(), 500u);
  expect_unbroken("root:tr:c");
  // Igor seconds, close to now.
  const double now = std::time(nullptr) + 2082844800.0;
  EXPECT_NEAR(points("root:tr:c_ts").back(), now, 60);
}

TEST_F(TrendTest, AnEventClientKeepsEveryFastWrite) {
  write_event_double(-1);
  const double client = start_event(fixture(), "event_double", "root:tr:e", "change");
  ASSERT_GE(client, 0);
  // TANGO's event channel joins the server's a moment after the
  // subscription (its first value comes by a read); what the server pushes
  // before is seen by no client. A pushed value that arrives shows the
  // channel is up: one is pushed again until one does, and whatever is still
  // on its way is handed over before the trend starts.
  bool up = false;
  for (int attempt = 0; attempt < 20 && !up; ++attempt) {
    write_event_double(0.5 + attempt);
    up = idle_until([] { return num("root:tr:e").value_or(0) >= 0.5; }, 500);
  }
  ASSERT_TRUE(up);
  idle(300);
  // The latest-value delivery left variables where the trend's waves go.
  for (const char* n : {"root:tr:e", "root:tr:e_ts", "root:tr:e_qlt"}) igor_model::kill_object(n);
  ASSERT_EQ(set_depth(fixture(), "event_double", 1000, client), 0);
  for (int i = 1; i <= 200; ++i) {
    write_event_double(i);
    // Some hand-overs while the values come.
    if (i % 40 == 0) igor_model::send_message(xop::message::kIdle);
  }
  EXPECT_TRUE(idle_until([] {
    const std::vector<double> v = points("root:tr:e");
    return !v.empty() && v.back() == 200;
  }, 10000));
  const std::vector<double> v = points("root:tr:e");
  ASSERT_EQ(v.size(), 200u);
  EXPECT_EQ(v.front(), 1);
  expect_unbroken("root:tr:e");
  EXPECT_EQ(stop(fixture(), "event_double", client), 0);
}

TEST_F(TrendTest, MonitorFunctionsActOnTrends) {
  const double client = start(fixture(), "counter", "root:tr:f", 20);
  ASSERT_EQ(set_depth(fixture(), "counter", 100000, client), 0);
  wake_monitor_task();
  idle(400);
  // Suspended, the trend keeps filling; the waves do not move.
  EXPECT_EQ(call_on(FunctionIndex::kSuspendAttrMonitor, fixture(), "counter", client), 0);
  idle(60);
  const std::size_t suspended_at = points("root:tr:f").size();
  idle(400);
  EXPECT_EQ(points("root:tr:f").size(), suspended_at);
  EXPECT_EQ(call_on(FunctionIndex::kResumeAttrMonitor, fixture(), "counter", client), 0);
  idle(200);
  EXPECT_GT(points("root:tr:f").size(), suspended_at + 5);
  // A new period keeps the trend.
  EXPECT_EQ(call(FunctionIndex::kSetAttrMonitorPeriod, {fixture(), "counter"}, {40, client}).value,
            0);
  idle(400);
  expect_unbroken("root:tr:f");
  // Depth 5 keeps the newest five at once; 0 ends the trend, the waves stay.
  ASSERT_EQ(set_depth(fixture(), "counter", 5, -1), 0);
  EXPECT_EQ(points("root:tr:f").size(), 5u);
  idle(200);
  expect_unbroken("root:tr:f");
  EXPECT_EQ(points("root:tr:f").size(), 5u);
  ASSERT_EQ(set_depth(fixture(), "counter", 0, client), 0);
  const std::vector<double> kept = points("root:tr:f");
  idle(200);
  EXPECT_EQ(points("root:tr:f"), kept);
  // A new trend carries on in the waves it finds.
  ASSERT_EQ(set_depth(fixture(), "counter", 10, client), 0);
  idle(300);
  EXPECT_EQ(points("root:tr:f").size(), 10u);
  EXPECT_EQ(points("root:tr:f_ts").size(), 10u);
  // Closing the device ends the client and its trend.
  EXPECT_EQ(call(FunctionIndex::kCloseDevice, {fixture()}).value, 0);
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
  EXPECT_EQ(set_depth(fixture(), "counter", 10, client), 0) << "no client: nothing to do";
}

TEST_F(TrendTest, RefusedTrendsChangeNothing) {
  igor_model::set_num("root:taken", 0);
  const double spectrum = start(fixture(), "empty_spectrum", "root:tr:sp", 100);
  const double image = start(fixture(), "empty_image", "root:tr:im", 100);
  const double encoded = start(fixture(), "encoded", "root:tr:en", 100);
  const double taken = start(fixture(), "counter", "root:taken", 100);
  ASSERT_GE(spectrum, 0);
  ASSERT_GE(image, 0);
  ASSERT_GE(encoded, 0);
  ASSERT_GE(taken, 0);
  const struct {
    const char* attr;
    double client;
    const char* reason;
    std::string desc;
  } cases[] = {
      {"empty_spectrum", spectrum, "not a scalar attribute",
       fixture() + "/empty_spectrum is a spectrum attribute: a trend keeps the values of scalar "
                   "attributes only"},
      {"empty_image", -1, "not a scalar attribute",
       fixture() + "/empty_image is an image attribute: a trend keeps the values of scalar "
                   "attributes only"},
      {"encoded", encoded, "unsupported TANGO data type",
       fixture() + "/encoded has values of a type a trend does not keep (numbers, booleans, "
                   "states, enumerations and strings only)"},
      {"counter", taken, "destination taken",
       "a trend writes a wave named taken but a variable or string holds that name (kill it, or "
       "give the client another destination)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(set_depth(fixture(), c.attr, 10, c.client), -1);
    const std::vector<Row> rows = error_rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{"ERROR", "tango_set_attr_monitor_depth failed",
                            "failed to set the monitor depth of " + fixture() + "/" + c.attr,
                            "XFUNC::tango_set_attr_monitor_depth"}));
    EXPECT_EQ(rows[1], (Row{"ERROR", c.reason, c.desc,
                            "MonitoredObjectManager::change_monitor_depth"}));
  }
  // The clients deliver their latest values as before.
  igor_model::kill_object("root:tr:sp");
  wake_monitor_task();
  EXPECT_TRUE(idle_until([] { return igor_model::wave("root:tr:sp") != nullptr; }, 5000));
  const double before = num("root:taken").value_or(-1);
  EXPECT_TRUE(idle_until([&] { return num("root:taken").value_or(-1) > before; }, 5000));
  EXPECT_EQ(igor_model::wave("root:taken_ts"), nullptr);
}

}  // namespace
}  // namespace monitor_it
