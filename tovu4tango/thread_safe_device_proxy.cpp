#include "tovu4tango/thread_safe_device_proxy.h"

namespace tovu4tango {

// TANGO's operations take names by non-const reference; each operation
// hands TANGO a copy of the caller's name.

ThreadSafeDeviceProxy::ThreadSafeDeviceProxy(const std::string& device_name)
    : proxy_(device_name.c_str()) {}

ThreadSafeDeviceProxy::ThreadSafeDeviceProxy(const char* device_name) : proxy_(device_name) {}

ThreadSafeDeviceProxy::~ThreadSafeDeviceProxy() = default;

std::string ThreadSafeDeviceProxy::status() {
  tovu::MutexLock guard(lock_);
  return proxy_.status();
}

int ThreadSafeDeviceProxy::ping() {
  tovu::MutexLock guard(lock_);
  return proxy_.ping();
}

void ThreadSafeDeviceProxy::set_timeout_millis(int timeout_ms) {
  tovu::MutexLock guard(lock_);
  proxy_.set_timeout_millis(timeout_ms);
}

int ThreadSafeDeviceProxy::get_timeout_millis() {
  tovu::MutexLock guard(lock_);
  return proxy_.get_timeout_millis();
}

std::vector<std::string>* ThreadSafeDeviceProxy::black_box(int entries) {
  tovu::MutexLock guard(lock_);
  return proxy_.black_box(entries);
}

Tango::AttributeInfoEx ThreadSafeDeviceProxy::get_attribute_config(const std::string& attribute) {
  std::string name(attribute);
  tovu::MutexLock guard(lock_);
  return proxy_.get_attribute_config(name);
}

void ThreadSafeDeviceProxy::set_attribute_config(Tango::AttributeInfoListEx& config) {
  tovu::MutexLock guard(lock_);
  proxy_.set_attribute_config(config);
}

std::vector<Tango::DeviceAttributeHistory>* ThreadSafeDeviceProxy::attribute_history(
    const std::string& attribute, int depth) {
  std::string name(attribute);
  tovu::MutexLock guard(lock_);
  return proxy_.attribute_history(name, depth);
}

void ThreadSafeDeviceProxy::get_property(const std::string& property, Tango::DbData& data) {
  std::string name(property);
  tovu::MutexLock guard(lock_);
  proxy_.get_property(name, data);
}

void ThreadSafeDeviceProxy::put_property(Tango::DbData& data) {
  tovu::MutexLock guard(lock_);
  proxy_.put_property(data);
}

void ThreadSafeDeviceProxy::delete_property(const std::string& property) {
  std::string name(property);
  tovu::MutexLock guard(lock_);
  proxy_.delete_property(name);
}

void ThreadSafeDeviceProxy::get_property_list(const std::string& wildcard,
                                              std::vector<std::string>& names) {
  tovu::MutexLock guard(lock_);
  proxy_.get_property_list(wildcard, names);
}

Tango::DeviceData ThreadSafeDeviceProxy::command_inout(const std::string& command) {
  std::string name(command);
  tovu::MutexLock guard(lock_);
  return proxy_.command_inout(name);
}

Tango::DeviceData ThreadSafeDeviceProxy::command_inout(const std::string& command,
                                                       Tango::DeviceData& argin) {
  std::string name(command);
  tovu::MutexLock guard(lock_);
  return proxy_.command_inout(name, argin);
}

long ThreadSafeDeviceProxy::command_inout_asynch(const std::string& command) {
  std::string name(command);
  tovu::MutexLock guard(lock_);
  return proxy_.command_inout_asynch(name);
}

long ThreadSafeDeviceProxy::command_inout_asynch(const std::string& command,
                                                 Tango::DeviceData& argin) {
  std::string name(command);
  tovu::MutexLock guard(lock_);
  return proxy_.command_inout_asynch(name, argin);
}

bool ThreadSafeDeviceProxy::command_inout_reply(long id, Tango::DeviceData& result) {
  tovu::MutexLock guard(lock_);
  try {
    result = proxy_.command_inout_reply(id);
  } catch (const Tango::AsynReplyNotArrived&) {
    return false;
  }
  return true;
}

long ThreadSafeDeviceProxy::read_attribute_asynch(const std::string& attribute) {
  std::string name(attribute);
  tovu::MutexLock guard(lock_);
  return proxy_.read_attribute_asynch(name);
}

Tango::DeviceAttribute* ThreadSafeDeviceProxy::read_attribute_reply(long id) {
  tovu::MutexLock guard(lock_);
  try {
    return proxy_.read_attribute_reply(id);
  } catch (const Tango::AsynReplyNotArrived&) {
    return nullptr;
  }
}

long ThreadSafeDeviceProxy::write_attribute_asynch(Tango::DeviceAttribute& value) {
  tovu::MutexLock guard(lock_);
  return proxy_.write_attribute_asynch(value);
}

bool ThreadSafeDeviceProxy::write_attribute_reply(long id) {
  tovu::MutexLock guard(lock_);
  try {
    proxy_.write_attribute_reply(id);
  } catch (const Tango::AsynReplyNotArrived&) {
    return false;
  }
  return true;
}

Tango::DevicePipe ThreadSafeDeviceProxy::read_pipe(const std::string& pipe) {
  std::string name(pipe);
  tovu::MutexLock guard(lock_);
  return proxy_.read_pipe(name);
}

void ThreadSafeDeviceProxy::write_pipe(Tango::DevicePipe& value) {
  tovu::MutexLock guard(lock_);
  proxy_.write_pipe(value);
}

void ThreadSafeDeviceProxy::cancel_asynch_request(long id) {
  tovu::MutexLock guard(lock_);
  proxy_.cancel_asynch_request(id);
}

Tango::DeviceAttribute ThreadSafeDeviceProxy::read_attribute(const std::string& attribute) {
  std::string name(attribute);
  tovu::MutexLock guard(lock_);
  return proxy_.read_attribute(name);
}

void ThreadSafeDeviceProxy::write_attribute(Tango::DeviceAttribute& value) {
  tovu::MutexLock guard(lock_);
  proxy_.write_attribute(value);
}

std::vector<Tango::DeviceAttribute>* ThreadSafeDeviceProxy::read_attributes(
    std::vector<std::string>& attributes) {
  tovu::MutexLock guard(lock_);
  return proxy_.read_attributes(attributes);
}

void ThreadSafeDeviceProxy::write_attributes(std::vector<Tango::DeviceAttribute>& values) {
  tovu::MutexLock guard(lock_);
  proxy_.write_attributes(values);
}

int ThreadSafeDeviceProxy::subscribe_event(const std::string& attribute, Tango::EventType event,
                                           Tango::CallBack* callback) {
  tovu::MutexLock guard(lock_);
  return proxy_.subscribe_event(attribute, event, callback, false);
}

void ThreadSafeDeviceProxy::unsubscribe_event(int subscription) {
  tovu::MutexLock guard(lock_);
  proxy_.unsubscribe_event(subscription);
}

}  // namespace tovu4tango
