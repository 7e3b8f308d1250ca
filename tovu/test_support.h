// Helpers shared by the tovu tests: waiting for a condition with a generous
// bound instead of sleeping for a guessed time.

#ifndef VELMOR_TOVU_TEST_SUPPORT_H_
#define VELMOR_TOVU_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovu {
namespace testing {

// Polls `done` until it returns true or `limit` has passed; returns its last
// answer. The limit is only a safety net against hangs.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A one-shot gate: threads wait() until someone calls open().
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    opened_.wait(guard, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Milliseconds elapsed since `start` on the steady clock.
inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace testing
}  // namespace tovu

#endif  // VELMOR_TOVU_TEST_SUPPORT_H_
