#include "tovu/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tovu/test_support.h"

namespace tovu {
namespace {

using testing::eventually;
using testing::Gate;

// What a task saw; it outlives the task, which exit() destroys.
struct Log {
  std::mutex mutex;
  std::vector<uint32_t> types;
  std::vector<void*> user_data;
  std::atomic<bool> destroyed{false};

  std::vector<uint32_t> seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return types;
  }
  size_t count(uint32_t type) {
    std::lock_guard<std::mutex> guard(mutex);
    size_t n = 0;
    for (uint32_t t : types) n += t == type;
    return n;
  }
};

class ProbeTask : public Task {
 public:
  explicit ProbeTask(Log* log, std::function<void(Message&)> handler = nullptr)
      : log_(log), handler_(std::move(handler)) {}

  using Task::state_lock;

 protected:
  ~ProbeTask() override { log_->destroyed = true; }

  void process_message(Message& message) override {
    {
      std::lock_guard<std::mutex> guard(log_->mutex);
      log_->types.push_back(message.type());
      log_->user_data.push_back(message.user_data());
    }
    if (handler_) handler_(message);
  }

 private:
  Log* log_;
  std::function<void(Message&)> handler_;
};

void expect_single_error(const Exception& e, const char* reason, const char* desc,
                         const char* origin) {
  ASSERT_EQ(e.errors().size(), 1u);
  EXPECT_EQ(e.errors()[0].reason, reason);
  EXPECT_EQ(e.errors()[0].desc, desc);
  EXPECT_EQ(e.errors()[0].origin, origin);
  EXPECT_EQ(e.errors()[0].code, -1);
  EXPECT_EQ(e.errors()[0].severity, 1);
}

constexpr uint32_t kWork = USER_MESSAGE + 3;

TEST(TaskTest, GoHandlesInitAndExitHandlesExitThenDestroysTheTask) {
  Log log;
  auto* task = new ProbeTask(&log);
  EXPECT_EQ(task->state(), Thread::NEW);
  task->go(2000);
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT}));
  EXPECT_EQ(task->state(), Thread::RUNNING);

  task->exit();
  EXPECT_TRUE(log.destroyed);
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT, TASK_EXIT}));
}

TEST(TaskTest, ExitOnANeverStartedTaskDestroysIt) {
  Log log;
  auto* task = new ProbeTask(&log);
  task->exit();
  EXPECT_TRUE(log.destroyed);
  EXPECT_TRUE(log.seen().empty());
}

TEST(TaskTest, AnErrorRaisedWhileHandlingInitReachesGo) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"tovu::Exception",
       [] {
         Exception e("DEVICE_DOWN", "cannot reach device", "Probe::init");
         e.add_error("INIT_FAILED", "init failed", "Probe::process_message");
         throw e;
       },
       {"DEVICE_DOWN", "INIT_FAILED"}},
      {"anything else", [] { throw 42; }, {"UNKNOWN_ERROR"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto* task = new ProbeTask(&log, [&](Message& m) {
      if (m.type() == TASK_INIT) c.fail();
    });
    try {
      task->go(2000);
      ADD_FAILURE() << "go returned";
    } catch (const Exception& e) {
      std::vector<std::string> reasons;
      for (const Error& error : e.errors()) reasons.push_back(error.reason);
      EXPECT_EQ(reasons, c.reasons);
      if (c.reasons.size() == 1) {
        expect_single_error(e, "UNKNOWN_ERROR", "unknown error caught while handling msg",
                            "Task::run_undetached");
      }
    }
    // The loop goes on after a failed INIT.
    task->wait_msg_handled(Message::allocate(kWork, 0, true), 2000);
    task->exit();
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT, kWork, TASK_EXIT}));
  }
}

TEST(TaskTest, ASecondGoTimesOutBecauseItsInitIsDropped) {
  Log log;
  auto* task = new ProbeTask(&log);
  task->go(2000);
  try {
    task->go(100);
    ADD_FAILURE() << "second go returned";
  } catch (const Exception& e) {
    expect_single_error(e, "TIMEOUT_EXPIRED",
                        "timeout expired while waiting for message to be handled",
                        "Task::wait_msg_handled");
  }
  task->exit();
  EXPECT_EQ(log.count(TASK_INIT), 1u);
}

