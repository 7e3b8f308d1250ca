// ReadCollector: one read in flight per device, requests folded into one read
// after it (its reply carrying the latest request's moment), devices whose replies do not come (or whose start waits) holding
// up no other device, in a fixed number of threads; busy devices tried again;
// retiring, waiting and stopping. The start and collect functions here stand
// in for the device proxy: a read is "sent" by recording it, and replied to
// when the test says so.
#include "monitor/read_collector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

// The devices' side: records the reads sent and their replies, answers the
// devices the test lets answer, holds the starts of the devices it holds.
class FakeDevices {
 public:
  FakeDevices()
      : collector_([this](ReadCollector::Request& r) { return start(r); },
                   [this](const std::string& d, const std::vector<std::string>& n,
                          std::vector<Tango::DeviceAttribute>* v,
                          std::int64_t asked) { reply(d, n, v, asked); },
                   [this] { collect(); }, &busy_) {}

  ReadCollector& collector() { return collector_; }
  std::atomic<int>& busy() { return busy_; }

  // Devices that answer at once (at the next collection) from now on.
  void set_answering(const std::string& device, bool answering) {
    std::lock_guard<std::mutex> g(lock_);
    if (answering) {
      answering_.insert(device);
    } else {
      answering_.erase(device);
    }
  }
  // Answers the read of device in flight now, if any, at the next collection.
  void answer_once(const std::string& device) {
    std::lock_guard<std::mutex> g(lock_);
    once_.insert(device);
  }
  // Starts of device wait while held.
  void hold_start(const std::string& device, bool held) {
    std::lock_guard<std::mutex> g(lock_);
    if (held) {
      held_.insert(device);
    } else {
      held_.erase(device);
    }
    changed_.notify_all();
  }
  // The next n starts of device find it busy.
  void busy_starts(const std::string& device, int n) {
    std::lock_guard<std::mutex> g(lock_);
    busy_left_[device] = n;
  }

  int sent(const std::string& device) { return get(sent_, device); }
  int starts(const std::string& device) { return get(starts_, device); }
  int replies(const std::string& device) { return get(replies_, device); }
  // The moments the replies of device carried, in order.
  std::vector<std::int64_t> asked(const std::string& device) {
    std::lock_guard<std::mutex> g(lock_);
    return asked_[device];
  }
  int most_in_flight() {
    std::lock_guard<std::mutex> g(lock_);
    return most_in_flight_;
  }

