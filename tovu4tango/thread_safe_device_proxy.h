// A TANGO device proxy shared by threads.
//
// ThreadSafeDeviceProxy wraps one Tango::DeviceProxy and serialises the
// calls made through it: at most one TANGO call is in progress on the
// device at a time. Igor's main thread (device operations) and the monitor
// task's thread (polls) share one wrapper per open device.
//
// Each operation takes the wrapper's lock, calls the Tango::DeviceProxy
// operation of the same name with the same arguments and returns TANGO's
// result unchanged. A Tango::DevFailed (or one of its kin, such as
// Tango::CommunicationFailed) reaches the caller as thrown by TANGO, and
// the lock is released on that path too.
//
// Lock order: the wrapper's lock is the innermost lock of the module. It may
// be taken while the caller holds the monitor manager's or the repository's
// lock; the wrapper takes no other lock while it holds its own. A call that
// waits for the device's time-out holds the lock that long, so every other
// call on the same device waits behind it; wrappers of different devices do
// not wait for each other.

#ifndef VELMOR_TOVU4TANGO_THREAD_SAFE_DEVICE_PROXY_H_
#define VELMOR_TOVU4TANGO_THREAD_SAFE_DEVICE_PROXY_H_

#include <string>
#include <vector>

#include <tango.h>

#include "tovu/mutex.h"

namespace tovu4tango {

class ThreadSafeDeviceProxy {
 public:
  // Builds the proxy for `device_name` on TANGO's default ORB (a device
  // name, an alias or a full tango:// address), then the lock.
  // Throws the Tango::DevFailed of the proxy's construction; no wrapper
  // exists then.
  explicit ThreadSafeDeviceProxy(const std::string& device_name);
  explicit ThreadSafeDeviceProxy(const char* device_name);

  // Closes the lock, then destroys the proxy.
  // REQUIRES: no call is in progress on this wrapper.
  virtual ~ThreadSafeDeviceProxy();

  ThreadSafeDeviceProxy(const ThreadSafeDeviceProxy&) = delete;
  ThreadSafeDeviceProxy& operator=(const ThreadSafeDeviceProxy&) = delete;

  // The device's status text.
  std::string status();

  // The device's answer time, in microseconds, as TANGO gives it.
  int ping();

  // The client time-out of calls to this device.
  void set_timeout_millis(int timeout_ms);
  int get_timeout_millis();

  // The device's last `entries` black box lines. The list is newly
  // allocated and owned by the caller.
  std::vector<std::string>* black_box(int entries);

  // Executes a command without argument, or with `argin`.
  Tango::DeviceData command_inout(const std::string& command);
  Tango::DeviceData command_inout(const std::string& command, Tango::DeviceData& argin);

  // Reads one attribute.
  Tango::DeviceAttribute read_attribute(const std::string& attribute);

  // Writes one attribute; `value` names it and holds the value.
  void write_attribute(Tango::DeviceAttribute& value);

  // Reads the attributes named, in one call. The result holds one value per
  // name, in the order of `attributes`; an attribute whose reading failed
  // carries its errors in its value. The list is newly allocated and owned
  // by the caller.
  std::vector<Tango::DeviceAttribute>* read_attributes(std::vector<std::string>& attributes);

  // Writes the attributes that `values` name, in one call.
  void write_attributes(std::vector<Tango::DeviceAttribute>& values);

  // The attribute's configuration as the device holds it now.
  Tango::AttributeInfoEx get_attribute_config(const std::string& attribute);
  // Writes the configurations in `config` (each names its attribute).
  void set_attribute_config(Tango::AttributeInfoListEx& config);

  // The last `depth` entries of the server's polling buffer for the
  // attribute, oldest first. The list is newly allocated and owned by the
  // caller.
  std::vector<Tango::DeviceAttributeHistory>* attribute_history(const std::string& attribute,
                                                                int depth);

  // The device's properties in the TANGO database: the values of the
  // property named (none when it is not defined), the properties of `data`
  // written, one deleted, and the names matching a wildcard.
  void get_property(const std::string& property, Tango::DbData& data);
  void put_property(Tango::DbData& data);
  void delete_property(const std::string& property);
  void get_property_list(const std::string& wildcard, std::vector<std::string>& names);
  // Asynchronous requests in TANGO's polling model: each send returns
  // TANGO's request identifier at once; each reply looks once whether the
  // answer has come, without waiting for it (the lock is held only for the
  // look). A reply that has come is taken (the identifier is then spent) and
  // answered true (read: a value newly allocated and owned by the caller); a
  // reply that has not come answers false (read: null) and keeps the
  // identifier; a request that failed throws its Tango::DevFailed (the
  // identifier is spent).
  long command_inout_asynch(const std::string& command);
  long command_inout_asynch(const std::string& command, Tango::DeviceData& argin);
  bool command_inout_reply(long id, Tango::DeviceData& result);
  long read_attribute_asynch(const std::string& attribute);
  Tango::DeviceAttribute* read_attribute_reply(long id);
  long write_attribute_asynch(Tango::DeviceAttribute& value);
  bool write_attribute_reply(long id);
  // Forgets a request: its answer, when it comes, is dropped.
  void cancel_asynch_request(long id);

  // Reads a pipe; writes the pipe that `value` names.
  Tango::DevicePipe read_pipe(const std::string& pipe);
  void write_pipe(Tango::DevicePipe& value);

  // Subscribes `callback` to the event `event` of `attribute` (no filter;
  // a subscription TANGO refuses throws). TANGO may push the first event
  // to `callback` before this returns, on the calling thread, and pushes
  // the later ones on its own event threads. Answers TANGO's subscription
  // identifier.
  // REQUIRES: callback lives until unsubscribe_event of that identifier
  // returns, and takes none of the module's locks but its own leaf locks
  // (it may be called while the caller holds this wrapper's lock).
  int subscribe_event(const std::string& attribute, Tango::EventType event,
                      Tango::CallBack* callback);
  // Ends a subscription; once it returns, TANGO calls its callback no more.
  void unsubscribe_event(int subscription);

  // The wrapped proxy itself, for calls this class does not offer. Using it
  // takes no lock.
  // REQUIRES: no other thread calls the device through this wrapper
  // meanwhile (for instance, the wrapper is not shared yet).
  Tango::DeviceProxy& device_proxy() { return proxy_; }

 private:
  Tango::DeviceProxy proxy_;
  tovu::Mutex lock_;  // guards every call made on proxy_ through this class
};

}  // namespace tovu4tango

#endif  // VELMOR_TOVU4TANGO_THREAD_SAFE_DEVICE_PROXY_H_
