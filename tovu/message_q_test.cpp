#include "tovu/message_q.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tovu/test_support.h"

namespace tovu {
namespace {

using testing::elapsed_ms;
using testing::eventually;

// A message whose end is seen from outside and that carries a tag.
class Tagged : public Message {
 public:
  Tagged(uint32_t priority, int tag, std::atomic<int>* destructions = nullptr,
         uint32_t type = USER_MESSAGE)
      : Message(type, priority, false), tag(tag), destructions_(destructions) {}
  const int tag;

 protected:
  ~Tagged() override {
    if (destructions_ != nullptr) ++*destructions_;
  }

 private:
  std::atomic<int>* destructions_;
};

int tag_of(Message* message) { return static_cast<Tagged*>(message)->tag; }

// Takes the next message, which must be there already, and gives back its
// type (or its tag for a tagged message).
struct Taken {
  uint32_t type;
  int tag;
};
Taken take(MessageQ& queue, uint32_t ms = 1000) {
  Message* message = queue.next_message(ms);
  if (message == nullptr) return {0xFFFFFFFFu, -1};
  Taken taken{message->type(), -1};
  if (auto* tagged = dynamic_cast<Tagged*>(message)) taken.tag = tagged->tag;
  message->drop_reference();
  return taken;
}

void fill(MessageQ& queue, int count, uint32_t priority = 1) {
  for (int i = 0; i < count; ++i) ASSERT_EQ(queue.post(new Tagged(priority, i), 0), 0);
}

TEST(MessageQTest, HigherPriorityFirstAndEqualPrioritiesInPostingOrder) {
  MessageQ queue(8, 64, false);
  const uint32_t priorities[] = {5, 7, 5, 9};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(queue.post(new Tagged(priorities[i], i), 0), 0);

  std::vector<int> order;
  for (int i = 0; i < 4; ++i) order.push_back(take(queue).tag);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 0, 2}));  // 9, 7, the first 5, the second 5
}

TEST(MessageQTest, DroppedPostsReturnZeroAndReleaseTheMessage) {
  MessageQ queue(8, 64, false);
  std::atomic<int> destructions{0};
  EXPECT_EQ(queue.post(nullptr, 0), 0);
  EXPECT_EQ(queue.post(new Tagged(0, 0, &destructions, TASK_TIMEOUT), 0), 0);
  EXPECT_EQ(queue.post(new Tagged(0, 1, &destructions, TASK_PERIODIC), 0), 0);
  EXPECT_EQ(destructions, 2);

  queue.close();
  EXPECT_TRUE(queue.closed());
  EXPECT_EQ(queue.post(new Tagged(3, 2, &destructions), 0), 0);
  EXPECT_EQ(queue.post(new Tagged(0, 3, &destructions, TASK_EXIT), 0), 0);
  EXPECT_EQ(destructions, 4);

  const MessageQ::Statistics stats = queue.statistics();
  EXPECT_EQ(stats.trashed_other, 4u);
  EXPECT_EQ(stats.pending, 0u);
  EXPECT_EQ(stats.immediate_posts, 0u);
}

TEST(MessageQTest, SaturatesAtTheHighWatermarkAndReleasesAtTheLowOne) {
  MessageQ queue(8, 64, false);
  fill(queue, 64);
  EXPECT_EQ(queue.statistics().high_watermark_hits, 0u);

  std::atomic<bool> posted{false};
  std::thread poster([&] {
    EXPECT_EQ(queue.post(new Tagged(1, 64), 0), 0);
    posted = true;
  });
  // The hit is counted under the queue's lock just before the poster waits
  // and releases it: once it shows, the poster is waiting.
  ASSERT_TRUE(eventually([&] { return queue.statistics().high_watermark_hits == 1; }));

  for (int i = 0; i < 55; ++i) EXPECT_EQ(take(queue).tag, i);
  // 9 pending: still saturated, nobody has released the poster.
  EXPECT_EQ(queue.statistics().charge, 9u);
  EXPECT_EQ(queue.statistics().low_watermark_hits, 0u);
  EXPECT_FALSE(posted);

  EXPECT_EQ(take(queue).tag, 55);  // 8 pending: room again
  const bool released = eventually([&] { return posted.load(); });
  if (!released) queue.close();  // let the poster go so that the failure shows
  poster.join();
  ASSERT_TRUE(released);

  const MessageQ::Statistics stats = queue.statistics();
  EXPECT_EQ(stats.low_watermark_hits, 1u);
  EXPECT_EQ(stats.delayed_posts, 1u);
  EXPECT_EQ(stats.immediate_posts, 64u);
  EXPECT_EQ(stats.pending, 9u);
  EXPECT_EQ(stats.max_pending, 64u);

  // Below the high watermark again, posts pass at once.
  ASSERT_EQ(queue.post(new Tagged(1, 65), 0), 0);
  EXPECT_EQ(queue.statistics().immediate_posts, 65u);
  for (int tag = 56; tag <= 65; ++tag) EXPECT_EQ(take(queue).tag, tag);
}

