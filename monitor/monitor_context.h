// MonitorContext: what the monitor's objects take from the rest of the
// module, as plain functions: the look-up of a device's descriptor and the
// high-resolution counter by which client deliveries are paced.
//
// The standard context binds them to the device repository and the steady
// clock. Tests hand their own to the manager and the monitored objects, to
// work without device servers and with a clock they drive. find_device is
// also called by the devices' reader threads, without the monitor manager's
// lock, so it must be safe to call from any thread; the others are called
// under the manager's lock.
#ifndef VELMOR_MONITOR_MONITOR_CONTEXT_H_
#define VELMOR_MONITOR_MONITOR_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DevDescriptor;
namespace tovu4tango {
class ThreadSafeDeviceProxy;
}

struct MonitorContext {
  // The descriptor registered under name, or null. Never opens a device and
  // never touches the error stack (so the monitor task may call it).
  DevDescriptor* (*find_device)(const std::string& name);
  // The descriptor registered under name, the device being opened when it
  // is not; null with the error stack set when it cannot be. Main thread.
  DevDescriptor* (*open_device)(const std::string& name);
  // Counter readings in ticks, and ticks per second (above 0).
  std::int64_t (*now)();
  std::int64_t (*frequency)();
  // Set (when not null) whenever a monitored object stores a value or a
  // failure: the monitor manager's sign that a hand-over has work to do.
  std::atomic<bool>* values_waiting = nullptr;
  // A share of the proxy of the device registered under name, or null; safe
  // from any thread, never opens a device, never touches the error stack.
  // What a reader's read calls, so that the proxy outlives a close that
  // abandons the read. Null: the proxy of find_device's descriptor is used.
  std::shared_ptr<tovu4tango::ThreadSafeDeviceProxy> (*find_proxy)(const std::string& name) =
      nullptr;
  // The time-out of the device registered under name, in ms, or 0 when none
  // is registered: how long a read of it may take. Never waits for a read.
  // Null: the client library's default is taken.
  int (*timeout_of)(const std::string& name) = nullptr;

  // DevRepository::device_desc (create false / true), DevRepository's
  // device_proxy and its proxy's time-out, and the steady clock in
  // nanoseconds.
  static MonitorContext standard();

  // Milliseconds from counter reading `from` to `to`.
  double elapsed_ms(std::int64_t from, std::int64_t to) const;
};

#endif  // VELMOR_MONITOR_MONITOR_CONTEXT_H_
