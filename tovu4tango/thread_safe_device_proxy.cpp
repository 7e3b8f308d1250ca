#include "tovu4tango/thread_safe_device_proxy.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace tovu4tango {

namespace {

// The grace after a construction that ran out of time (see the header).
CallDeadline::Clock::duration grace(int timeout_ms) {
  return std::chrono::milliseconds(std::max(100, timeout_ms / 10));
}

bool mentions_time_out(const char* text) {
  const std::string s(text ? text : "");
  return s.find("Timedout") != std::string::npos || s.find("TimedOut") != std::string::npos ||
         s.find("TIMEOUT") != std::string::npos || s.find("Timeout") != std::string::npos;
}

}  // namespace

// TANGO's operations take names by non-const reference; each operation
// hands TANGO a copy of the caller's name.

ThreadSafeDeviceProxy::ThreadSafeDeviceProxy(const std::string& device_name)
    : ThreadSafeDeviceProxy(device_name.c_str()) {}

ThreadSafeDeviceProxy::ThreadSafeDeviceProxy(const char* device_name) {
  CallDeadline deadline(kDefaultTimeoutMs);
  proxy_.reset(new Tango::DeviceProxy(device_name));
  proxy_->set_transparency_reconnection(false);
  if (deadline.passed() && !proxy_->is_connected()) {
    first_call_end_ = deadline.end() + grace(kDefaultTimeoutMs);
    construction_timed_out_.store(true, std::memory_order_release);
  }
}

CallDeadline::Clock::time_point ThreadSafeDeviceProxy::call_end(int timeout_ms) {
  if (timeout_ms <= 0) return CallDeadline::Clock::time_point::max();  // none
  const CallDeadline::Clock::time_point now = CallDeadline::Clock::now();
  const CallDeadline::Clock::time_point end = now + std::chrono::milliseconds(timeout_ms);
  if (construction_timed_out_.load(std::memory_order_acquire) &&
      construction_timed_out_.exchange(false, std::memory_order_acq_rel) &&
      now < first_call_end_ && first_call_end_ < end) {
    return first_call_end_;
  }
  return end;
}

ThreadSafeDeviceProxy::~ThreadSafeDeviceProxy() {
  // Closing may talk to the device (an unlock); within the time-out too.
  CallDeadline deadline(get_timeout_millis());
  proxy_.reset();
}

bool ThreadSafeDeviceProxy::TimedLock::lock_until(CallDeadline::Clock::time_point end) {
  std::unique_lock<std::mutex> guard(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ != 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  const auto free = [this] { return depth_ == 0; };
  if (end == CallDeadline::Clock::time_point::max()) {
    freed_.wait(guard, free);
  } else if (!freed_.wait_until(guard, end, free)) {
    return false;
  }
  owner_ = me;
  depth_ = 1;
  return true;
}

bool ThreadSafeDeviceProxy::TimedLock::try_lock() {
  std::lock_guard<std::mutex> guard(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ != 0 && owner_ != me) return false;
  owner_ = me;
  ++depth_;
  return true;
}

void ThreadSafeDeviceProxy::TimedLock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ != 0) return;
    owner_ = std::thread::id();
  }
  freed_.notify_one();
}

void ThreadSafeDeviceProxy::throw_busy(const char* op, int timeout_ms) {
  Tango::Except::throw_exception(
      "API_DeviceTimedOut",
      "Timeout (" + std::to_string(timeout_ms) + " mS) exceeded on device " + proxy_->dev_name() +
          ": an earlier call on it has not come back",
      std::string("ThreadSafeDeviceProxy::") + op);
}

bool ThreadSafeDeviceProxy::connection_lost(const Tango::DevFailed& e) {
  if (!dynamic_cast<const Tango::CommunicationFailed*>(&e)) return false;
  for (CORBA::ULong i = 0; i < e.errors.length(); ++i) {
    if (mentions_time_out(e.errors[i].reason.in()) || mentions_time_out(e.errors[i].desc.in())) {
      return false;
    }
  }
  return true;
}

std::string ThreadSafeDeviceProxy::status() {
  return bounded("status", [&] { return proxy_->status(); });
}

int ThreadSafeDeviceProxy::ping() {
  return bounded("ping", [&] { return proxy_->ping(); });
}

void ThreadSafeDeviceProxy::set_timeout_millis(int timeout_ms) {
  // Bounded by the time-out in effect before: the library may connect anew.
  bounded("set_timeout_millis", [&] {
    proxy_->set_timeout_millis(timeout_ms);
    timeout_ms_.store(timeout_ms, std::memory_order_release);
  });
}

std::vector<std::string>* ThreadSafeDeviceProxy::black_box(int entries) {
  return bounded("black_box", [&] { return proxy_->black_box(entries); });
}

Tango::AttributeInfoEx ThreadSafeDeviceProxy::get_attribute_config(const std::string& attribute) {
  std::string name(attribute);
  return bounded("get_attribute_config", [&] { return proxy_->get_attribute_config(name); });
}

void ThreadSafeDeviceProxy::set_attribute_config(Tango::AttributeInfoListEx& config) {
  bounded("set_attribute_config", [&] { proxy_->set_attribute_config(config); });
}

std::vector<Tango::DeviceAttributeHistory>* ThreadSafeDeviceProxy::attribute_history(
    const std::string& attribute, int depth) {
  std::string name(attribute);
  return bounded("attribute_history", [&] { return proxy_->attribute_history(name, depth); });
}

// The properties are the database's: their calls are bounded by the
// device's time-out too.

void ThreadSafeDeviceProxy::get_property(const std::string& property, Tango::DbData& data) {
  std::string name(property);
  bounded("get_property", [&] { proxy_->get_property(name, data); });
}

