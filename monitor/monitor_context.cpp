#include "monitor/monitor_context.h"

#include <chrono>

#include "device/dev_repository.h"

namespace {

DevDescriptor* find_registered(const std::string& name) {
  DevRepository* repository = DevRepository::instance();
  return repository ? repository->device_desc(name, false) : nullptr;
}

DevDescriptor* find_or_open(const std::string& name) {
  DevRepository* repository = DevRepository::instance();
  return repository ? repository->device_desc(name, true) : nullptr;
}

std::int64_t steady_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t steady_frequency() { return 1000000000; }

}  // namespace

MonitorContext MonitorContext::standard() {
  return MonitorContext{&find_registered, &find_or_open, &steady_now, &steady_frequency, nullptr};
}

double MonitorContext::elapsed_ms(std::int64_t from, std::int64_t to) const {
  const std::int64_t f = frequency();
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(f > 0 ? f : 1);
}
