// In-process harness for the monitor functions' integration tests: the
// module loaded into the in-memory Igor as Igor loads it (the device
// functions' harness), idle messages sent the way Igor sends them, a client
// of the tests' own for the fixture's read counter, and the test bed's
// commands for stopping and starting a server.
#ifndef VELMOR_TESTS_INTEGRATION_MONITOR_HARNESS_H_
#define VELMOR_TESTS_INTEGRATION_MONITOR_HARNESS_H_

#include <gtest/gtest.h>
#include <tango.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/igor_model.h"
#include "monitor/monitored_object_manager.h"
#include "tests/integration/device_harness.h"
#include "tovu/message.h"
#include "xop/host_codes.h"

namespace monitor_it {

using device_it::env;
using device_it::FunctionIndex;
using device_it::Outcome;
using device_it::Row;

typedef std::chrono::steady_clock Clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class MonitorTest : public device_it::ModuleTest {
 protected:
  void SetUp() override {
    device_it::ModuleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(manager(), nullptr) << "the module creates the monitor manager at start-up";
    fixture_ = env("VELMOR_FIXTURE_DEVICE");
    tg_ = env("VELMOR_TG_DEVICE");
  }

  static MonitoredObjectManager* manager() { return MonitoredObjectManager::instance(); }

  const std::string& fixture() const { return fixture_; }
  const std::string& tg() const { return tg_; }

  // tango_start_attr_monitor: the client identifier, or -1.
  static double start(const std::string& dev, const std::string& attr, const std::string& dest,
                      double period) {
    const Outcome o = call(FunctionIndex::kStartAttrMonitor, {dev, attr, dest}, {period});
    EXPECT_EQ(o.code, 0);
    return o.value;
  }
  // tango_start_attr_event: the client identifier, or -1.
  static double start_event(const std::string& dev, const std::string& attr,
                            const std::string& dest, const std::string& kind) {
    const Outcome o = call(FunctionIndex::kStartAttrEvent, {dev, attr, dest, kind});
    EXPECT_EQ(o.code, 0);
    return o.value;
  }
  static double stop(const std::string& dev, const std::string& attr, double client) {
    return call(FunctionIndex::kStopAttrMonitor, {dev, attr}, {client}).value;
  }

  // The task waits up to 5000 ms while nothing is monitored, and a new period
  // takes effect only when the wait in progress ends. Tests that need polls
  // at once cut that wait short: the task ignores this message, then waits
  // for its periodic period.
  static void wake_monitor_task() {
    manager()->post(tovu::Message::allocate(tovu::USER_MESSAGE), 1000);
  }

  // Sends idle messages about every 10 ms for ms milliseconds, as Igor does
  // while it waits for the user; answers the longest time one idle call took.
  static double idle(int ms) {
    double longest = 0;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      const Clock::time_point t = Clock::now();
      igor_model::send_message(xop::message::kIdle);
      longest = std::max(longest, ms_since(t));
      sleep_ms(10);
    }
    return longest;
  }

  // Sends idle messages until done() holds or ms milliseconds have passed;
  // whether done() held. longest, if given, grows to the longest idle call.
  static bool idle_until(const std::function<bool()>& done, int ms, double* longest = nullptr) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      const Clock::time_point t = Clock::now();
      igor_model::send_message(xop::message::kIdle);
      if (longest) *longest = std::max(*longest, ms_since(t));
      if (done()) return true;
      sleep_ms(10);
    }
    return done();
  }

  // The fixture's counter read by a client of the test's own; the read
  // itself counts one.
  long read_counter() {
    if (!counter_proxy_) counter_proxy_.reset(new Tango::DeviceProxy(fixture_));
    Tango::DeviceAttribute a = counter_proxy_->read_attribute("counter");
    Tango::DevLong v = 0;
    a >> v;
    return v;
  }
  // The reads of the fixture's counter made by others during ms
  // milliseconds (the monitor's polls, when it monitors the counter).
  long reads_during(int ms) {
    const long before = read_counter();
    sleep_ms(ms);
    return read_counter() - before - 1;
  }

  static std::optional<double> num(const std::string& path) {
    const auto v = igor_model::num_var(path);
    if (!v) return std::nullopt;
    return v->re;
  }

  // Runs a test bed command (stop-tg2, start-tg2, ...); its exit status.
  static int testbed(const std::string& command) {
    const std::string script = env("VELMOR_TESTBED");
    if (script.empty()) return -1;
    return std::system(("'" + script + "' " + command + " >/dev/null 2>&1").c_str());
  }

 private:
  std::string fixture_, tg_;
  std::unique_ptr<Tango::DeviceProxy> counter_proxy_;
};

}  // namespace monitor_it

#endif  // VELMOR_TESTS_INTEGRATION_MONITOR_HARNESS_H_
