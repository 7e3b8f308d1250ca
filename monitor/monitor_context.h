// MonitorContext: what the monitor's objects take from the rest of the
// module, as plain functions: the look-up of a device's descriptor and the
// high-resolution counter by which client deliveries are paced.
//
// The standard context binds them to the device repository and the steady
// clock. Tests hand their own to the manager and the monitored objects, to
// work without device servers and with a clock they drive. find_device is
// also called by the read collector's threads, without the monitor manager's
// lock, so it must be safe to call from any thread; the others are called
// under the manager's lock.
#ifndef VELMOR_MONITOR_MONITOR_CONTEXT_H_
#define VELMOR_MONITOR_MONITOR_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <string>

class DevDescriptor;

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
  // Set (when not null), with values_waiting, whenever an event client
  // receives an outcome: it is handed over at the next hand-over allowed,
  // without waiting for the polls.
  std::atomic<bool>* event_waiting = nullptr;

  // DevRepository::device_desc (create false / true) and the steady clock in
  // nanoseconds.
  static MonitorContext standard();

  // Milliseconds from counter reading `from` to `to`.
  double elapsed_ms(std::int64_t from, std::int64_t to) const;
};

#endif  // VELMOR_MONITOR_MONITOR_CONTEXT_H_
