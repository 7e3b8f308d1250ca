// Event clients against the test bed: values the servers push (the fixture's
// writes and timer, TangoTest's polling thread) reach Igor at the idle
// hand-over with their own time stamps; refused subscriptions leave TANGO's
// records; the monitor functions act on event clients; a server that is
// killed and comes back; devices closed and the module cleaned up while
// events keep coming (the sanitizer builds watch for a callback into a
// destroyed client or descriptor).
#include <gtest/gtest.h>
#include <tango.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/monitor_harness.h"

namespace monitor_it {
namespace {

class EventTest : public MonitorTest {
 protected:
  void TearDown() override {
    if (restart_fixture_) testbed("start-server fixture");
    MonitorTest::TearDown();
  }

  // Writes event_double of the fixture through a client of the test's own;
  // each write makes the fixture push a change, an archive and a user event.
  void write_event_double(double v) {
    if (!writer_) writer_.reset(new Tango::DeviceProxy(fixture().c_str()));
    Tango::DeviceAttribute a("event_double", v);
    writer_->write_attribute(a);
  }

  // The monitor functions on one client (or -1) of an attribute: their results.
  static double suspend(const std::string& attr, double client) {
    return call(FunctionIndex::kSuspendAttrMonitor, {fixture_device(), attr}, {client}).value;
  }
  static double resume(const std::string& attr, double client) {
    return call(FunctionIndex::kResumeAttrMonitor, {fixture_device(), attr}, {client}).value;
  }
  static double set_period(const std::string& attr, double period, double client) {
    return call(FunctionIndex::kSetAttrMonitorPeriod, {fixture_device(), attr}, {period, client})
        .value;
  }
  static std::string fixture_device() { return env("VELMOR_FIXTURE_DEVICE"); }

  static double value_or(const std::string& path, double missing = -12345) {
    const std::optional<double> v = num(path);
    return v ? *v : missing;
  }
  static bool holds(const std::string& path, double v) { return value_or(path) == v; }

  bool restart_fixture_ = false;