TEST(TaskTest, GoRejectsAnUnusableInitMessageButLeavesTheThreadStarted) {
  struct Case {
    const char* name;
    std::function<Message*()> make;
  };
  const Case cases[] = {
      {"null", [] { return static_cast<Message*>(nullptr); }},
      {"wrong type", [] { return Message::allocate(kWork, CONTROL_PRIORITY, true); }},
      {"not waitable", [] { return Message::allocate(TASK_INIT, CONTROL_PRIORITY, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto* task = new ProbeTask(&log);
    try {
      task->go(c.make(), 1000);
      ADD_FAILURE() << "go returned";
    } catch (const Exception& e) {
      expect_single_error(e, "PROGRAMMING_ERROR",
                          "invalid INIT message [null, wrong type or not waitable]", "Task::go");
    }
    EXPECT_EQ(task->state(), Thread::RUNNING);
    task->exit();  // a task whose start failed still stops
    EXPECT_TRUE(log.destroyed);
    EXPECT_TRUE(log.seen().empty());
  }
}

TEST(TaskTest, GoWithACallerMadeInitMessage) {
  Log log;
  auto* task = new ProbeTask(&log);
  task->go(Message::allocate(TASK_INIT, CONTROL_PRIORITY, true), 2000);
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT}));
  task->exit();
}

TEST(TaskTest, NothingReachesTheHandlerBeforeInit) {
  Log log;
  auto* task = new ProbeTask(&log);
  // PERIODIC messages due from the start are made while the loop waits for
  // INIT; they must be dropped.
  task->set_periodic_period(1);
  task->set_periodic_messages(true);
  task->go(2000);
  ASSERT_TRUE(eventually([&] { return log.count(TASK_PERIODIC) >= 3; }));
  task->exit();
  EXPECT_EQ(log.seen().front(), TASK_INIT);
}

TEST(TaskTest, GeneratedTicks) {
  struct Case {
    const char* name;
    bool timeout;
    bool periodic;
    uint32_t tick;
  };
  const Case cases[] = {
      {"periodic", false, true, TASK_PERIODIC},
      {"timeout", true, false, TASK_TIMEOUT},
      {"both: periodic wins", true, true, TASK_PERIODIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    auto* task = new ProbeTask(&log);
    task->set_periodic_period(20);
    task->set_timeout_period(20);
    task->set_timeout_messages(c.timeout);
    task->set_periodic_messages(c.periodic);
    EXPECT_EQ(task->periodic_period(), 20u);
    task->go(2000);
    ASSERT_TRUE(eventually([&] { return log.count(c.tick) >= 3; }));
    task->exit();
    for (uint32_t type : log.seen()) {
      EXPECT_TRUE(type == TASK_INIT || type == c.tick || type == TASK_EXIT) << type;
    }
  }
}

TEST(TaskTest, NoTicksWhenBothKindsAreOff) {
  Log log;
  auto* task = new ProbeTask(&log);
  task->set_periodic_period(10);
  task->set_timeout_period(10);
  task->go(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT}));
  task->exit();  // wakes the loop from its 5000 ms wait
}

TEST(TaskTest, WaitMsgHandledReportsTheHandlersError) {
  Log log;
  auto* task = new ProbeTask(&log, [](Message& m) {
    if (m.type() == kWork && m.priority() == 1) {
      throw Exception("BAD_VALUE", "value refused", "Probe::process_message");
    }
  });
  task->go(2000);
  task->wait_msg_handled(Message::allocate(kWork, 0, true), 2000);  // no error
  try {
    task->wait_msg_handled(Message::allocate(kWork, 1, true), 2000);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    expect_single_error(e, "BAD_VALUE", "value refused", "Probe::process_message");
  }
  task->exit();
}

TEST(TaskTest, WaitMsgHandledRejectsNullAndNonWaitableMessages) {
  Log log;
  auto* task = new ProbeTask(&log);
  task->go(2000);

  class Probe : public Message {
   public:
    explicit Probe(std::atomic<bool>* destroyed) : Message(kWork, 0, false), destroyed_(destroyed) {}

   protected:
    ~Probe() override { *destroyed_ = true; }

   private:
    std::atomic<bool>* destroyed_;
  };
  std::atomic<bool> destroyed{false};
  Message* not_waitable = new Probe(&destroyed);

  for (Message* message : {static_cast<Message*>(nullptr), not_waitable}) {
    try {
      task->wait_msg_handled(message, 1000);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      expect_single_error(e, "INVALID_ARGUMENT", "invalid message [either null or not waitable]",
                          "Task::wait_msg_handled");
    }
  }
  EXPECT_TRUE(destroyed) << "the caller's reference is given up";
  task->exit();
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT, TASK_EXIT}));
}

