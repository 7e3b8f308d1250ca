#include "tovu/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tovu/test_support.h"

namespace tovu {
namespace {

using testing::elapsed_ms;
using testing::eventually;

class ProbeData : public MessageData {
 public:
  explicit ProbeData(std::atomic<bool>* destroyed) : destroyed_(destroyed) {}
  ~ProbeData() override { destroyed_->store(true); }

 private:
  std::atomic<bool>* destroyed_;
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

TEST(MessageTest, AllocateGivesAFreshMessage) {
  Message* message = Message::allocate();
  EXPECT_EQ(message->type(), USER_MESSAGE);
  EXPECT_EQ(message->priority(), 0u);
  EXPECT_FALSE(message->is_waitable());
  EXPECT_FALSE(message->processed());
  EXPECT_FALSE(message->has_error());
  EXPECT_TRUE(message->error().errors().empty());
  EXPECT_EQ(message->user_data(), nullptr);
  EXPECT_EQ(message->msg_data(), nullptr);
  EXPECT_EQ(message->reference_count(), 1u);
  message->drop_reference();

  message = Message::allocate(TASK_EXIT, CONTROL_PRIORITY, true);
  EXPECT_EQ(message->type(), TASK_EXIT);
  EXPECT_EQ(message->priority(), 0xFFFFu);
  EXPECT_TRUE(message->is_waitable());
  message->drop_reference();
}

TEST(MessageTest, TypeNamesAndControlTypes) {
  struct Case {
    uint32_t type;
    const char* name;
    bool control;
  };
  const Case cases[] = {
      {TASK_INIT, "TASK_INIT", true},
      {TASK_TIMEOUT, "TASK_TIMEOUT", false},
      {TASK_PERIODIC, "TASK_PERIODIC", false},
      {TASK_EXIT, "TASK_EXIT", true},
      {USER_MESSAGE, "UNKNOWN OR USER DEFINED MSG", false},
      {4000000000u, "UNKNOWN OR USER DEFINED MSG", false},
  };
  for (const Case& c : cases) {
    Message* message = Message::allocate(c.type);
    EXPECT_STREQ(message->type_name(), c.name) << c.type;
    EXPECT_STREQ(Message::type_name_of(c.type), c.name) << c.type;
    EXPECT_EQ(message->is_control(), c.control) << c.type;
    message->drop_reference();
  }
}

TEST(MessageTest, WaitingOnANonWaitableMessageIsAProgrammingError) {
  Message* message = Message::allocate();
  try {
    message->wait_processed(0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    expect_single_error(e, "PROGRAMMING_ERROR",
                        "Message::wait_processed called on a none waitable message [check code]",
                        "Message::wait_processed");
  }
  message->drop_reference();
}

TEST(MessageTest, WaitOnAProcessedMessageReturnsAtOnce) {
  Message* message = Message::allocate(USER_MESSAGE, 0, true);
  message->mark_processed();
  EXPECT_TRUE(message->processed());
  EXPECT_TRUE(message->wait_processed(0));  // 0 is no limit: it must not wait
  message->drop_reference();
}

TEST(MessageTest, WaitTimesOutWhenNobodyHandlesIt) {
  Message* message = Message::allocate(USER_MESSAGE, 0, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(message->wait_processed(40));
  EXPECT_GE(elapsed_ms(start), 39.0);
  EXPECT_FALSE(message->processed());
  message->drop_reference();
}

TEST(MessageTest, MarkProcessedWakesEveryWaiter) {
  Message* message = Message::allocate(USER_MESSAGE, 0, true);
  std::atomic<int> handled{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    message->add_reference();  // each waiter holds its own
    waiters.emplace_back([&] {
      if (message->wait_processed(0)) ++handled;
      message->drop_reference();
    });
  }
  ASSERT_TRUE(eventually([&] { return message->waiting() == 3; }));
  message->mark_processed();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(handled, 3);
  message->drop_reference();
}

TEST(MessageTest, DestroyingAMessageReleasesAWaiterThatHeldNoReference) {
  Message* message = Message::allocate(USER_MESSAGE, 0, true);
  std::atomic<bool> data_destroyed{false};
  message->set_msg_data(std::unique_ptr<MessageData>(new ProbeData(&data_destroyed)));
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = message->wait_processed(0) ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return message->waiting() == 1; }));
  EXPECT_EQ(message->drop_reference(), nullptr);  // returns only once the waiter is out
  waiter.join();
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(data_destroyed);
}

TEST(MessageTest, SetErrorKeepsACopy) {
  Message* message = Message::allocate();
  Exception error("FAILED", "handler failed", "Handler::op");
  message->set_error(error);
  error.add_error("LATER", "added after", "Test::op");
  EXPECT_TRUE(message->has_error());
  expect_single_error(message->error(), "FAILED", "handler failed", "Handler::op");
  message->drop_reference();
}

TEST(MessageTest, MakeWaitableTwiceKeepsOneCondition) {
  Message* message = Message::allocate();
  message->make_waitable();
  message->make_waitable();
  EXPECT_TRUE(message->is_waitable());
  std::thread handler([&] { message->mark_processed(); });
  EXPECT_TRUE(message->wait_processed(0));
  handler.join();
  message->drop_reference();
}

std::string hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return text;
}

TEST(MessageTest, DumpFormat) {
  Message* message = Message::allocate(7, 300, true);
  message->set_user_data(reinterpret_cast<void*>(0x1234));
  message->set_error(Exception());
  ::testing::internal::CaptureStdout();
  message->dump();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "---- Msg@" + hex(message) +
                     "\n"
                     "- processed...false\n"
                     "- type........7\n"
                     "- priority....300\n"
                     "- has error...1\n"
                     "- user_data...0x1234\n"
                     "- msg_data....0x0\n"
                     "- waitable....true\n");
  message->drop_reference();
}

}  // namespace
}  // namespace tovu
