// Trends: the ring of waiting values, the rolling waves a hand-over appends
// to, and a polled client's trend beside latest-value clients, driven by a
// clock the test moves and written into the in-memory Igor.
#include "monitor/trend.h"

#include <gtest/gtest.h>
#include <tango.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec/trend_writer.h"
#include "host/igor_model.h"
#include "monitor/monitor_test_support.h"
#include "monitor/monitored_attribute.h"

namespace monitor_test {
namespace {

const char* const kDevice = "test/trend/1";
constexpr double kIgorEpoch = 2082844800.0;

std::vector<double> wave_values(const std::string& path) {
  waveHndl w = igor_model::wave(path);
  return w ? igor_model::values(w) : std::vector<double>{-1};
}

std::vector<double> range(double from, double to) {
  std::vector<double> v;
  for (double x = from; x <= to; ++x) v.push_back(x);
  return v;
}

Tango::DeviceAttribute string_value(const std::string& text, long seconds) {
  std::string name = "s";
  std::string copy = text;
  Tango::DeviceAttribute a(name, copy);
  a.quality = Tango::ATTR_VALID;
  a.time.tv_sec = static_cast<CORBA::Long>(seconds);
  a.time.tv_usec = 0;
  a.time.tv_nsec = 0;
  return a;
}

TEST(TrendRingTest, KeepsTheNewestDepthInOrderAcrossItsWrap) {
  // Depths around the ring's first capacity and its doubling.
  for (std::size_t depth : {1u, 5u, 16u, 17u, 40u}) {
    Trend::Ring ring;
    for (int i = 1; i <= 100; ++i) {
      TrendWriter::Point p;
      p.value = i;
      p.time = 1000 + i;
      p.quality = i % 5;
      ring.push(p, depth, false);
      ASSERT_LE(ring.size(), depth);
    }
    TrendWriter::Slice slices[2];
    const std::size_t n = ring.slices(slices);
    std::vector<double> values, times;
    std::vector<int> qualities;
    for (std::size_t s = 0; s < n; ++s) {
      for (std::size_t i = 0; i < slices[s].count; ++i) {
        values.push_back(slices[s].values[i]);
        times.push_back(slices[s].times[i]);
        qualities.push_back(slices[s].qualities[i]);
      }
    }
    const std::vector<double> want = range(101 - static_cast<double>(depth), 100);
    EXPECT_EQ(values, want) << depth;
    ASSERT_EQ(times.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(times[i], 1000 + want[i]);
      EXPECT_EQ(qualities[i], static_cast<int>(want[i]) % 5);
    }
    ring.cut(2);
    const std::size_t m = ring.slices(slices);
    ASSERT_EQ(m, 1u);
    ASSERT_EQ(slices[0].count, std::min<std::size_t>(2, depth));
    EXPECT_EQ(slices[0].values[slices[0].count - 1], 100);
  }
}

class TrendTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    add_device(kDevice, {{"x", Tango::DEV_DOUBLE, Tango::SCALAR},
                         {"s", Tango::DEV_STRING, Tango::SCALAR}});
  }

  // values first..last stored, delivered after every `every` of them (0:
  // never), the clock moving 10 ms a value.
  void feed(MonitoredAttribute& a, int first, int last, int every) {
    for (int i = first; i <= last; ++i) {
      Tango::DeviceAttribute v = double_value("x", i, 1000 + i);
      a.set_value(v);
      advance_ms(10);
      if (every != 0 && (i - first + 1) % every == 0) a.deliver();
    }
  }
};

