// ThreadSafeDeviceProxy against the test bed's devices (scripts/testbed):
// the fixture server test/fixture/1, TangoTest through its alias and in
// no-database mode.

#include "tovu4tango/thread_safe_device_proxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace tovu4tango {
namespace {

using std::chrono::seconds;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A TANGO error as the caller sees it: the exception's dynamic type and
// every record.
struct Caught {
  std::string type;
  std::vector<std::string> records;
};

Caught CatchDevFailed(const std::function<void()>& call) {
  Caught caught;
  try {
    call();
    caught.type = "nothing thrown";
  } catch (Tango::DevFailed& e) {
    caught.type = typeid(e).name();
    for (CORBA::ULong i = 0; i < e.errors.length(); ++i) {
      caught.records.push_back(std::string(e.errors[i].reason.in()) + " | " +
                               e.errors[i].desc.in() + " | " + e.errors[i].origin.in() + " | " +
                               std::to_string(e.errors[i].severity));
    }
  }
  return caught;
}

// True when another thread gets through a call on `proxy`, that is, when
// the wrapper's lock is free. If it is not free within a generous bound the
// helper thread stays blocked inside the wrapper, and the process cannot
// go on safely.
bool LockIsFree(ThreadSafeDeviceProxy& proxy) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([&proxy, done] {
    proxy.get_timeout_millis();
    done->set_value();
  }).detach();
  if (finished.wait_for(seconds(30)) == std::future_status::ready) return true;
  std::fprintf(stderr, "the wrapper's lock stayed taken after a failed call\n");
  std::_Exit(1);
}

Tango::DevLong LongOf(Tango::DeviceData data) {
  Tango::DevLong value = -1;
  data >> value;
  return value;
}

Tango::DevLong LongOf(Tango::DeviceAttribute attribute) {
  Tango::DevLong value = -1;
  attribute >> value;
  return value;
}

Tango::DeviceData LongArg(Tango::DevLong value) {
  Tango::DeviceData data;
  data << value;
  return data;
}

class ThreadSafeDeviceProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_name_ = Env("VELMOR_FIXTURE_DEVICE");
    ASSERT_FALSE(fixture_name_.empty() || Env("TANGO_HOST").empty())
        << "the test bed's environment is missing: run scripts/testbed start and source its file";
    proxy_ = std::make_unique<ThreadSafeDeviceProxy>(fixture_name_);
    proxy_->set_timeout_millis(10000);
  }

  std::string fixture_name_;
  std::unique_ptr<ThreadSafeDeviceProxy> proxy_;
};

TEST_F(ThreadSafeDeviceProxyTest, ReachesDevicesByEveryKindOfName) {
  const std::string nodb = Env("VELMOR_NODB_DEVICE");
  ASSERT_FALSE(nodb.empty());
  ThreadSafeDeviceProxy by_string(fixture_name_);
  ThreadSafeDeviceProxy by_alias("tgtest");
  ThreadSafeDeviceProxy by_address(nodb.c_str());
  for (ThreadSafeDeviceProxy* p : {&by_string, &by_alias, &by_address}) {
    EXPECT_GT(p->ping(), 0);
    EXPECT_FALSE(p->status().empty());
  }
  EXPECT_EQ(by_alias.device_proxy().dev_name(), "sys/tg_test/1");
}

TEST_F(ThreadSafeDeviceProxyTest, ConstructionFailureLeavesTheConstructor) {
  Caught caught = CatchDevFailed([] { ThreadSafeDeviceProxy p("no/such/device"); });
  ASSERT_FALSE(caught.records.empty()) << caught.type;
  EXPECT_EQ(caught.records[0].substr(0, caught.records[0].find(' ')), "DB_DeviceNotDefined");
}