TEST(MessageQTest, PostGivesUpWhenTheQueueStaysSaturated) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throwing queue" : "quiet queue");
    MessageQ queue(2, 4, throws);
    fill(queue, 4);
    std::atomic<int> destructions{0};
    const auto start = std::chrono::steady_clock::now();
    if (!throws) {
      EXPECT_EQ(queue.post(new Tagged(1, 4, &destructions), 30), -1);
    } else {
      try {
        queue.post(new Tagged(1, 4, &destructions), 30);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        ASSERT_EQ(e.errors().size(), 1u);
        EXPECT_EQ(e.errors()[0].reason, "TIMEOUT_EXPIRED");
        EXPECT_EQ(e.errors()[0].desc, "Could not post message [timeout expired]");
        EXPECT_EQ(e.errors()[0].origin, "MessageQ::post");
      }
    }
    EXPECT_GE(elapsed_ms(start), 29.0);
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(queue.statistics().trashed_on_timeout, 1u);
    EXPECT_EQ(queue.statistics().pending, 4u);
    // The queue still works: the lock was released on the way out.
    EXPECT_EQ(take(queue).tag, 0);
  }
}

TEST(MessageQTest, ControlMessagesPassASaturatedQueueAndComeOutFirst) {
  MessageQ queue(8, 64, false);
  fill(queue, 64, 100);
  std::atomic<bool> blocked_posted{false};
  std::thread poster([&] {
    queue.post(new Tagged(100, 64), 0);
    blocked_posted = true;
  });
  ASSERT_TRUE(eventually([&] { return queue.statistics().high_watermark_hits == 1; }));

  // Neither waits, though the queue is saturated and another poster waits.
  EXPECT_EQ(queue.post(new Tagged(CONTROL_PRIORITY, 1000, nullptr, TASK_EXIT), 0), 0);
  EXPECT_EQ(queue.post(new Tagged(0, 1001, nullptr, TASK_INIT), 0), 0);
  EXPECT_EQ(queue.statistics().charge, 66u);
  EXPECT_FALSE(blocked_posted);

  Taken first = take(queue);
  EXPECT_EQ(first.type, TASK_EXIT);
  EXPECT_EQ(first.tag, 1000);
  EXPECT_EQ(take(queue).tag, 0);  // priority 0 INIT waits behind priority 100

  queue.close();  // lets the waiting poster go, its message dropped
  poster.join();
  EXPECT_TRUE(blocked_posted);
}

TEST(MessageQTest, PeriodicMessagesAlternateWithPendingOnes) {
  MessageQ queue(8, 64, false);
  queue.set_periodic_messages(true);
  fill(queue, 5);

  // Each fetch comes more than a period after the one before.
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const Taken taken = take(queue, 20);
    seen.push_back(taken.type == TASK_PERIODIC ? "P" : std::to_string(taken.tag));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"P", "0", "P", "1", "P", "2", "P", "3", "P", "4"}));

  // Idle: a PERIODIC after every period, one after the other.
  EXPECT_EQ(take(queue, 20).type, TASK_PERIODIC);
  EXPECT_EQ(take(queue, 20).type, TASK_PERIODIC);
}