  // Waits (at most 5 s) until cond() holds.
  bool wait_for(const std::function<bool()>& cond) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
  }

 private:
  ReadCollector::Start start(ReadCollector::Request& r) {
    std::unique_lock<std::mutex> g(lock_);
    ++starts_[r.device()];
    changed_.wait(g, [&] { return held_.count(r.device()) == 0; });
    int& busy = busy_left_[r.device()];
    if (busy > 0) {
      --busy;
      return ReadCollector::Start::kBusy;
    }
    r.names = {"x"};
    ++sent_[r.device()];
    in_flight_[r.device()] = &r;
    if (++now_in_flight_[r.device()] > most_in_flight_) most_in_flight_ = now_in_flight_[r.device()];
    return ReadCollector::Start::kSent;
  }
  void reply(const std::string& device, const std::vector<std::string>&,
             std::vector<Tango::DeviceAttribute>*, std::int64_t asked) {
    std::lock_guard<std::mutex> g(lock_);
    ++replies_[device];
    asked_[device].push_back(asked);
    --now_in_flight_[device];
  }
  void collect() {
    std::vector<ReadCollector::Request*> due;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto it = in_flight_.begin(); it != in_flight_.end();) {
        if (answering_.count(it->first) || once_.erase(it->first)) {
          due.push_back(it->second);
          it = in_flight_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (ReadCollector::Request* r : due) {
      std::vector<std::string> names = r->names;
      Tango::DevErrorList errors;
      errors.length(1);
      Tango::AttrReadEvent event(nullptr, names, nullptr, errors);
      r->attr_read(&event);
    }
  }
  int get(std::map<std::string, int>& m, const std::string& device) {
    std::lock_guard<std::mutex> g(lock_);
    return m[device];
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::set<std::string> answering_, once_, held_;
  std::map<std::string, int> busy_left_, sent_, starts_, replies_, now_in_flight_;
  std::map<std::string, ReadCollector::Request*> in_flight_;
  std::map<std::string, std::vector<std::int64_t>> asked_;
  int most_in_flight_ = 0;
  std::atomic<int> busy_{0};
  ReadCollector collector_;  // last: stopped before the rest goes
};

TEST(ReadCollectorTest, RequestsDuringAReadFoldIntoOneReadAfterIt) {
  FakeDevices devices;
  ReadCollector& c = devices.collector();
  ASSERT_TRUE(c.start());
  c.request("a", 1);
  ASSERT_TRUE(devices.wait_for([&] { return devices.sent("a") == 1; }));
  EXPECT_EQ(devices.busy().load(), 1);
  for (int i = 2; i <= 6; ++i) c.request("a", i);  // none of these waits
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(devices.sent("a"), 1) << "a second read while the first is in flight";
  EXPECT_EQ(devices.busy().load(), 0) << "a late device still counted";
  devices.answer_once("a");
  ASSERT_TRUE(devices.wait_for([&] { return devices.sent("a") == 2; }));
  devices.answer_once("a");
  ASSERT_TRUE(devices.wait_for([&] { return devices.replies("a") == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(devices.sent("a"), 2);
  EXPECT_EQ(devices.most_in_flight(), 1);
  // Each reply carries the moment of the latest request its read answers.
  EXPECT_EQ(devices.asked("a"), (std::vector<std::int64_t>{1, 6}));
  EXPECT_TRUE(devices.wait_for([&] { return devices.busy().load() == 0; }));
}

// Many devices whose replies never come (hung servers) and as many starts as
// senders but one held (a send that waits): the other devices are read again
// and again, and the collector's threads stay as many as at the start.
TEST(ReadCollectorTest, SilentAndHeldDevicesHoldUpNoOtherDevice) {
  FakeDevices devices;
  ReadCollector& c = devices.collector();
  ASSERT_TRUE(c.start());
  const int threads = c.threads();
  EXPECT_EQ(threads, ReadCollector::kSenders + 1);
  std::vector<std::string> silent, held, healthy;
  for (int i = 0; i < 20; ++i) silent.push_back("silent/" + std::to_string(i));
  for (int i = 0; i < ReadCollector::kSenders - 1; ++i) held.push_back("held/" + std::to_string(i));
  for (int i = 0; i < 10; ++i) healthy.push_back("healthy/" + std::to_string(i));
  for (const std::string& d : held) devices.hold_start(d, true);
  for (const std::string& d : healthy) devices.set_answering(d, true);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < end) {
    for (const auto* group : {&silent, &held, &healthy}) {
      for (const std::string& d : *group) c.request(d);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const std::string& d : healthy) EXPECT_GE(devices.replies(d), 10) << d;
  for (const std::string& d : silent) EXPECT_EQ(devices.sent(d), 1) << d;
  for (const std::string& d : held) EXPECT_EQ(devices.starts(d), 1) << d;
  EXPECT_EQ(c.threads(), threads);
  EXPECT_EQ(devices.most_in_flight(), 1);
  for (const std::string& d : held) devices.set_answering(d, true);
  for (const std::string& d : held) devices.hold_start(d, false);
  for (const std::string& d : silent) devices.set_answering(d, true);
  c.stop();  // the silent devices' reads end first
  EXPECT_EQ(c.threads(), 0);
  EXPECT_EQ(devices.busy().load(), 0);
}

TEST(ReadCollectorTest, ABusyDeviceIsTriedAgainUntilItIsSent) {
  FakeDevices devices;
  ReadCollector& c = devices.collector();
  ASSERT_TRUE(c.start());
  devices.busy_starts("a", 5);
  devices.set_answering("a", true);
  c.request("a");
  ASSERT_TRUE(devices.wait_for([&] { return devices.replies("a") == 1; }));
  EXPECT_EQ(devices.starts("a"), 6);
  EXPECT_EQ(devices.sent("a"), 1);
  EXPECT_TRUE(devices.wait_for([&] { return devices.busy().load() == 0; }));
}

// Retiring a device whose read is in flight: no read after it; waiting for
// the device ends with its reply, waiting for another device does not wait.
TEST(ReadCollectorTest, RetiringAndWaitingForTheReadInFlight) {
  FakeDevices devices;
  ReadCollector& c = devices.collector();
  ASSERT_TRUE(c.start());
  c.request("a");
  ASSERT_TRUE(devices.wait_for([&] { return devices.sent("a") == 1; }));
  c.request("a");  // folded
  c.retire("a");
  c.wait_idle("b");  // nothing of b in flight: at once
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    c.wait_idle("a");
    waited.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(waited.load()) << "wait_idle did not wait for the read in flight";
  devices.answer_once("a");
  waiter.join();
  EXPECT_EQ(devices.replies("a"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(devices.sent("a"), 1) << "a retired device read again";
  EXPECT_EQ(devices.busy().load(), 0);

  // Asked again after retiring: read again.
  devices.set_answering("a", true);
  c.request("a");
  EXPECT_TRUE(devices.wait_for([&] { return devices.replies("a") == 2; }));
  c.retire("*");
  c.wait_idle("*");
}

TEST(ReadCollectorTest, NotStartedOrStoppedItReadsNothing) {
  FakeDevices devices;
  ReadCollector& c = devices.collector();
  EXPECT_EQ(c.threads(), 0);
  c.request("a");  // kept until the threads run
  ASSERT_TRUE(c.start());
  devices.set_answering("a", true);
  EXPECT_TRUE(devices.wait_for([&] { return devices.replies("a") == 1; }));
  c.stop();
  c.request("a");
  EXPECT_FALSE(c.start());
  EXPECT_EQ(devices.sent("a"), 1);
  EXPECT_EQ(devices.busy().load(), 0);
}

}  // namespace