TEST_F(ThreadSafeDeviceProxyTest, EveryOperationHandsOverTangosResult) {
  EXPECT_EQ(proxy_->status(), "The fixture is ready");
  EXPECT_GT(proxy_->ping(), 0);

  proxy_->set_timeout_millis(4321);
  EXPECT_EQ(proxy_->get_timeout_millis(), 4321);
  EXPECT_EQ(proxy_->device_proxy().get_timeout_millis(), 4321);

  std::unique_ptr<std::vector<std::string>> box(proxy_->black_box(2));
  EXPECT_EQ(box->size(), 2u);

  Tango::DevState state;
  proxy_->command_inout("State") >> state;
  EXPECT_EQ(state, Tango::ON);

  Tango::DevVarDoubleStringArray pair;
  pair.dvalue.length(2);
  pair.dvalue[0] = 1.5;
  pair.dvalue[1] = -2.0;
  pair.svalue.length(1);
  pair.svalue[0] = CORBA::string_dup("x");
  Tango::DeviceData argin;
  argin << pair;
  const Tango::DevVarDoubleStringArray* echoed = nullptr;
  Tango::DeviceData argout = proxy_->command_inout("EchoVarDoubleStringArray", argin);
  argout >> echoed;
  ASSERT_NE(echoed, nullptr);
  ASSERT_EQ(echoed->dvalue.length(), 2u);
  EXPECT_EQ(echoed->dvalue[1], -2.0);
  EXPECT_STREQ(echoed->svalue[0].in(), "x");

  // counter counts its reads on the device: two reads, two values.
  const Tango::DevLong first = LongOf(proxy_->read_attribute("counter"));
  EXPECT_EQ(LongOf(proxy_->read_attribute("counter")), first + 1);

  Tango::DeviceAttribute single("write_only_double", Tango::DevDouble(2.5));
  proxy_->write_attribute(single);
  Tango::DevDouble readback = 0;
  proxy_->read_attribute("write_only_readback") >> readback;
  EXPECT_EQ(readback, 2.5);

  std::vector<Tango::DeviceAttribute> values(1);
  values[0] = Tango::DeviceAttribute("write_only_double", Tango::DevDouble(7.0));
  proxy_->write_attributes(values);

  std::vector<std::string> names{"write_only_readback", "read_fails", "counter"};
  std::unique_ptr<std::vector<Tango::DeviceAttribute>> read(proxy_->read_attributes(names));
  ASSERT_EQ(read->size(), 3u);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*read)[i].get_name(), names[i]);
  (*read)[0] >> readback;
  EXPECT_EQ(readback, 7.0);
  EXPECT_TRUE((*read)[1].has_failed());  // the failed read travels inside its value
  EXPECT_FALSE((*read)[2].has_failed());
}

// A wrapped call that fails throws what the bare proxy throws for the same
// call (same exception type, same records), and leaves the lock free.
TEST_F(ThreadSafeDeviceProxyTest, TangoErrorsPassThroughUnchangedAndFreeTheLock) {
  struct Case {
    const char* name;
    std::function<void(ThreadSafeDeviceProxy&)> wrapped;
    std::function<void(Tango::DeviceProxy&)> bare;
  };
  auto make = [](const char* name, auto call) { return Case{name, call, call}; };
  const std::vector<Case> cases = {
      make("command failing on the device", [](auto& p) { p.command_inout("Fail"); }),
      make("unknown command", [](auto& p) { p.command_inout("NoSuchCommand"); }),
      make("argument of the wrong type",
           [](auto& p) {
             Tango::DeviceData text;
             text << "not a number";
             p.command_inout("EchoLong", text);
           }),
      make("client time-out (a CommunicationFailed)",
           [](auto& p) {
             p.set_timeout_millis(300);
             Tango::DeviceData ms = LongArg(1500);
             p.command_inout("Sleep", ms);
           }),
      make("write to a read-only attribute",
           [](auto& p) {
             Tango::DeviceAttribute value("counter", Tango::DevLong(3));
             p.write_attribute(value);
           }),
      make("list write to a read-only attribute (a NamedDevFailedList)",
           [](auto& p) {
             std::vector<Tango::DeviceAttribute> values(1);
             values[0] = Tango::DeviceAttribute("counter", Tango::DevLong(3));
             p.write_attributes(values);
           }),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Caught through_wrapper = CatchDevFailed([&] { c.wrapped(*proxy_); });
    EXPECT_TRUE(LockIsFree(*proxy_));
    Caught bare = CatchDevFailed([&] { c.bare(proxy_->device_proxy()); });
    ASSERT_FALSE(through_wrapper.records.empty()) << through_wrapper.type;
    EXPECT_EQ(through_wrapper.type, bare.type);
    EXPECT_EQ(through_wrapper.records, bare.records);
    proxy_->set_timeout_millis(10000);
  }
}