 private:
  std::unique_ptr<Tango::DeviceProxy> writer_;
};

double igor_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
             .count() +
         2082844800.0;
}

TEST_F(EventTest, AChangeEventSubscriptionDeliversEveryWrittenValue) {
  write_event_double(0.25);
  const double client = start_event(fixture(), "event_double", "root:ev:d", "change");
  ASSERT_GE(client, 0) << ::testing::PrintToString(error_rows());
  EXPECT_EQ(manager()->event_client_count(), 1u);
  EXPECT_EQ(error_code(), 0);

  // TANGO hands the current value over with the subscription.
  ASSERT_TRUE(idle_until([] { return holds("root:ev:d", 0.25); }, 2000));

  std::vector<double> stamps;
  for (double v : {1.5, -2.0, 1e6}) {
    SCOPED_TRACE(v);
    const double before = igor_now();
    write_event_double(v);
    ASSERT_TRUE(idle_until([&] { return holds("root:ev:d", v); }, 3000));
    EXPECT_EQ(num("root:ev:d_qlt"), Tango::ATTR_VALID);
    const double ts = value_or("root:ev:d_ts");
    // The value's own time stamp: when the fixture pushed it.
    EXPECT_GE(ts, before - 1.0);
    EXPECT_LE(ts, igor_now() + 1.0);
    if (!stamps.empty()) {
      EXPECT_GT(ts, stamps.back());
    }
    stamps.push_back(ts);
    idle(150);  // longer than a hand-over: the value stays as it was
    EXPECT_TRUE(holds("root:ev:d", v));
    EXPECT_EQ(value_or("root:ev:d_ts"), ts);
  }
  EXPECT_EQ(stop(fixture(), "event_double", client), 0);
  EXPECT_EQ(manager()->event_client_count(), 0u);
  write_event_double(7);
  idle(300);
  EXPECT_TRUE(holds("root:ev:d", 1e6)) << "a stopped client receives nothing";
}

// With only event clients, the hand-over runs when an event arrived: not at
// every idle message the pacer allows.
TEST_F(EventTest, AnEventValueRaisesTheValuesWaitingState) {
  write_event_double(0.5);
  const double client = start_event(fixture(), "event_double", "root:ew:d", "change");
  ASSERT_GE(client, 0) << ::testing::PrintToString(error_rows());
  ASSERT_TRUE(idle_until([] { return holds("root:ew:d", 0.5); }, 2000));
  idle(150);
  EXPECT_FALSE(manager()->values_waiting());
  EXPECT_FALSE(manager()->ready_to_deliver()) << "a hand-over with nothing arrived";
  write_event_double(2.5);
  const Clock::time_point t0 = Clock::now();
  while (!manager()->ready_to_deliver() && ms_since(t0) < 3000) sleep_ms(1);
  EXPECT_TRUE(manager()->values_waiting());
  EXPECT_TRUE(manager()->ready_to_deliver());
  EXPECT_TRUE(holds("root:ew:d", 0.5)) << "delivered before a hand-over";
  ASSERT_TRUE(idle_until([] { return holds("root:ew:d", 2.5); }, 1000));
  EXPECT_FALSE(manager()->ready_to_deliver());

  // A value that arrived while the client was suspended is handed over once
  // it is resumed, with no new event.
  EXPECT_EQ(suspend("event_double", client), 0);
  write_event_double(3.5);
  idle(300);
  EXPECT_TRUE(holds("root:ew:d", 2.5));
  EXPECT_EQ(resume("event_double", client), 0);
  EXPECT_TRUE(manager()->ready_to_deliver());
  EXPECT_TRUE(idle_until([] { return holds("root:ew:d", 3.5); }, 1000));
  EXPECT_EQ(stop(fixture(), "event_double", client), 0);
}

TEST_F(EventTest, EveryKindOfEventAndOneSequenceOfClients) {
  const double polled = start(fixture(), "counter", "root:kinds:counter", 1000);
  ASSERT_GE(polled, 0);
  const struct {
    const char* kind;
    const char* dest;
  } kinds[] = {{"change", "root:kinds:change"},
               {"archive", "root:kinds:archive"},
               {"user", "root:kinds:user"}};
  double expected_id = polled + 1;
  for (const auto& k : kinds) {
    const double id = start_event(fixture(), "event_double", k.dest, k.kind);
    EXPECT_EQ(id, expected_id) << k.kind << ": the monitor clients' sequence";
    expected_id = id + 1;
  }
  // The same destination and event again: the same client, one more
  // registration; one stop keeps it.
  const double again = start_event(fixture(), "event_double", "root:kinds:change", "change");
  EXPECT_EQ(again, polled + 1);
  EXPECT_EQ(stop(fixture(), "event_double", again), 0);
  EXPECT_EQ(manager()->event_client_count(), 3u);

  write_event_double(42.5);
  for (const auto& k : kinds) {
    EXPECT_TRUE(idle_until([&] { return holds(k.dest, 42.5); }, 3000)) << k.kind;
  }
  EXPECT_GE(value_or("root:kinds:counter"), 1) << "the polled client still delivers";
}

TEST_F(EventTest, ChangeAndPeriodicEventsOfATangoTestPollingThread) {
  const std::string tg3 = env("VELMOR_TG3_DEVICE");
  const std::string attr = env("VELMOR_TG3_EVENT_ATTR");
  const double period_ms = std::atof(env("VELMOR_TG3_EVENT_PERIOD_MS").c_str());
  if (tg3.empty() || attr.empty() || period_ms <= 0) GTEST_SKIP() << "no polled TangoTest";
  ASSERT_GE(start_event(tg3, attr, "root:tg:periodic", "periodic"), 0)
      << ::testing::PrintToString(error_rows());
  ASSERT_GE(start_event(tg3, attr, "root:tg:change", "change"), 0);

  // Distinct time stamps delivered during 4 s: periodic events come at the
  // configured period, change events with each new value (TangoTest makes
  // about one a second).
  std::set<double> periodic, change, values;
  const Clock::time_point t0 = Clock::now();
  idle_until(
      [&] {
        if (num("root:tg:periodic_ts")) periodic.insert(*num("root:tg:periodic_ts"));
        if (num("root:tg:change_ts")) {
          change.insert(*num("root:tg:change_ts"));
          values.insert(*num("root:tg:change"));
        }
        return false;
      },
      4000);
  const double seconds = ms_since(t0) / 1000.0;
  const double expected = seconds * 1000.0 / period_ms;
  EXPECT_GE(periodic.size(), expected * 0.6) << "periodic events in " << seconds << " s";
  EXPECT_LE(periodic.size(), expected * 1.4 + 1);
  EXPECT_GE(values.size(), 2u) << "new values arrive as change events";
  EXPECT_EQ(num("root:tg:change_qlt"), Tango::ATTR_VALID);
}

// What a raw TANGO client gets for the same subscription.
std::vector<Row> raw_subscription_rows(const std::string& dev, const std::string& attr,
                                       Tango::EventType type) {
  struct Quiet : Tango::CallBack {
    void push_event(Tango::EventData*) override {}
  } quiet;
  return device_it::tango_rows([&] {
    Tango::DeviceProxy proxy(dev.c_str());
    const int id = proxy.subscribe_event(attr, type, &quiet, false);
    proxy.unsubscribe_event(id);
  });
}

TEST_F(EventTest, ARefusedSubscriptionLeavesTangosRecordsUnderOurs) {
  const std::string tg3 = env("VELMOR_TG3_DEVICE");
  const std::string tg3_attr = env("VELMOR_TG3_EVENT_ATTR");
  const struct {
    std::string dev, attr, kind;
    Tango::EventType type;
    const char* tango_reason;  // TANGO's bottom record
  } cases[] = {
      {fixture(), "counter", "change", Tango::CHANGE_EVENT, "API_AttributePollingNotStarted"},
      {fixture(), "no_such_attribute", "change", Tango::CHANGE_EVENT, "API_AttrNotFound"},
      {tg3, tg3_attr, "archive", Tango::ARCHIVE_EVENT, "API_EventPropertiesNotSet"},
  };
  for (const auto& c : cases) {
    if (c.dev.empty() || c.attr.empty()) continue;
    SCOPED_TRACE(c.dev + "/" + c.attr + " " + c.kind);
    const std::vector<Row> tango = raw_subscription_rows(c.dev, c.attr, c.type);
    ASSERT_FALSE(tango.empty()) << "TANGO refuses it";
    EXPECT_EQ(tango.back().reason, c.tango_reason);

    EXPECT_EQ(start_event(c.dev, c.attr, "root:refused:v", c.kind), -1);
    EXPECT_EQ(error_code(), -1);
    const std::vector<Row> rows = error_rows();
    ASSERT_EQ(rows.size(), tango.size() + 2);
    EXPECT_EQ(rows[0], (Row{"ERROR", "tango_start_attr_event failed",
                            "failed to subscribe to the " + c.kind + " event of " + c.dev + "/" +
                                c.attr,
                            "XFUNC::tango_start_attr_event"}));
    EXPECT_EQ(rows[1], (Row{"ERROR", "event subscription refused",
                            "TANGO refused to subscribe to the " + c.kind + " event of " + c.dev +
                                "/" + c.attr,
                            "EventClient::subscribe"}));
    EXPECT_EQ(std::vector<Row>(rows.begin() + 2, rows.end()), tango);
    EXPECT_EQ(manager()->event_client_count(), 0u) << "nothing stays subscribed";
  }
  idle(200);
  EXPECT_FALSE(num("root:refused:v").has_value());

  // An event kind that is not one of the four, and a device that cannot be
  // opened: our records only, above the repository's for the latter.
  EXPECT_EQ(start_event(fixture(), "event_double", "root:refused:v", "changed"), -1);
  std::vector<Row> rows = error_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (Row{"ERROR", "invalid event type",
                          "unknown event type <changed> (expected change, periodic, archive or "
                          "user)",
                          "MonitoredObjectManager::add_event"}));
  EXPECT_EQ(start_event("no/such/device", "x", "root:refused:v", "change"), -1);
  rows = error_rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].reason, "tango_start_attr_event failed");
  EXPECT_EQ(rows[1], (Row{"ERROR", "failed to subscribe to no/such/device/x",
                          "could not obtain a valid device reference",
                          "MonitoredObjectManager::add_event"}));
}

