#include "tovu/thread.h"

#include <atomic>
#include <system_error>

#include "tovu/exception.h"

namespace tovu {

namespace {

std::atomic<int32_t> next_thread_id{1};

}  // namespace

Thread::Thread(void* arg, Priority priority) : priority_(priority), arg_(arg) {}

Thread::~Thread() = default;

void Thread::start() { spawn(true); }

void Thread::start_undetached() { spawn(false); }

void Thread::spawn(bool detached) {
  MutexLock lock(state_lock_);
  if (state_ != NEW) return;
  detached_ = detached;
  try {
    thread_ = std::thread(&Thread::entry, this);
  } catch (...) {
    throw Exception();
  }
  id_ = next_thread_id.fetch_add(1);
  if (detached_) thread_.detach();
  state_ = RUNNING;
}

void Thread::entry(Thread* self) {
  bool detached;
  {
    // Wait for the spawn to finish: the body starts in state RUNNING, as a
    // thread created suspended and resumed once set up would.
    MutexLock lock(self->state_lock_);
    detached = self->detached_;
  }
  try {
    if (detached) {
      self->run(self->arg_);
    } else {
      self->result_ = self->run_undetached(self->arg_);
    }
  } catch (...) {
    // A body's failure never leaves its thread.
  }
  {
    MutexLock lock(self->state_lock_);
    self->state_ = TERMINATED;
  }
  if (detached) delete self;
}

void Thread::join(void** result) {
  State state;
  bool detached;
  {
    MutexLock lock(state_lock_);
    state = state_;
    detached = detached_;
  }
  if (state == NEW) {
    if (result != nullptr) *result = nullptr;
    delete this;
    return;
  }
  if (detached) throw Exception();
  // A thread cannot wait for its own end.
  if (thread_.get_id() == std::this_thread::get_id()) throw Exception();
  try {
    thread_.join();
  } catch (...) {
    throw Exception();
  }
  if (result != nullptr) *result = result_;
  delete this;
}

Thread::State Thread::state() {
  MutexLock lock(state_lock_);
  return state_;
}

bool Thread::detached() {
  MutexLock lock(state_lock_);
  return detached_;
}

int32_t Thread::id() {
  MutexLock lock(state_lock_);
  return id_;
}

void Thread::run(void*) {}

void* Thread::run_undetached(void*) { return nullptr; }

}  // namespace tovu