TEST_F(TrendTest, RollingEdge) {
  struct Case {
    const char* name;
    int every;  // values between hand-overs; 0: one hand-over at the end
  };
  for (const Case& c : {Case{"a hand-over per value", 1}, Case{"every seven values", 7},
                        Case{"all fifty waiting at once", 0}}) {
    SCOPED_TRACE(c.name);
    igor_model::kill_object("root:t");
    igor_model::kill_object("root:t_ts");
    igor_model::kill_object("root:t_qlt");
    MonitoredAttribute a(kDevice, "x", 0, context());
    const std::int32_t id = a.register_client(0, "root:t");
    a.set_depth(5, id, Tango::DEV_DOUBLE);
    feed(a, 1, 50, c.every);
    // Waiting values never exceed the depth.
    EXPECT_LE(a.clients().at(id).trend->waiting(), 5u);
    a.deliver();
    EXPECT_EQ(wave_values("root:t"), range(46, 50));
    std::vector<double> ts = wave_values("root:t_ts");
    ASSERT_EQ(ts.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ts[i], kIgorEpoch + 1046 + i);
    EXPECT_EQ(wave_values("root:t_qlt"), std::vector<double>(5, 0));
    EXPECT_EQ(WaveType(igor_model::wave("root:t_qlt")), NT_I32);
  }
}

TEST_F(TrendTest, SmallerDepthKeepsTheNewestAtOnce) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(500, id, Tango::DEV_DOUBLE);
  feed(a, 1, 300, 20);
  feed(a, 301, 305, 0);  // five still waiting
  a.set_depth(10, id, Tango::DEV_DOUBLE);
  EXPECT_EQ(wave_values("root:t"), range(296, 305));
  EXPECT_EQ(wave_values("root:t_ts").size(), 10u);
  feed(a, 306, 308, 1);
  EXPECT_EQ(wave_values("root:t"), range(299, 308));
  // A larger depth grows from what is there.
  a.set_depth(12, id, Tango::DEV_DOUBLE);
  feed(a, 309, 311, 1);
  EXPECT_EQ(wave_values("root:t"), range(300, 311));
}

TEST_F(TrendTest, TrendAndLatestValueClientsOfOneAttribute) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t latest = a.register_client(0, "root:v");
  const std::int32_t trended = a.register_client(1000, "root:t");
  a.set_depth(100, trended, Tango::DEV_DOUBLE);
  // The trend client's period paces its hand-overs: ten values arrive
  // before it is due again, and it gets all of them.
  feed(a, 1, 30, 1);
  EXPECT_EQ(num("root:v"), 30);
  EXPECT_EQ(igor_model::wave("root:t"), nullptr);  // not due yet: the values wait
  advance_ms(1000);
  a.deliver();
  EXPECT_EQ(wave_values("root:t"), range(1, 30));
  (void)latest;
}

TEST_F(TrendTest, ASuspendedTrendWaitsWhateverRegistersMeanwhile) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(100, id, Tango::DEV_DOUBLE);
  feed(a, 1, 3, 1);
  a.suspend(id);
  feed(a, 4, 6, 1);
  // A new client's forced delivery is not the trend's.
  a.register_client(0, "root:v");
  feed(a, 7, 7, 1);
  EXPECT_EQ(num("root:v"), 7);
  EXPECT_EQ(wave_values("root:t"), range(1, 3));
  a.resume(id);
  a.deliver();
  EXPECT_EQ(wave_values("root:t"), range(1, 7));
}

TEST_F(TrendTest, FailuresAreDatedPlaceholders) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(10, id, Tango::DEV_DOUBLE);
  Tango::DeviceAttribute v = double_value("x", 7, 1000);
  a.set_value(v);
  const double before = std::time(nullptr) + kIgorEpoch;
  a.set_error();
  Tango::DeviceAttribute invalid = double_value("x", 8, 2000);
  invalid.quality = Tango::ATTR_INVALID;
  a.set_value(invalid);
  a.deliver();
  const std::vector<double> values = wave_values("root:t");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 7);
  EXPECT_TRUE(std::isnan(values[1]));
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(wave_values("root:t_qlt"), (std::vector<double>{0, 1, 1}));
  const std::vector<double> ts = wave_values("root:t_ts");
  EXPECT_EQ(ts[0], kIgorEpoch + 1000);
  EXPECT_GE(ts[1], before - 1);  // the attempt's time
  EXPECT_LE(ts[1], before + 60);
  EXPECT_EQ(ts[2], kIgorEpoch + 2000);
}