TEST_F(EventTest, TheMonitorFunctionsActOnEventClients) {
  const double ev = start_event(fixture(), "event_double", "root:mx:ev", "change");
  const double polled = start(fixture(), "event_double", "root:mx:polled", 100);
  const double ticker = start_event(fixture(), "ticker", "root:mx:ticker", "change");
  ASSERT_GE(ev, 0);
  ASSERT_GE(polled, 0);
  ASSERT_GE(ticker, 0);
  wake_monitor_task();
  write_event_double(1);
  ASSERT_TRUE(idle_until([] { return holds("root:mx:ev", 1) && holds("root:mx:polled", 1); },
                         3000));

  // A period belongs to polled clients only.
  EXPECT_EQ(set_period("event_double", 200, ev), -1);
  std::vector<Row> rows = error_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"ERROR", "tango_set_attr_monitor_period failed",
                          "failed to change the monitor period of " + fixture() + "/event_double",
                          "XFUNC::tango_change_monitor_period"}));
  EXPECT_EQ(rows[1], (Row{"ERROR", "not a polling client",
                          "client " + std::to_string(static_cast<int>(ev)) +
                              " receives TANGO events: it has no polling period to change",
                          "MonitoredObjectManager::change_monitor_period"}));
  EXPECT_EQ(set_period("event_double", 200, polled), 0);
  EXPECT_EQ(set_period("event_double", 100, -1), 0);

  // Suspended: the events still arrive, nothing is written; resumed: the
  // latest value that arrived meanwhile.
  EXPECT_EQ(suspend("event_double", ev), 0);
  write_event_double(2);
  write_event_double(3);
  EXPECT_TRUE(idle_until([] { return holds("root:mx:polled", 3); }, 3000));
  idle(200);
  EXPECT_TRUE(holds("root:mx:ev", 1));
  EXPECT_EQ(resume("event_double", ev), 0);
  EXPECT_TRUE(idle_until([] { return holds("root:mx:ev", 3); }, 1000));

  // -1 suspends every client of the attribute, polled and event alike, and
  // no client of another attribute.
  EXPECT_EQ(suspend("event_double", -1), 0);
  write_event_double(4);
  const double tick = value_or("root:mx:ticker");
  idle(500);
  EXPECT_TRUE(holds("root:mx:ev", 3));
  EXPECT_TRUE(holds("root:mx:polled", 3));
  EXPECT_GT(value_or("root:mx:ticker"), tick) << "the ticker's client goes on";
  EXPECT_EQ(resume("event_double", -1), 0);
  EXPECT_TRUE(idle_until([] { return holds("root:mx:ev", 4) && holds("root:mx:polled", 4); },
                         3000));

  // Stop with -1 takes both clients of the attribute; the ticker's stays.
  EXPECT_EQ(stop(fixture(), "event_double", -1), 0);
  EXPECT_EQ(manager()->event_client_count(), 1u);
  EXPECT_EQ(manager()->monitored_device_count(), 0u);
  write_event_double(5);
  idle(400);
  EXPECT_TRUE(holds("root:mx:ev", 4));
  EXPECT_TRUE(holds("root:mx:polled", 4));
  // A client identifier of another attribute stops nothing.
  EXPECT_EQ(stop(fixture(), "event_double", ticker), 0);
  EXPECT_EQ(manager()->event_client_count(), 1u);
  EXPECT_EQ(stop(fixture(), "ticker", ticker), 0);
  EXPECT_EQ(manager()->event_client_count(), 0u);
}

