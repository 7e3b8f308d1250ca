#include "monitor/device_reader.h"

#include <utility>

DeviceReader::DeviceReader(std::function<void()> read)
    : read_(std::move(read)), thread_(&DeviceReader::run, this) {}

DeviceReader::~DeviceReader() {
  stop();
  join();
}

void DeviceReader::request() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    requested_ = true;
  }
  wake_.notify_one();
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
  }
  ended_ = true;
}
