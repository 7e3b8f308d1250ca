// Velmor: the single object through which the device-level and data transfer
// external functions act on TANGO devices. Each operation finds the device in
// the repository (opening it on first use), calls TANGO through the device's
// thread-safe proxy, and reports a failure on the error stack.
//
// Operations answer 0 for success and -1 for failure (the error stack then
// describes it), except ping, get_timeout and black_box, which answer a
// non-negative value on success. None throws. Main thread only. `dev` is
// always the device name exactly as the Igor user gave it.
#ifndef VELMOR_ACCESS_VELMOR_H_
#define VELMOR_ACCESS_VELMOR_H_

#include <string>

class Velmor {
 public:
  // Creates the single instance if there is none. 0, or -1 when it cannot be
  // allocated.
  static int init();
  static void cleanup();
  static Velmor* instance() { return instance_; }

  // Removes every monitor of a device ("*": of every device) and answers 0.
  // The monitor manager sits above this layer, so the host shell hands its
  // removal in once the manager exists; null (the default) removes nothing.
  // close_device and close_all call it before the device leaves the
  // repository, so that the monitor task no longer reaches the descriptor.
  typedef int (*MonitorRemover)(const std::string& dev);
  static void set_monitor_remover(MonitorRemover remover);

  // Stops every attribute monitor and closes every device; 0. Shutdown does
  // not use it (the repository's destructor closes the devices).
  virtual int close_all();
  // close_all through the virtual table.
  virtual int close_all_devices();
  virtual ~Velmor();

  // Opens the device unless it is already open (then it is not contacted).
  int open_device(const std::string& dev);
  // Removes the device's monitors and discards its pending asynchronous
  // requests, then removes the device ("*": every device). The
  // mirror stays in Igor. Always 0.
  int close_device(const std::string& dev);
  int status(const std::string& dev, std::string& status);
  // The time TANGO's ping measures (microseconds), or -1.
  int ping(const std::string& dev);
  int set_timeout(const std::string& dev, int timeout_ms);
  // The client time-out in milliseconds, or -1.
  int get_timeout(const std::string& dev);
  // Writes the device's last n black-box entries into the text wave `wave`
  // of the device's tmp folder. The number of entries written, or -1.
  int black_box(const std::string& dev, const std::string& wave, int n);

  // Data transfer (command execution, single and multiple attribute reading
  // and writing), through the data codec.
  int command_in_out(const std::string& dev, const std::string& cmd, const std::string& argin,
                     const std::string& argout);
  int read_attribute(const std::string& dev, const std::string& attr, const std::string& argout);
  int write_attribute(const std::string& dev, const std::string& attr, const std::string& argin);
  int read_attributes(const std::string& dev, const std::string& list);
  int write_attributes(const std::string& dev, const std::string& list);

  // Pipes, through the pipe codec: the blob into the data folder dest, and
  // the folder src into a blob written to the pipe.
  int read_pipe(const std::string& dev, const std::string& pipe, const std::string& dest);
  int write_pipe(const std::string& dev, const std::string& pipe, const std::string& src);

 private:
  Velmor() = default;
  Velmor(const Velmor&) = delete;
  Velmor& operator=(const Velmor&) = delete;

  static Velmor* instance_;
};

#endif  // VELMOR_ACCESS_VELMOR_H_
