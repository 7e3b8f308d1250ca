#include "tovu/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <stdexcept>

#include "tovu/exception.h"
#include "tovu/test_support.h"

namespace tovu {
namespace {

using testing::eventually;
using testing::Gate;

// A thread whose body is given by the test and whose destruction is seen
// from outside (the object ends its own life).
class ProbeThread : public Thread {
 public:
  ProbeThread(std::atomic<bool>* destroyed, std::function<void*()> body,
              Priority priority = NORMAL)
      : Thread(nullptr, priority), destroyed_(destroyed), body_(std::move(body)) {}

  void exit() override {}

 protected:
  ~ProbeThread() override { destroyed_->store(true); }
  void run(void*) override { body_(); }
  void* run_undetached(void*) override { return body_(); }

 private:
  std::atomic<bool>* destroyed_;
  std::function<void*()> body_;
};

int token;  // its address is a recognisable result

TEST(ThreadTest, UndetachedLifeCycle) {
  std::atomic<bool> destroyed{false};
  std::atomic<int> runs{0};
  std::atomic<int> state_seen_by_body{-1};
  Gate gate;
  ProbeThread* thread = nullptr;
  thread = new ProbeThread(&destroyed, [&]() -> void* {
    ++runs;
    state_seen_by_body = thread->state();
    gate.wait();
    return &token;
  });
  EXPECT_EQ(thread->state(), Thread::NEW);
  EXPECT_EQ(thread->id(), -1);

  thread->start_undetached();
  thread->start_undetached();  // no second system thread
  EXPECT_EQ(thread->state(), Thread::RUNNING);
  EXPECT_FALSE(thread->detached());
  EXPECT_GT(thread->id(), 0);

  gate.open();
  ASSERT_TRUE(eventually([&] { return thread->state() == Thread::TERMINATED; }));
  void* result = nullptr;
  thread->join(&result);
  EXPECT_EQ(result, &token);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(state_seen_by_body, Thread::RUNNING);
}

TEST(ThreadTest, JoinWaitsForARunningBody) {
  std::atomic<bool> destroyed{false};
  std::atomic<bool> finished{false};
  auto* thread = new ProbeThread(&destroyed, [&]() -> void* {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    finished = true;
    return &token;
  });
  thread->start_undetached();
  void* result = nullptr;
  thread->join(&result);
  EXPECT_TRUE(finished);
  EXPECT_EQ(result, &token);
  EXPECT_TRUE(destroyed);
}

TEST(ThreadTest, JoinOfANeverStartedThreadGivesNullAndDestroysIt) {
  std::atomic<bool> destroyed{false};
  std::atomic<bool> ran{false};
  auto* thread = new ProbeThread(&destroyed, [&]() -> void* {
    ran = true;
    return &token;
  });
  void* result = &token;
  thread->join(&result);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(ran);
}

TEST(ThreadTest, DetachedThreadCannotBeJoinedAndDestroysItself) {
  std::atomic<bool> destroyed{false};
  Gate gate;
  auto* thread = new ProbeThread(&destroyed, [&]() -> void* {
    gate.wait();
    return nullptr;
  });
  thread->start();
  EXPECT_TRUE(thread->detached());
  try {
    thread->join();
    ADD_FAILURE() << "join of a detached thread returned";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.errors().empty());
  }
  EXPECT_FALSE(destroyed);
  gate.open();  // from here on the object may be gone
  EXPECT_TRUE(eventually([&] { return destroyed.load(); }));
}

TEST(ThreadTest, ExceptionsLeavingABodyAreDropped) {
  std::atomic<bool> destroyed{false};
  auto* thread = new ProbeThread(&destroyed, []() -> void* {
    throw std::runtime_error("body failed");
  });
  thread->start_undetached();
  ASSERT_TRUE(eventually([&] { return thread->state() == Thread::TERMINATED; }));
  void* result = &token;
  thread->join(&result);
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(destroyed);
}

TEST(ThreadTest, AThreadJoiningItselfGetsAnEmptyExceptionAndStaysAlive) {
  std::atomic<bool> destroyed{false};
  std::atomic<int> self_join_errors{-1};
  ProbeThread* thread = nullptr;
  Gate started;
  thread = new ProbeThread(&destroyed, [&]() -> void* {
    started.wait();
    try {
      thread->join();
    } catch (const Exception& e) {
      self_join_errors = static_cast<int>(e.errors().size());
    }
    return nullptr;
  });
  thread->start_undetached();
  started.open();
  ASSERT_TRUE(eventually([&] { return thread->state() == Thread::TERMINATED; }));
  EXPECT_EQ(self_join_errors, 0);
  EXPECT_FALSE(destroyed);
  thread->join();
  EXPECT_TRUE(destroyed);
}

TEST(ThreadTest, EveryPriorityIsRecordedAndRuns) {
  std::set<int32_t> ids;
  for (Thread::Priority priority :
       {Thread::LOW, Thread::NORMAL, Thread::HIGH, Thread::REAL_TIME}) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> ran{false};
    auto* thread = new ProbeThread(
        &destroyed,
        [&]() -> void* {
          ran = true;
          return nullptr;
        },
        priority);
    EXPECT_EQ(thread->priority(), priority);
    thread->start_undetached();
    EXPECT_EQ(thread->priority(), priority);
    ids.insert(thread->id());
    thread->join();
    EXPECT_TRUE(ran) << "priority " << priority;
  }
  EXPECT_EQ(ids.size(), 4u) << "each spawn gets its own id";
}

}  // namespace
}  // namespace tovu
