#include "tovu/mutex.h"

namespace tovu {

Mutex::Mutex() = default;

Mutex::~Mutex() = default;

void Mutex::lock() { mutex_.lock(); }

void Mutex::unlock() { mutex_.unlock(); }

bool Mutex::try_lock() { return mutex_.try_lock(); }

MutexLock::MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }

MutexLock::~MutexLock() { mutex_.unlock(); }

}  // namespace tovu