void ThreadSafeDeviceProxy::put_property(Tango::DbData& data) {
  bounded("put_property", [&] { proxy_->put_property(data); });
}

void ThreadSafeDeviceProxy::delete_property(const std::string& property) {
  std::string name(property);
  bounded("delete_property", [&] { proxy_->delete_property(name); });
}

void ThreadSafeDeviceProxy::get_property_list(const std::string& wildcard,
                                              std::vector<std::string>& names) {
  bounded("get_property_list", [&] { proxy_->get_property_list(wildcard, names); });
}

Tango::DeviceData ThreadSafeDeviceProxy::command_inout(const std::string& command) {
  std::string name(command);
  return bounded("command_inout", [&] { return proxy_->command_inout(name); });
}

Tango::DeviceData ThreadSafeDeviceProxy::command_inout(const std::string& command,
                                                       Tango::DeviceData& argin) {
  std::string name(command);
  return bounded("command_inout", [&] { return proxy_->command_inout(name, argin); });
}

// The sends of asynchronous requests are made once more after a lost
// connection, as the other calls are; the replies and the cancel are not
// (their request belongs to the connection it was sent on).

long ThreadSafeDeviceProxy::command_inout_asynch(const std::string& command) {
  std::string name(command);
  return bounded("command_inout_asynch", [&] { return proxy_->command_inout_asynch(name); });
}

long ThreadSafeDeviceProxy::command_inout_asynch(const std::string& command,
                                                 Tango::DeviceData& argin) {
  std::string name(command);
  return bounded("command_inout_asynch",
                 [&] { return proxy_->command_inout_asynch(name, argin); });
}

bool ThreadSafeDeviceProxy::command_inout_reply(long id, Tango::DeviceData& result) {
  return bounded(
      "command_inout_reply",
      [&] {
        try {
          result = proxy_->command_inout_reply(id);
        } catch (const Tango::AsynReplyNotArrived&) {
          return false;
        }
        return true;
      },
      false);
}

long ThreadSafeDeviceProxy::read_attribute_asynch(const std::string& attribute) {
  std::string name(attribute);
  return bounded("read_attribute_asynch", [&] { return proxy_->read_attribute_asynch(name); });
}

Tango::DeviceAttribute* ThreadSafeDeviceProxy::read_attribute_reply(long id) {
  return bounded(
      "read_attribute_reply",
      [&]() -> Tango::DeviceAttribute* {
        try {
          return proxy_->read_attribute_reply(id);
        } catch (const Tango::AsynReplyNotArrived&) {
          return nullptr;
        }
      },
      false);
}

long ThreadSafeDeviceProxy::write_attribute_asynch(Tango::DeviceAttribute& value) {
  return bounded("write_attribute_asynch", [&] { return proxy_->write_attribute_asynch(value); });
}

bool ThreadSafeDeviceProxy::write_attribute_reply(long id) {
  return bounded(
      "write_attribute_reply",
      [&] {
        try {
          proxy_->write_attribute_reply(id);
        } catch (const Tango::AsynReplyNotArrived&) {
          return false;
        }
        return true;
      },
      false);
}

Tango::DevicePipe ThreadSafeDeviceProxy::read_pipe(const std::string& pipe) {
  std::string name(pipe);
  return bounded("read_pipe", [&] { return proxy_->read_pipe(name); });
}

void ThreadSafeDeviceProxy::write_pipe(Tango::DevicePipe& value) {
  bounded("write_pipe", [&] { proxy_->write_pipe(value); });
}

void ThreadSafeDeviceProxy::cancel_asynch_request(long id) {
  bounded("cancel_asynch_request", [&] { proxy_->cancel_asynch_request(id); }, false);
}

Tango::DeviceAttribute ThreadSafeDeviceProxy::read_attribute(const std::string& attribute) {
  std::string name(attribute);
  return bounded("read_attribute", [&] { return proxy_->read_attribute(name); });
}

void ThreadSafeDeviceProxy::write_attribute(Tango::DeviceAttribute& value) {
  bounded("write_attribute", [&] { proxy_->write_attribute(value); });
}

std::vector<Tango::DeviceAttribute>* ThreadSafeDeviceProxy::read_attributes(
    std::vector<std::string>& attributes) {
  return bounded("read_attributes", [&] { return proxy_->read_attributes(attributes); });
}

void ThreadSafeDeviceProxy::write_attributes(std::vector<Tango::DeviceAttribute>& values) {
  bounded("write_attributes", [&] { proxy_->write_attributes(values); });
}

int ThreadSafeDeviceProxy::subscribe_event(const std::string& attribute, Tango::EventType event,
                                           Tango::CallBack* callback) {
  return bounded("subscribe_event",
                 [&] { return proxy_->subscribe_event(attribute, event, callback, false); });
}

void ThreadSafeDeviceProxy::unsubscribe_event(int subscription) {
  bounded("unsubscribe_event", [&] { proxy_->unsubscribe_event(subscription); });
}

bool ThreadSafeDeviceProxy::try_read_attributes_asynch(std::vector<std::string>& attributes,
                                                       Tango::CallBack& callback) {
  // Never waits: a wrapper busy with another call is tried again later.
  if (!lock_.try_lock()) return false;
  struct Unlock {
    TimedLock& lock;
    ~Unlock() { lock.unlock(); }
  } unlock{lock_};
  // The request's own time-out is the proxy's per-object one: its reply is
  // waited for on the client library's threads, not this one.
  proxy_->read_attributes_asynch(attributes, callback);
  return true;
}

void ThreadSafeDeviceProxy::collect_replies() { Tango::ApiUtil::instance()->get_asynch_replies(); }

}  // namespace tovu4tango
