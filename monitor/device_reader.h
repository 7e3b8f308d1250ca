// DeviceReader: the thread that reads one monitored device whenever it is
// asked to, so that a device slow to answer, or a server that hangs, holds up
// only its own monitors: the other devices are read on their own threads,
// and Igor's thread never waits for a read it did not make.
//
// The read itself is the owner's function (the monitor manager's read of the
// device); the reader only runs it. Requests made while a read is in progress
// fold into one read after it, so a device is never read twice at once by
// its reader and never falls behind by more than one read.
//
// Threads: request(), stop() and done() from any thread, none of them waits;
// join() waits for a read in progress (at most the device's time-out).
// The reader's own lock guards its flags only and is never held during a
// read, so it nests inside any lock of the caller.
#ifndef VELMOR_MONITOR_DEVICE_READER_H_
#define VELMOR_MONITOR_DEVICE_READER_H_

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class DeviceReader {
 public:
  // Starts the thread, which waits for requests. busy, when not null, counts
  // this reader while it has a read asked for or in progress (shared by the
  // owner's readers, so that the owner knows whether reads are outstanding).
  // Throws what std::thread throws when no thread can be made.
  explicit DeviceReader(std::function<void()> read, std::atomic<int>* busy = nullptr);
  // stop(), then join().
  ~DeviceReader();

  DeviceReader(const DeviceReader&) = delete;
  DeviceReader& operator=(const DeviceReader&) = delete;

  // Asks for one read as soon as the thread is free.
  void request();
  // Asks the thread to end; a read in progress finishes first, a pending
  // request is dropped.
  void stop();
  // True once the thread has ended after stop(): join() will not wait.
  bool done();
  // Waits for the thread to end. REQUIRES: stop() was called; not called on
  // the reader's own thread, nor while holding a lock the read takes.
  void join();

 private:
  void run();

  // Counts this reader in busy_ or takes it out. REQUIRES: lock_ is held.
  void set_counted(bool counted);

  const std::function<void()> read_;
  std::atomic<int>* const busy_;
  std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_.
  bool requested_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  bool counted_ = false;  // in busy_: a read asked for or in progress
  std::thread thread_;  // last: starts once the rest is built
};

#endif  // VELMOR_MONITOR_DEVICE_READER_H_
