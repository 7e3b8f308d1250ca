/*
 * Runs a supplied read on its own thread, driven by flags in a shared state. Callers set a flag
 * under the lock and signal wake; run() clears the request, reads with the lock released, then
 * checks the flags again. A join ends only after stop(), since nothing else breaks the loop.
 */
#include "monitor/device_reader.h"

#include <utility>

DeviceReader::DeviceReader(std::function<void()> read, std::atomic<int>* busy)
    : state_(std::make_shared<State>(std::move(read), busy)),
      thread_(&DeviceReader::run, state_),
      id_(thread_.get_id()) {}

DeviceReader::~DeviceReader() {
  stop();
  join();
}

void DeviceReader::request() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->stopping) return;
    state_->requested = true;
    state_->set_counted(true);
  }
  state_->wake.notify_one();
}

void DeviceReader::State::set_counted(bool c) {
  // Repeats change nothing: three requests before a read add 1 to busy once, and one release takes
  // it back.
  if (c == counted) return;
  counted = c;
  if (busy) busy->fetch_add(c ? 1 : -1, std::memory_order_acq_rel);
}

void DeviceReader::stop() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_one();
}

bool DeviceReader::done() {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->ended;
}

void DeviceReader::join() {
  if (thread_.joinable()) thread_.join();
}

bool DeviceReader::join_until(Clock::time_point end) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    if (!state_->ended_cv.wait_until(guard, end, [this] { return state_->ended; })) return false;
  }
  thread_.join();  // it has ended: at once
  return true;
}

void DeviceReader::abandon() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Must precede clearing busy, which set_counted() needs to subtract this reader.
    state_->set_counted(false);
    state_->busy = nullptr;
  }
  if (thread_.joinable()) thread_.detach();
}

void DeviceReader::run(std::shared_ptr<State> state) {
  std::unique_lock<std::mutex> guard(state->lock);
  for (;;) {
    state->wake.wait(guard, [&] { return state->requested || state->stopping; });
    // Tested before requested is used, so stopping wins when both are set.
    if (state->stopping) break;
    // Cleared before unlocking, so a request made during the read survives and causes another.
    state->requested = false;
    guard.unlock();
    try {
      state->read();
    } catch (...) {
      // A read reports through what it stores; nothing escapes the thread.
    }
    guard.lock();
    if (!state->requested) state->set_counted(false);
  }
  state->set_counted(false);  // a request dropped by stop()
  state->ended = true;
  state->ended_cv.notify_all();
}
