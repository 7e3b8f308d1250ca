// What every Velmor operation does before and around its TANGO call: have
// the device (opened on first use) and run the call with its failures
// recorded the one way Velmor records them. Internal to access/.
#ifndef VELMOR_ACCESS_DEVICE_CALL_H_
#define VELMOR_ACCESS_DEVICE_CALL_H_

#include <string>
#include <utility>

#include "device/dev_descriptor.h"
#include "device/dev_repository.h"
#include "tovu4tango/tango_call.h"
#include "tovu4tango/thread_safe_device_proxy.h"
#include "xop/xdk_utils.h"

namespace velmor_access {

// The descriptor of dev, opened on first use. On failure the repository's
// records are topped with the operation's (reason, desc, origin) and the
// answer is null.
DevDescriptor* find_device(const std::string& dev, const std::string& reason,
                           const std::string& origin,
                           const std::string& desc = "could not obtain a valid device reference");

// The same for an operation whose reason is made of its arguments: reason()
// makes it, only when the device cannot be had, so that a call on an open
// device builds no text.
template <typename Reason, typename = decltype(std::string(std::declval<Reason&>()()))>
DevDescriptor* find_device(const std::string& dev, Reason reason, const char* origin) {
  DevDescriptor* found = DevRepository::instance()->device_desc(dev, true);
  if (!found) {
    XDK_Utils::instance()->push_error(reason(), "could not obtain a valid device reference",
                                      origin);
  }
  return found;
}

// The index of command `name` in the device's cached list; -1 with the
// stack set to API_CommandNotFound (origin as given).
int command_of(DevDescriptor& desc, const std::string& dev, const std::string& name,
               const char* origin);

// The index of attribute `name` in the device's cached list, checked for
// writability when writing; -1 with the stack set.
int attribute_of(DevDescriptor& desc, const std::string& dev, const std::string& name, bool writing,
                 const char* origin);

// What every write of one attribute checks and encodes before it is sent:
// the device (opened on first use), `attr` a writable attribute of it, and
// src encoded into value. Answers the device, its attribute's index in
// *index, or null with the stack set (origin as given).
DevDescriptor* encoded_write(const std::string& dev, const std::string& attr,
                             const std::string& src, const char* origin,
                             Tango::DeviceAttribute& value, int* index);

// Runs one TANGO call on the device's proxy, the operation labelled op
// (origin "Velmor::" + op). A Tango::DevFailed keeps its records under
// the record (op + " failed", "failed to execute " + op + " on device " +
// dev); anything else becomes the one record "unknown error". Answers
// call(proxy)'s value, or -1.
template <typename Call>
int tango_call(DevDescriptor& desc, const std::string& dev, const char* op, Call call) {
  // The texts are made only on failure.
  const auto origin = [op] { return std::string("Velmor::") + op; };
  XDK_Utils* utils = XDK_Utils::instance();
  return tovu4tango::guard_tango_call(
      [&] { return call(*desc.proxy()); },
      [&](const Tango::DevFailed& e) {
        utils->set_error(e);
        return utils->push_failure(std::string(op) + " failed",
                                   std::string("failed to execute ") + op + " on device " + dev,
                                   origin());
      },
      [&] { return utils->fail("unknown error", "unknown exception caught", origin()); });
}

}  // namespace velmor_access

#endif  // VELMOR_ACCESS_DEVICE_CALL_H_