TEST_F(TrendTest, TextTrendRolls) {
  MonitoredAttribute a(kDevice, "s", 1, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(3, id, Tango::DEV_STRING);
  for (int i = 1; i <= 5; ++i) {
    Tango::DeviceAttribute v = string_value("v" + std::to_string(i), 1000 + i);
    a.set_value(v);
    advance_ms(10);
    if (i % 2 == 0) a.deliver();
  }
  a.set_error();
  a.deliver();
  waveHndl w = igor_model::wave("root:t");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(WaveType(w), TEXT_WAVE_TYPE);
  EXPECT_EQ(igor_model::texts(w),
            (std::vector<std::string>{"v4", "v5", "Error Reading Attribute"}));
  EXPECT_EQ(wave_values("root:t_qlt"), (std::vector<double>{0, 0, 1}));
}

TEST_F(TrendTest, EndingATrendHandsOverWhatWaitsAndReturnsToTheLatestValue) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(10, id, Tango::DEV_DOUBLE);
  feed(a, 1, 4, 0);
  a.set_depth(0, id, Tango::DEV_DOUBLE);
  EXPECT_EQ(wave_values("root:t"), range(1, 4));
  EXPECT_EQ(a.trend_count(), 0u);
  // The waves stay (the latest value cannot take their name) until the
  // user kills them.
  feed(a, 5, 5, 1);
  EXPECT_EQ(wave_values("root:t"), range(1, 4));
  igor_model::kill_object("root:t");
  feed(a, 6, 6, 1);
  EXPECT_EQ(num("root:t"), 6);
}

TEST_F(TrendTest, WavesTheUserChangedStartAfresh) {
  MonitoredAttribute a(kDevice, "x", 0, context());
  const std::int32_t id = a.register_client(0, "root:t");
  a.set_depth(10, id, Tango::DEV_DOUBLE);
  feed(a, 1, 6, 3);
  // The time stamps lose points, the value wave turns single precision.
  waveHndl ts = igor_model::wave("root:t_ts");
  CountInt sizes[MAX_DIMENSIONS + 1] = {2};
  ASSERT_EQ(MDChangeWave(ts, -1, sizes), 0);
  feed(a, 7, 7, 1);
  EXPECT_EQ(wave_values("root:t"), range(5, 7));
  EXPECT_EQ(wave_values("root:t_ts").size(), 3u);
  EXPECT_EQ(wave_values("root:t_qlt").size(), 3u);
  igor_model::kill_object("root:t_qlt");
  feed(a, 8, 8, 1);
  EXPECT_EQ(wave_values("root:t"), range(8, 8));
  EXPECT_EQ(wave_values("root:t_qlt"), std::vector<double>{0});
}

TEST_F(TrendTest, NamesAVariableHoldsAreRefused) {
  igor_model::set_num("root:taken_ts", 1);
  EXPECT_EQ(TrendWriter::check_names("root:taken", "test"), -1);
  EXPECT_EQ(top_error()[0], "destination taken");
  EXPECT_EQ(TrendWriter::check_names("root:free", "test"), 0);
  igor_model::set_str("root:text_qlt", "x");
  EXPECT_EQ(TrendWriter::check_names("root:text", "test"), -1);
  // A folder of the name is no obstacle: waves and folders have names apart.
  igor_model::make_folders("root:sub:t");
  EXPECT_EQ(TrendWriter::check_names("root:sub:t", "test"), 0);
  igor_model::make_wave("root:w", NT_FP32, {3});
  EXPECT_EQ(TrendWriter::check_names("root:w", "test"), 0);
  EXPECT_EQ(TrendWriter::check_names("root:no:such:folder:t", "test"), 0);
  // 27 characters fit (with "_qlt", 31); 28 do not.
  const std::string fits(27, 'n');
  EXPECT_EQ(TrendWriter::check_names("root:" + fits + "x", "test"), -1);
  EXPECT_EQ(top_error()[0], "invalid destination");
  EXPECT_EQ(TrendWriter::check_names("root:" + fits, "test"), 0);
}

}  // namespace
}  // namespace monitor_test
