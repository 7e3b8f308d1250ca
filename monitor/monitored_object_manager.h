// MonitoredObjectManager: the single object that keeps every attribute
// monitor, polls the monitored devices on its own thread and hands the
// values over to Igor.
//
// Delivery works in two halves joined by one lock:
//  - the monitor task's thread (the manager is a tovu::Task) receives a
//    TASK_PERIODIC message every periodic period and polls every monitored
//    device, one read_attributes call per device; the values stay in memory.
//    This thread never touches Igor objects or the error stack.
//  - Igor's main thread, at the idle hand-over, calls deliver(), which writes
//    the new values into the destinations of the due clients.
// Both, and every monitor operation, run under the manager's lock: the task
// thread's state lock, a recursive tovu::Mutex. Lock order: manager, then
// repository (device look-ups), then a device proxy. A poll holds the
// manager's lock during its TANGO reads, so a device slow to answer makes
// deliver() and the monitor operations wait for it (at most its client
// time-out per device read).
//
// Invariants after each operation: the period list holds one entry per
// monitored device, that device's smallest period; while a device is
// monitored the task's periodic period is the smallest entry and periodic
// messages are on; with none, the list is empty and periodic messages are
// off. Timeout messages are always off. A new period takes effect when the
// task's current wait ends; with a periodic period of 0 the task falls back
// to its 5000 ms wait.
//
// Event clients (add_event) sit beside the polled ones: TANGO pushes their
// values on its own threads into the clients (EventClient), and deliver()
// writes them at the same hand-over. The monitor operations select them by
// device, attribute and client as they select polled clients; a period
// change is refused for an event client. Subscribing and unsubscribing talk
// to the device without the manager's lock held (only Igor's main thread
// adds and removes clients), except when the task removes everything at
// TASK_EXIT.
//
// A device's monitors are removed before the device leaves the repository
// (Velmor::close_device), so a poll never reaches a destroyed descriptor.
// Only Igor's main thread adds and removes monitors; the task removes them
// all when it handles TASK_EXIT.
#ifndef VELMOR_MONITOR_MONITORED_OBJECT_MANAGER_H_
#define VELMOR_MONITOR_MONITORED_OBJECT_MANAGER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitor/event_client_set.h"
#include "monitor/monitor_context.h"
#include "monitor/monitored_device.h"
#include "tovu/task.h"

class MonitoredObjectManager : public tovu::Task {
 public:
  typedef std::map<std::string, std::unique_ptr<MonitoredDevice>> MonitoredDeviceMap;

  // Creates the single instance, if there is none, and starts its task with
  // go(2000). 0; -1 when it cannot be allocated (no record), or when the task
  // does not start: "failed to start the monitor manager" is pushed onto the
  // error stack and the instance stays (cleanup() removes it).
  // REQUIRES: the device repository and the data codec exist.
  static int init();
  // Stops the task (which first removes every monitor) and destroys the
  // instance, then clears the pointer. If stopping fails the failure is
  // dropped, the monitors are removed all the same and the pointer stays.
  static void cleanup();
  static MonitoredObjectManager* instance() { return instance_; }

  // remove_attribute(device, "*", -1) on the instance, if there is one; 0.
  // The hook by which closing a device stops its monitors first.
  static int remove_device_monitors(const std::string& device);

  // A manager whose task is not started (see tovu::Task); empty, periodic
  // period 0, timeout and periodic messages off. Destroyed through exit().
  explicit MonitoredObjectManager(const MonitorContext& context = MonitorContext::standard());

  // ---- Monitor operations (Igor's main thread) -------------------------------
  // Device and attribute names are matched exactly; "*" is a wildcard only
  // where stated. Periods in milliseconds; client -1 means every client.