// A device nobody serves: every call that needs it fails, and each failure
// leaves the lock free.
TEST_F(ThreadSafeDeviceProxyTest, CallsOnAnUnreachableDeviceFailAndFreeTheLock) {
  ThreadSafeDeviceProxy gone("tango://127.0.0.1:1/sys/tg_test/1#dbase=no");
  std::vector<std::string> names{"short_scalar"};
  Tango::DeviceAttribute value("short_scalar", Tango::DevShort(1));
  std::vector<Tango::DeviceAttribute> values(1, value);
  Tango::DeviceData argin = LongArg(1);
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"status", [&] { gone.status(); }},
      {"ping", [&] { gone.ping(); }},
      {"black_box", [&] { delete gone.black_box(1); }},
      {"command_inout", [&] { gone.command_inout("State"); }},
      {"command_inout with argument", [&] { gone.command_inout("DevLong", argin); }},
      {"read_attribute", [&] { gone.read_attribute("short_scalar"); }},
      {"write_attribute", [&] { gone.write_attribute(value); }},
      {"read_attributes", [&] { delete gone.read_attributes(names); }},
      {"write_attributes", [&] { gone.write_attributes(values); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_THROW(call(), Tango::DevFailed);
    EXPECT_TRUE(LockIsFree(gone));
  }
}

// The fixture's probe counts the calls inside it; commands run in parallel
// on the fixture (it does not serialise them), so an overlap of two calls
// shows there as 2.
class ProbeTest : public ThreadSafeDeviceProxyTest {
 protected:
  void SetUp() override {
    ThreadSafeDeviceProxyTest::SetUp();
    if (HasFatalFailure()) return;
    observer_ = std::make_unique<Tango::DeviceProxy>(fixture_name_.c_str());
    observer_->command_inout("ProbeReset");
  }

  Tango::DevLong Observe(const char* attribute) {
    return LongOf(observer_->read_attribute(attribute));
  }

