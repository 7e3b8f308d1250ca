/*
 * Supplies the standard functions through which monitors reach devices and the clock. The device
 * functions go through the process-wide DevRepository and answer null, or 0 for the timeout, while
 * there is no repository.
 */
#include "monitor/monitor_context.h"

#include "device/dev_repository.h"
#include "tovu4tango/thread_safe_device_proxy.h"
#include "tovu/clock.h"

namespace {

DevDescriptor* find_registered(const std::string& name) {
  DevRepository* repository = DevRepository::instance();
  return repository ? repository->device_desc(name, false) : nullptr;
}

DevDescriptor* find_or_open(const std::string& name) {
  DevRepository* repository = DevRepository::instance();
  return repository ? repository->device_desc(name, true) : nullptr;
}

std::shared_ptr<tovu4tango::ThreadSafeDeviceProxy> share_proxy(const std::string& name) {
  DevRepository* repository = DevRepository::instance();
  return repository ? repository->device_proxy(name) : nullptr;
}

int proxy_timeout(const std::string& name) {
  const std::shared_ptr<tovu4tango::ThreadSafeDeviceProxy> proxy = share_proxy(name);
  return proxy ? proxy->get_timeout_millis() : 0;
}

}  // namespace

MonitorContext MonitorContext::standard() {
  // Filled by position, so the order here must follow MonitorContext's declaration.
  return MonitorContext{&find_registered,
                        &find_or_open,
                        &tovu::steady_ticks,
                        &tovu::steady_ticks_per_second,
                        nullptr,
                        &share_proxy,
                        &proxy_timeout};
}

double MonitorContext::elapsed_ms(std::int64_t from, std::int64_t to) const {
  const std::int64_t f = frequency();
  // Converted to floating point before dividing, so fractions survive: 1500 ticks at 1000000 per
  // second give 1.5 ms. A frequency of zero or less counts as 1 to avoid dividing by zero.
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(f > 0 ? f : 1);
}
