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
// Ending: stop() asks the thread to end after the read in progress. Its owner
// then either waits for it (join(), join_until()) or, when a read is still in
// progress at the end of what the owner may wait, abandons it (abandon()):
// the thread is detached and ends by itself once the read comes back. What
// the thread uses lives in a state it shares with the reader object, so that
// the object may be destroyed first. The read function itself must then be
// safe to return into an owner that is gone: it must hold shares of what it
// uses (the device's proxy) and let the owner close the way back in (the
// monitor manager's read gate), so that its result is discarded.
//
// Threads: request(), stop(), done() and abandon() from any thread, none of
// them waits (abandon() waits for nothing but the reader's own short lock);
// join() waits for a read in progress (at most the device's time-out, which
// bounds every call on it), join_until() no longer than until its end.
// The reader's own lock guards its flags only and is never held during a
// read, so it nests inside any lock of the caller.
#ifndef VELMOR_MONITOR_DEVICE_READER_H_
#define VELMOR_MONITOR_DEVICE_READER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class DeviceReader {
 public:
  typedef std::chrono::steady_clock Clock;

  // Starts the thread, which waits for requests. busy, when not null, counts
  // this reader while it has a read asked for or in progress (shared by the
  // owner's readers, so that the owner knows whether reads are outstanding);
  // an abandoned reader counts no longer and touches busy no more.
  // Throws what std::thread throws when no thread can be made.
  explicit DeviceReader(std::function<void()> read, std::atomic<int>* busy = nullptr);
  // stop(), then join(), unless the reader was abandoned.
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
  // Waits for the thread to end until end at the latest; true when it has
  // ended (and is joined). Same REQUIRES as join().
  bool join_until(Clock::time_point end);
  // Lets go of a thread still inside a read: it is detached, no longer
  // counted in busy, and ends by itself when the read returns. REQUIRES:
  // stop() was called. After it, join() and join_until() do nothing.
  void abandon();
  // The reader's thread, to tell a store made by this reader's read from
  // another's.
  std::thread::id thread_id() const { return id_; }

 private:
  // What the thread uses; shared by the reader object and its thread.
  struct State {
    State(std::function<void()> r, std::atomic<int>* b) : read(std::move(r)), busy(b) {}
    const std::function<void()> read;
    std::mutex lock;
    std::condition_variable wake;   // requests and stop, for the thread
    std::condition_variable ended_cv;  // the end, for join_until
    // Guarded by lock.
    std::atomic<int>* busy;  // null once abandoned
    bool requested = false;
    bool stopping = false;
    bool ended = false;
    bool counted = false;  // in busy: a read asked for or in progress
    // Counts the reader in busy or takes it out. REQUIRES: lock is held.
    void set_counted(bool c);
  };

  static void run(std::shared_ptr<State> state);

  const std::shared_ptr<State> state_;
  std::thread thread_;  // last but one: starts once the state is built
  std::thread::id id_;
};

#endif  // VELMOR_MONITOR_DEVICE_READER_H_
