#include "monitor/device_reader.h"

#include <utility>

DeviceReader::DeviceReader(std::function<void()> read, std::atomic<int>* busy)
    : read_(std::move(read)), busy_(busy), thread_(&DeviceReader::run, this) {}

DeviceReader::~DeviceReader() {
  stop();
  join();
}

void DeviceReader::request() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopping_) return;
    requested_ = true;
    set_counted(true);
  }
  wake_.notify_one();
}

void DeviceReader::set_counted(bool counted) {
  if (counted == counted_) return;
  counted_ = counted;
  if (busy_) busy_->fetch_add(counted ? 1 : -1, std::memory_order_acq_rel);
}

void DeviceReader::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
}

bool DeviceReader::done() {
  std::lock_guard<std::mutex> guard(lock_);
  return ended_;
}

void DeviceReader::join() {
  if (thread_.joinable()) thread_.join();
}

void DeviceReader::run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return requested_ || stopping_; });
    if (stopping_) break;
    requested_ = false;
    guard.unlock();
    try {
      read_();
    } catch (...) {
      // A read reports through what it stores; nothing escapes the thread.
    }
    guard.lock();
    if (!requested_) set_counted(false);
  }
  set_counted(false);  // a request dropped by stop()
  ended_ = true;
}
