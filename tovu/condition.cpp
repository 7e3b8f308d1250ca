#include "tovu/condition.h"

#include <chrono>

namespace tovu {

Condition::Condition(Mutex& mutex) : mutex_(mutex) {}

Condition::~Condition() = default;

bool Condition::wait(uint32_t ms) {
  bool released = true;
  {
    std::unique_lock<std::mutex> guard(internal_);
    ++waiters_;
    const uint64_t my_generation = generation_;
    // Signal and broadcast need internal_, which this thread holds until the
    // wait below starts: releasing the mutex here cannot lose a wake-up.
    mutex_.unlock();

    auto woken = [&] { return generation_ != my_generation || tickets_ > 0; };
    if (ms == 0) {
      wake_.wait(guard, woken);
    } else {
      wake_.wait_for(guard, std::chrono::milliseconds(ms), woken);
    }

    if (generation_ != my_generation) {
      // Released by a broadcast, which already took this thread out of
      // waiters_. The last one released lets the broadcaster go; notifying
      // under internal_ keeps the broadcaster from returning (and possibly
      // destroying this condition) before the notification is done.
      if (--unreleased_by_broadcast_ == 0) broadcast_done_.notify_all();
    } else if (tickets_ > 0) {
      --tickets_;
      --waiters_;
    } else {
      --waiters_;
      released = false;
    }
  }
  mutex_.lock();
  return released;
}

void Condition::signal() {
  std::lock_guard<std::mutex> guard(internal_);
  if (waiters_ > tickets_) {
    ++tickets_;
    wake_.notify_all();
  }
}

void Condition::broadcast() {
  std::unique_lock<std::mutex> guard(internal_);
  if (waiters_ == 0) return;
  // Every thread still waiting belongs to the current generation; outstanding
  // tickets were meant for them and lapse with it.
  unreleased_by_broadcast_ += waiters_;
  waiters_ = 0;
  tickets_ = 0;
  ++generation_;
  wake_.notify_all();
  broadcast_done_.wait(guard, [this] { return unreleased_by_broadcast_ == 0; });
}

}  // namespace tovu
