/*
 * Keeps test descriptors in one process-wide registry behind a mutex and hands out a context whose
 * functions read that registry and a counter moved by hand. A test fills the registry with
 * add_device, then gives context() to the objects it checks. Their look-ups go through find or
 * find_proxy, which treat the owner thread and other threads differently: only the others are
 * counted and can be made to wait. The fixture empties the registry and sets the clock to zero
 * before each test.
 */
#include "monitor/monitor_test_support.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "codec/data_codec.h"
#include "device/dev_descriptor.h"
#include "host/igor_model.h"
#include "xop/xdk_utils.h"

namespace monitor_test {

namespace {

struct Registry {
  std::mutex lock;
  std::condition_variable released;
  std::map<std::string, std::unique_ptr<DevDescriptor>> devices;
  std::map<std::string, int> background_lookups;
  std::set<std::string> held;
  // Look-ups by this thread are neither counted nor held, so a test can hold a device and still
  // use it. Starts as the thread that first touches the registry; add_device then sets it to its
  // caller.
  std::thread::id owner = std::this_thread::get_id();
};

Registry& registry() {
  static Registry r;
  return r;
}

std::atomic<std::int64_t> clock_ms{0};

DevDescriptor* find(const std::string& name) {
  Registry& r = registry();
  std::unique_lock<std::mutex> guard(r.lock);
  if (std::this_thread::get_id() != r.owner) {
    // Counted before the wait, so a test can see that a look-up has arrived while it is still
    // stuck. The wait gives up the lock, which lets the test thread go on using the registry.
    ++r.background_lookups[name];
    r.released.wait(guard, [&] { return r.held.count(name) == 0; });
  }
  // Searched only after the wait: a device removed while its look-up was held is reported as null.
  auto it = r.devices.find(name);
  return it == r.devices.end() ? nullptr : it->second.get();
}

// What a reader's read asks for: counted and held as find's look-ups are;
// the share is taken under the registry's lock, as the repository takes it.
std::shared_ptr<tovu4tango::ThreadSafeDeviceProxy> find_proxy(const std::string& name) {
  Registry& r = registry();
  std::unique_lock<std::mutex> guard(r.lock);
  if (std::this_thread::get_id() != r.owner) {
    ++r.background_lookups[name];
    r.released.wait(guard, [&] { return r.held.count(name) == 0; });
  }
  auto it = r.devices.find(name);
  return it == r.devices.end() ? nullptr : it->second->shared_proxy();
}

DevDescriptor* open(const std::string& name) {
  DevDescriptor* desc = find(name);
  if (!desc) {
    XDK_Utils::instance()->set_error("API_DeviceNotDefined", "no such device " + name,
                                     "test::open_device");
  }
  return desc;
}

std::int64_t now() { return clock_ms.load(); }
// 1000 ticks per second makes one tick of clock_ms one millisecond.
std::int64_t frequency() { return 1000; }

}  // namespace

void add_device(const std::string& device, const std::vector<AttributeSpec>& attributes) {
  std::unique_ptr<DevDescriptor> desc(new DevDescriptor(device));
  std::vector<Tango::AttributeInfo> list;
  for (const AttributeSpec& s : attributes) {
    Tango::AttributeInfo a;
    a.name = s.name;
    a.writable = Tango::READ;
    a.data_format = s.format;
    a.data_type = s.data_type;
    // A scalar gets 1 x 0, a spectrum 16 x 0 and an image 16 x 16.
    a.max_dim_x = s.format == Tango::SCALAR ? 1 : 16;
    a.max_dim_y = s.format == Tango::IMAGE ? 16 : 0;
    a.disp_level = Tango::OPERATOR;
    list.push_back(a);
  }
  desc->set_attribute_list(new Tango::AttributeInfoList(list));
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.owner = std::this_thread::get_id();
  r.devices[device] = std::move(desc);
}

void remove_device(const std::string& device) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.devices.erase(device);
}

void clear_devices() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.devices.clear();
  r.background_lookups.clear();
  // The holds must be gone before the notify, as each waiter tests held again on waking. The
  // devices are gone too by then, so a released look-up finds nothing.
  r.held.clear();
  r.released.notify_all();
}

void hold_background_lookups(const std::string& device, bool held) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (held) {
      r.held.insert(device);
    } else {
      r.held.erase(device);
    }
  }
  r.released.notify_all();
}

std::map<std::string, int> background_lookups() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.background_lookups;
}

void reset_clock() { clock_ms.store(0); }
void advance_ms(std::int64_t ms) { clock_ms.fetch_add(ms); }

MonitorContext context() {
  // Positional, so the order must follow MonitorContext's fields. values_waiting is null and
  // timeout_of keeps its null default.
  return MonitorContext{&find, &open, &now, &frequency, nullptr, &find_proxy};
}

void MonitorTest::SetUp() {
  igor_model::reset();
  // The codec is set up after XDK_Utils and TearDown takes them down in the reverse order. A
  // failed ASSERT leaves SetUp at once, with the later steps not run.
  ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
  ASSERT_EQ(DataCodec::init(), 0);
  clear_devices();
  reset_clock();
}

void MonitorTest::TearDown() {
  clear_devices();
  DataCodec::cleanup();
  XDK_Utils::cleanup();
}

std::vector<std::string> MonitorTest::top_error() {
  const Tango::DevErrorList& s = XDK_Utils::instance()->error_stack();
  if (s.length() == 0) return {"", "", ""};
  const Tango::DevError& e = s[s.length() - 1];
  return {e.reason.in(), e.desc.in(), e.origin.in()};
}

std::size_t MonitorTest::error_count() { return XDK_Utils::instance()->error_stack().length(); }

double MonitorTest::num(const std::string& path) {
  const auto v = igor_model::num_var(path);
  // A variable that holds NaN gives NaN, so it stays distinct from a missing one.
  return v ? v->re : -12345;
}

bool MonitorTest::exists(const std::string& path) {
  return igor_model::num_var(path).has_value() || igor_model::str_var(path).has_value() ||
         igor_model::wave(path) != nullptr;
}

Tango::DeviceAttribute double_value(const std::string& name, double value, long seconds) {
  Tango::DeviceAttribute a(name.c_str(), value);
  a.quality = Tango::ATTR_VALID;
  // The sub-second fields are zeroed so that the time stamp is exactly the whole seconds given.
  a.time.tv_sec = static_cast<CORBA::Long>(seconds);
  a.time.tv_usec = 0;
  a.time.tv_nsec = 0;
  return a;
}

}  // namespace monitor_test