TEST_F(EventTest, AServerKilledAndRestartedFeedsTheSameClientAgain) {
  if (env("VELMOR_TESTBED").empty()) GTEST_SKIP() << "no test bed script";
  const double ticker = start_event(fixture(), "ticker", "root:rs:ticker", "change");
  const double written = start_event(fixture(), "event_double", "root:rs:d", "change");
  ASSERT_GE(ticker, 0);
  ASSERT_GE(written, 0);
  auto flowing = [] {
    const std::optional<double> t = num("root:rs:ticker");
    return t && !std::isnan(*t) && num("root:rs:ticker_qlt") == Tango::ATTR_VALID;
  };
  auto placeholders = [] {
    const std::optional<double> t = num("root:rs:ticker");
    const std::optional<double> d = num("root:rs:d");
    return t && std::isnan(*t) && num("root:rs:ticker_qlt") == Tango::ATTR_INVALID && d &&
           std::isnan(*d) && num("root:rs:d_qlt") == Tango::ATTR_INVALID;
  };
  ASSERT_TRUE(idle_until(flowing, 3000));

  restart_fixture_ = true;
  ASSERT_EQ(testbed("kill-server fixture"), 0);
  // TANGO's keep-alive notices the lost event channel within about 10 s.
  EXPECT_TRUE(idle_until(placeholders, 25000));

  std::future<int> back =
      std::async(std::launch::async, [] { return testbed("start-server fixture"); });
  const Clock::time_point restarted = Clock::now();
  EXPECT_TRUE(idle_until(flowing, 30000)) << "values again within 30 s";
  ASSERT_EQ(back.get(), 0);
  restart_fixture_ = false;
  RecordProperty("values_again_after_ms", std::to_string(ms_since(restarted)));
  // The same clients, subscribed once: the restarted server counts anew.
  EXPECT_EQ(manager()->event_client_count(), 2u);
  EXPECT_LT(value_or("root:rs:ticker"), 1000);
  write_event_double(8.5);
  EXPECT_TRUE(idle_until([] { return holds("root:rs:d", 8.5); }, 5000));
}