  // Monitors attribute of device into destination every period ms; client
  // receives the client identifier, or stays -1 when the device's own
  // registration failed (its error is then on the stack). The device is
  // opened when it is not open yet. 0, or -1 with the error stack set when
  // the device cannot be had, it has no such attribute, or the device cannot
  // be stored.
  int add_attribute(const std::string& device, const std::string& attribute,
                    const std::string& destination, std::uint32_t period, std::int32_t& client);
  // Feeds destination from the TANGO event kind ("change", "periodic",
  // "archive", "user") of attribute of device; client receives the client
  // identifier (the existing one when that destination is already fed from
  // that event). The device is opened when it is not open yet. 0, or -1 with
  // the error stack set (client stays -1) for an unknown kind, a device that
  // cannot be had, or a subscription that TANGO refuses (its records under
  // ours); nothing stays subscribed then.
  int add_event(const std::string& device, const std::string& attribute,
                const std::string& destination, const std::string& kind, std::int32_t& client);
  // device "*": every monitor of every device. Otherwise attribute "*" or one
  // attribute, and one client or -1 (see MonitoredDevice::remove_attribute).
  // A device left without attributes is no longer monitored. Event clients
  // selected the same way are unsubscribed before this returns. Always 0.
  int remove_attribute(const std::string& device, const std::string& attribute,
                       std::int32_t client);
  // Stops or restarts delivery to the client(s); polling goes on. Always 0.
  int suspend_monitor(const std::string& device, const std::string& attribute,
                      std::int32_t client);
  int resume_monitor(const std::string& device, const std::string& attribute,
                     std::int32_t client);
  // A new period for the client(s) of the attribute (polled clients only;
  // -1 leaves event clients as they are). 0; -1 with the error stack set
  // when client is an event client.
  int change_monitor_period(const std::string& device, const std::string& attribute,
                            std::uint32_t period, std::int32_t client);

  // Writes the new values into the due clients' destinations. REQUIRES:
  // Igor's main thread (the idle hand-over).
  void deliver();

  // Devices monitored now. Read without the lock (the idle hand-over asks
  // it at every idle message).
  std::size_t monitored_device_count() const {
    return device_count_.load(std::memory_order_acquire);
  }
  // Event clients now. Read without the lock, like the device count.
  std::size_t event_client_count() const { return event_count_.load(std::memory_order_acquire); }
  // Whether the idle hand-over has anything to deliver to: a monitored
  // device or an event client.
  bool has_clients() const { return monitored_device_count() != 0 || event_client_count() != 0; }

  // ---- Inspection ---------------------------------------------------------
  // Copies taken under the lock.
  std::vector<std::uint32_t> period_list();
  std::vector<std::string> monitored_devices();
  // The arrival of the latest value of an event client (invalid for an
  // unknown one).
  EventClient::Arrival event_arrival(std::int32_t client);

 protected:
  // Destroys every monitored device. Through exit() (or join()).
  ~MonitoredObjectManager() override;

  // TASK_PERIODIC: poll. TASK_EXIT: every monitor is removed. Anything else,
  // TASK_INIT included: nothing. Every exception is dropped, so no message
  // carries an error back.
  void process_message(tovu::Message& message) override;

 private:
  // Polls every monitored device in name order, under the lock.
  void poll();
  // REQUIRES: the lock is held.
  void erase_period(std::uint32_t period);
  void publish_periods();
  // Unsubscribes and destroys clients taken out of events_. Without the lock
  // (or on the task's thread at TASK_EXIT).
  static void unsubscribe(EventClientSet::Taken& taken);

  static MonitoredObjectManager* instance_;

  const MonitorContext context_;
  // Guarded by the lock (state_lock()).
  MonitoredDeviceMap devices_;
  std::multiset<std::uint32_t> periods_;
  // devices_.size(), written under the lock.
  std::atomic<std::size_t> device_count_{0};
  EventClientSet events_;
  // events_.size(), written under the lock.
  std::atomic<std::size_t> event_count_{0};
};

#endif  // VELMOR_MONITOR_MONITORED_OBJECT_MANAGER_H_