  // Starts a 1 s probe call on `proxy` in a thread of its own and returns
  // once the device shows it inside the probe.
  std::future<Tango::DevLong> StartLongProbe(ThreadSafeDeviceProxy& proxy) {
    auto call = std::async(std::launch::async, [&proxy] {
      Tango::DeviceData ms = LongArg(1000);
      return LongOf(proxy.command_inout("Probe", ms));
    });
    const auto deadline = std::chrono::steady_clock::now() + seconds(30);
    while (Observe("probe_calls") < 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return call;
  }

  std::unique_ptr<Tango::DeviceProxy> observer_;  // bare, outside every wrapper
};

// While one thread is inside a long probe call, a second thread's call on
// the same wrapper waits: it enters the probe alone.
TEST_F(ProbeTest, CallsOfTwoThreadsOnOneDeviceNeverOverlap) {
  const std::vector<std::pair<const char*, std::function<Tango::DevLong(ThreadSafeDeviceProxy&)>>>
      second_calls = {
          {"command_inout",
           [](ThreadSafeDeviceProxy& p) {
             Tango::DeviceData ms = LongArg(10);
             return LongOf(p.command_inout("Probe", ms));
           }},
          {"read_attribute",
           [](ThreadSafeDeviceProxy& p) { return LongOf(p.read_attribute("probe_slow")); }},
          {"read_attributes",
           [](ThreadSafeDeviceProxy& p) {
             std::vector<std::string> names{"probe_slow"};
             std::unique_ptr<std::vector<Tango::DeviceAttribute>> read(p.read_attributes(names));
             return LongOf((*read)[0]);
           }},
      };
  for (const auto& [name, second_call] : second_calls) {
    SCOPED_TRACE(name);
    observer_->command_inout("ProbeReset");
    std::future<Tango::DevLong> first = StartLongProbe(*proxy_);
    ASSERT_EQ(Observe("probe_calls"), 1);
    auto second = std::async(std::launch::async, [&] { return second_call(*proxy_); });
    EXPECT_EQ(second.get(), 1) << "the second call entered while the first was inside";
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(Observe("probe_calls"), 2);
    EXPECT_EQ(Observe("probe_max_overlap"), 1);
  }
}

// The same scene with two wrappers of the one device: each has its own lock,
// so the second call overlaps the first, and the probe sees it.
TEST_F(ProbeTest, SeparateWrappersDoNotWaitForEachOther) {
  ThreadSafeDeviceProxy other(fixture_name_);
  other.set_timeout_millis(10000);
  std::future<Tango::DevLong> first = StartLongProbe(*proxy_);
  ASSERT_EQ(Observe("probe_calls"), 1);
  Tango::DeviceData ms = LongArg(10);
  EXPECT_EQ(LongOf(other.command_inout("Probe", ms)), 2);
  EXPECT_EQ(first.get(), 1);
  EXPECT_EQ(Observe("probe_max_overlap"), 2);
}

// A call that cannot have the lock before its time-out ends fails then, with
// the wrapper's own time-out record, and never calls the device: it does not
// wait for the call in progress to come back.
TEST_F(ThreadSafeDeviceProxyTest, ACallWaitsForTheLockNoLongerThanItsTimeOut) {
  proxy_->set_timeout_millis(500);
  std::promise<void> holding;
  std::future<int> holder = std::async(std::launch::async, [&] {
    return proxy_->call("hold", [&](Tango::DeviceProxy&) {
      holding.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return 0;
    });
  });
  holding.get_future().wait();
  const auto t0 = std::chrono::steady_clock::now();
  Caught caught = CatchDevFailed([&] { proxy_->read_attribute("counter"); });
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(waited, std::chrono::milliseconds(1200)) << "waited for the call in progress";
  ASSERT_EQ(caught.records.size(), 1u) << caught.type;
  EXPECT_EQ(caught.records[0],
            "API_DeviceTimedOut | Timeout (500 mS) exceeded on device " + fixture_name_ +
                ": an earlier call on it has not come back | "
                "ThreadSafeDeviceProxy::read_attribute | 1");
  EXPECT_EQ(holder.get(), 0);
  EXPECT_TRUE(LockIsFree(*proxy_));
}

// A server killed and started again (a new process on the same port): the
// first call after it reaches the device, as the client library's
// transparent reconnection did; with the reconnection off it fails once.
TEST(ThreadSafeDeviceProxyRestartTest, ARestartedServerIsReachedByTheNextCall) {
  const std::string bed = Env("VELMOR_TESTBED");
  const std::string tg2 = Env("VELMOR_TG2_DEVICE");
  if (bed.empty() || tg2.empty()) GTEST_SKIP() << "no test bed script";
  ThreadSafeDeviceProxy reconnecting(tg2);
  ThreadSafeDeviceProxy plain(tg2);
  plain.set_transparency_reconnection(false);
  for (ThreadSafeDeviceProxy* p : {&reconnecting, &plain}) p->read_attribute("double_scalar");
  ASSERT_EQ(std::system((bed + " kill-server tg2 >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((bed + " start-server tg2 >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(CatchDevFailed([&] { reconnecting.read_attribute("double_scalar"); }).type,
            "nothing thrown");
  const Caught once = CatchDevFailed([&] { plain.read_attribute("double_scalar"); });
  EXPECT_EQ(once.type, typeid(Tango::CommunicationFailed).name());
  EXPECT_EQ(CatchDevFailed([&] { plain.read_attribute("double_scalar"); }).type, "nothing thrown");
}

}  // namespace
}  // namespace tovu4tango