// Closing the device, closing "*" and cleanup while the ticker pushes every
// 100 ms: every subscription ends before its descriptor goes, and nothing
// is written afterwards.
TEST_F(EventTest, ClosingAndCleanupWithLiveEventClients) {
  // A client of another device too, when the bed has a polled TangoTest.
  const std::string tg3 = env("VELMOR_TG3_DEVICE");
  const std::string tg3_attr = env("VELMOR_TG3_EVENT_ATTR");
  const bool other = !tg3.empty() && !tg3_attr.empty();
  auto start_clients = [&] {
    ASSERT_GE(start_event(fixture(), "ticker", "root:cl:ticker", "change"), 0);
    ASSERT_GE(start_event(fixture(), "event_double", "root:cl:d", "user"), 0);
    if (other) {
      ASSERT_GE(start_event(tg3, tg3_attr, "root:cl:tg", "periodic"), 0);
    }
    ASSERT_TRUE(idle_until([] { return num("root:cl:ticker").has_value(); }, 3000));
  };
  start_clients();
  EXPECT_EQ(call(FunctionIndex::kCloseDevice, {fixture()}).value, 0);
  EXPECT_EQ(DevRepository::instance()->device_desc(fixture(), false), nullptr);
  EXPECT_EQ(manager()->event_client_count(), other ? 1u : 0u) << "the other device's client stays";
  const double last = value_or("root:cl:ticker");
  idle(400);
  EXPECT_EQ(value_or("root:cl:ticker"), last);

  start_clients();
  EXPECT_EQ(call(FunctionIndex::kCloseDevice, {"*"}).value, 0);
  EXPECT_EQ(manager()->event_client_count(), 0u);
  idle(300);

  start_clients();
  sleep_ms(250);  // events wait in the clients for the hand-over
  igor_model::send_message(12);
  EXPECT_EQ(MonitoredObjectManager::instance(), nullptr);
  EXPECT_EQ(DevRepository::instance(), nullptr);
  sleep_ms(300);  // a callback into a destroyed client would come now
}

}  // namespace
}  // namespace monitor_it