TEST(MessageQTest, NoTwoPeriodicMessagesInARowWhileMessagesArePending) {
  MessageQ queue(8, 64, false);
  queue.set_periodic_messages(true);
  fill(queue, 40);
  uint32_t previous = USER_MESSAGE;
  int user_messages = 0;
  while (user_messages < 40) {
    const Taken taken = take(queue, 1);  // a 1 ms period runs out often
    ASSERT_FALSE(previous == TASK_PERIODIC && taken.type == TASK_PERIODIC);
    if (taken.type == USER_MESSAGE) ++user_messages;
    previous = taken.type;
  }
}

TEST(MessageQTest, IdleQueueGeneratesWhatIsSwitchedOn) {
  struct Case {
    bool timeout;
    bool periodic;
    uint32_t expected;  // 0xFFFFFFFF: null
  };
  const Case cases[] = {
      {false, false, 0xFFFFFFFFu},
      {true, false, TASK_TIMEOUT},
      {false, true, TASK_PERIODIC},
      {true, true, TASK_PERIODIC},
  };
  for (const Case& c : cases) {
    MessageQ queue(8, 64, false);
    queue.set_timeout_messages(c.timeout);
    queue.set_periodic_messages(c.periodic);
    const auto start = std::chrono::steady_clock::now();
    Message* message = queue.next_message(30);
    EXPECT_GE(elapsed_ms(start), 29.0);
    if (c.expected == 0xFFFFFFFFu) {
      EXPECT_EQ(message, nullptr);
      continue;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), c.expected);
    EXPECT_EQ(message->priority(), 0u);
    EXPECT_FALSE(message->is_waitable());
    message->drop_reference();
  }
}

TEST(MessageQTest, ConsumerWakesForAPostedMessage) {
  MessageQ queue(8, 64, false);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue.post(new Tagged(1, 7), 0);
  });
  EXPECT_EQ(take(queue, 0).tag, 7);  // 0: no limit
  poster.join();
}

TEST(MessageQTest, DestructionDropsPendingMessages) {
  std::atomic<int> destructions{0};
  {
    MessageQ queue(8, 64, false);
    for (int i = 0; i < 5; ++i) queue.post(new Tagged(1, i, &destructions), 0);
    queue.post(new Tagged(1, 5, &destructions, TASK_EXIT), 0);
    EXPECT_EQ(destructions, 0);
  }
  EXPECT_EQ(destructions, 6);
}

TEST(MessageQTest, StatisticsDump) {
  MessageQ queue(1, 2, false);
  fill(queue, 2);
  queue.post(Message::allocate(TASK_TIMEOUT), 0);   // trashed on other criteria
  queue.post(new Tagged(1, 9), 10);                 // trashed on post time-out
  take(queue);
  ::testing::internal::CaptureStdout();
  queue.dump_statistics();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MessageQ::statistics::has reached hw................1 times\n"
            "MessageQ::statistics::has reached lw................1 times\n"
            "MessageQ::statistics::has contained up to...........2 msgs\n"
            "MessageQ::statistics::immediate msg posting.........2 msgs\n"
            "MessageQ::statistics::delayed msg posting...........0 msgs\n"
            "MessageQ::statistics::trashed on post tmo...........1 msgs\n"
            "MessageQ::statistics::trashed on other criteria.....1 msgs\n"
            "MessageQ::statistics::pending charge.................1 bytes\n"
            "MessageQ::statistics::pending msgs...................1 msgs\n"
            "MessageQ::statistics::total msg.....................4 msgs\n");
}

TEST(MessageQTest, ConcurrentPostersUnderFlowControlLoseNothing) {
  MessageQ queue(2, 6, false);
  constexpr int kPosters = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.post(new Tagged(1, p * kEach + i), 0);
    });
  }
  std::vector<int> last(kPosters, -1);
  int received = 0;
  while (received < kPosters * kEach) {
    Message* message = queue.next_message(0);
    const int tag = tag_of(message);
    const int poster = tag / kEach;
    EXPECT_GT(tag, last[poster]) << "posting order kept per poster";
    last[poster] = tag;
    message->drop_reference();
    ++received;
  }
  for (auto& poster : posters) poster.join();
  const MessageQ::Statistics stats = queue.statistics();
  EXPECT_EQ(stats.pending, 0u);
  EXPECT_EQ(stats.trashed_on_timeout, 0u);
  EXPECT_EQ(stats.high_watermark_hits, stats.low_watermark_hits);
}

}  // namespace
}  // namespace tovu