TEST(TaskTest, UserDataIsCopiedIntoEachMessage) {
  Log log;
  int owner_data = 0;
  auto* task = new ProbeTask(&log);
  task->set_user_data(&owner_data);
  task->go(2000);
  task->wait_msg_handled(Message::allocate(kWork, 0, true), 2000);
  task->exit();
  ASSERT_EQ(log.user_data.size(), 3u);
  for (void* data : log.user_data) EXPECT_EQ(data, &owner_data);
}

TEST(TaskTest, LockWhileHandlingHoldsTheStateLockAroundTheHandler) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "lock while handling" : "no lock");
    Log log;
    auto* task = new ProbeTask(&log);
    task->set_lock_while_handling(locked);
    task->go(2000);

    Message* message = Message::allocate(kWork, 0, true);
    message->add_reference();  // ours, for waiting
    task->state_lock().lock();
    task->post(message, 0);
    if (locked) {
      EXPECT_FALSE(message->wait_processed(100)) << "the handler needs the lock we hold";
      task->state_lock().unlock();
      EXPECT_TRUE(message->wait_processed(0));
    } else {
      EXPECT_TRUE(message->wait_processed(0));
      task->state_lock().unlock();
    }
    message->drop_reference();
    task->exit();
  }
}

TEST(TaskTest, MessagesPostedWhileTheHandlerIsBusyAreHandledByPriority) {
  Log log;
  Gate release;
  std::vector<uint32_t> priorities;  // written by the task's thread only
  auto* task = new ProbeTask(&log, [&](Message& m) {
    if (m.type() == kWork) {
      if (m.priority() == 0) release.wait();
      else priorities.push_back(m.priority());
    }
  });
  task->go(2000);
  task->post(Message::allocate(kWork, 0), 0);  // keeps the handler busy
  ASSERT_TRUE(eventually([&] { return log.count(kWork) == 1; }));
  for (uint32_t priority : {5u, 7u, 5u, 9u}) task->post(Message::allocate(kWork, priority), 0);
  release.open();
  task->wait_msg_handled(Message::allocate(kWork, 1, true), 5000);  // after all of them
  EXPECT_EQ(priorities, (std::vector<uint32_t>{9, 7, 5, 5, 1}));
  task->exit();
}

TEST(TaskTest, ExitOvertakesPendingMessages) {
  Log log;
  Gate release;
  auto* task = new ProbeTask(&log, [&](Message& m) {
    if (m.type() == kWork && m.priority() == 0) release.wait();
  });
  task->go(2000);
  task->post(Message::allocate(kWork, 0), 0);
  ASSERT_TRUE(eventually([&] { return log.count(kWork) == 1; }));
  task->post(Message::allocate(kWork, 1), 0);
  task->post(Message::allocate(kWork, 2), 0);

  MessageQ& queue = task->message_queue();
  std::thread stopper([task] { task->exit(); });
  ASSERT_TRUE(eventually([&] { return queue.statistics().pending == 3; }));  // EXIT is in
  release.open();
  stopper.join();
  EXPECT_TRUE(log.destroyed);
  EXPECT_EQ(log.seen(), (std::vector<uint32_t>{TASK_INIT, kWork, TASK_EXIT}));
}

TEST(TaskTest, ConcurrentOwnersWaitForTheirOwnMessages) {
  Log log;
  auto* task = new ProbeTask(&log, [](Message& m) {
    if (m.type() == kWork && m.priority() % 2 == 1) {
      throw Exception("ODD", "odd priority refused", "Probe::process_message");
    }
  });
  task->go(2000);
  constexpr int kOwners = 4;
  constexpr int kEach = 50;
  std::atomic<int> refused{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> owners;
  for (int o = 0; o < kOwners; ++o) {
    owners.emplace_back([&, o] {
      for (int i = 0; i < kEach; ++i) {
        const uint32_t priority = static_cast<uint32_t>(o * kEach + i);
        try {
          task->wait_msg_handled(Message::allocate(kWork, priority, true), 0);
          if (priority % 2 == 1) ++wrong;
        } catch (const Exception& e) {
          if (priority % 2 == 1 && e.errors().size() == 1 && e.errors()[0].reason == "ODD") {
            ++refused;
          } else {
            ++wrong;
          }
        }
      }
    });
  }
  for (auto& owner : owners) owner.join();
  task->exit();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(refused, kOwners * kEach / 2);
  EXPECT_EQ(log.count(kWork), static_cast<size_t>(kOwners * kEach));
}

}  // namespace
}  // namespace tovu
