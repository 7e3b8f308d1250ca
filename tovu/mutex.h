// Recursive mutex and its scoped lock.
//
// tovu::Mutex is the lock of the whole module: the device repository, the
// device descriptors, reference-counted objects and the task threads all use
// it (the thread-safe device proxy has a timed lock of its own). The thread that owns it may lock
// it again; every lock() needs a matching unlock() before another thread can
// take it. Waiting for it has no time limit.

#ifndef VELMOR_TOVU_MUTEX_H_
#define VELMOR_TOVU_MUTEX_H_

#include <mutex>

namespace tovu {

class Mutex {
 public:
  // Creates the mutex, unowned.
  Mutex();
  // REQUIRES: no thread owns the mutex.
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits without limit until the calling thread owns the mutex. A thread
  // that already owns it gets it again at once (recursion).
  void lock();

  // Releases one level of ownership.
  // REQUIRES: the calling thread owns the mutex.
  void unlock();

  // Takes the mutex if it is free or already owned by the calling thread and
  // returns true; returns false at once if another thread owns it.
  bool try_lock();

 private:
  std::recursive_mutex mutex_;
};

// Scoped lock: locks the mutex when constructed and unlocks it when
// destroyed, also when an exception leaves the scope.
class MutexLock {
 public:
  // REQUIRES: `mutex` outlives this lock.
  explicit MutexLock(Mutex& mutex);
  ~MutexLock();

  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace tovu

#endif  // VELMOR_TOVU_MUTEX_H_
