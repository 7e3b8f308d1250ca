// DeviceReader: requests fold into one read after the read in progress,
// stopping lets a read in progress finish but drops a pending request, and a
// reader still inside a read can be waited for until a moment only, then
// abandoned: it ends by itself once the read returns, after its object is gone
// (the sanitizer builds watch for a use of what the object held).
#include "monitor/device_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A read the test lets go of: each read counts itself and then waits until
// the test opens the gate.
class Gate {
 public:
  void read() {
    std::unique_lock<std::mutex> guard(lock_);
    ++started_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (at most 5 s) until n reads have started; whether they have.
  bool wait_started(int n) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return started_ >= n; });
  }
  int started() {
    std::lock_guard<std::mutex> guard(lock_);
    return started_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
};

TEST(DeviceReaderTest, RequestsDuringAReadFoldIntoOneReadAfterIt) {
  Gate gate;
  DeviceReader reader([&] { gate.read(); });
  reader.request();
  ASSERT_TRUE(gate.wait_started(1));
  for (int i = 0; i < 5; ++i) reader.request();  // none of these waits
  gate.open();
  ASSERT_TRUE(gate.wait_started(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(gate.started(), 2);
  reader.stop();
  reader.join();
  EXPECT_TRUE(reader.done());
}

TEST(DeviceReaderTest, StopLetsTheReadInProgressFinishAndDropsAPendingRequest) {
  Gate gate;
  std::atomic<int> finished{0};
  DeviceReader reader([&] {
    gate.read();
    ++finished;
  });
  reader.request();
  ASSERT_TRUE(gate.wait_started(1));
  reader.request();
  reader.stop();  // does not wait
  EXPECT_FALSE(reader.done());
  gate.open();
  reader.join();
  EXPECT_TRUE(reader.done());
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(gate.started(), 1);
}

// The shared count holds a reader from its request to the end of its last
// folded read, and lets go of it when stop() drops a request.
TEST(DeviceReaderTest, TheBusyCountFollowsRequestsAndReads) {
  std::atomic<int> busy{0};
  Gate gate;
  DeviceReader reader([&] { gate.read(); }, &busy);
  reader.request();
  EXPECT_EQ(busy.load(), 1);
  ASSERT_TRUE(gate.wait_started(1));
  reader.request();  // folded: still one
  EXPECT_EQ(busy.load(), 1);
  gate.open();
  ASSERT_TRUE(gate.wait_started(2));
  for (int i = 0; i < 500 && busy.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(busy.load(), 0);
  reader.stop();
  reader.request();  // after stop: ignored
  EXPECT_EQ(busy.load(), 0);
  reader.join();
  EXPECT_EQ(busy.load(), 0);
}

TEST(DeviceReaderTest, AReaderInsideAReadIsWaitedForUntilAMomentThenAbandoned) {
  std::atomic<int> busy{0};
  std::atomic<bool> returned{false};
  Gate gate;
  auto reader = std::make_unique<DeviceReader>(
      [&] {
        gate.read();
        returned.store(true);
      },
      &busy);
  reader->request();
  ASSERT_TRUE(gate.wait_started(1));
  reader->stop();
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader->join_until(t0 + std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  EXPECT_EQ(busy.load(), 1);
  reader->abandon();
  EXPECT_EQ(busy.load(), 0) << "an abandoned reader counts no longer";
  EXPECT_TRUE(reader->join_until(std::chrono::steady_clock::now()));  // nothing to wait for
  reader.reset();  // waits for nothing
  EXPECT_FALSE(returned.load());
  gate.open();  // the read comes back into a reader that is gone
  for (int i = 0; i < 500 && !returned.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(returned.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread ends
  EXPECT_EQ(busy.load(), 0);
}

TEST(DeviceReaderTest, JoinUntilJoinsAReaderThatEndsInTime) {
  Gate gate;
  DeviceReader reader([&] { gate.read(); });
  reader.request();
  ASSERT_TRUE(gate.wait_started(1));
  reader.stop();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open();
  });
  EXPECT_TRUE(reader.join_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  EXPECT_TRUE(reader.done());
  opener.join();
}

TEST(DeviceReaderTest, AReaderNeverAskedEndsAtOnce) {
  std::atomic<int> reads{0};
  {
    DeviceReader reader([&] { ++reads; });
  }  // the destructor stops and joins
  EXPECT_EQ(reads.load(), 0);
}

}  // namespace
