#include "tovu/mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tovu {
namespace {

bool try_lock_elsewhere(Mutex& mutex) {
  bool taken = false;
  std::thread other([&] {
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  });
  other.join();
  return taken;
}

TEST(MutexTest, OwnerRelocksAndEveryLockNeedsItsUnlock) {
  Mutex mutex;
  mutex.lock();
  mutex.lock();
  EXPECT_TRUE(mutex.try_lock());  // a third level, by the owner
  mutex.unlock();

  mutex.unlock();
  EXPECT_FALSE(try_lock_elsewhere(mutex)) << "one level is still held";
  mutex.unlock();
  EXPECT_TRUE(try_lock_elsewhere(mutex));
}

TEST(MutexTest, ScopedLockReleasesWhenAnExceptionPasses) {
  Mutex mutex;
  try {
    MutexLock lock(mutex);
    EXPECT_FALSE(try_lock_elsewhere(mutex));
    throw std::runtime_error("leaving the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(try_lock_elsewhere(mutex));
}

TEST(MutexTest, SerialisesThreads) {
  Mutex mutex;
  long counter = 0;  // guarded by mutex
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        MutexLock outer(mutex);
        MutexLock inner(mutex);  // recursion inside the critical section
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
}  // namespace tovu
