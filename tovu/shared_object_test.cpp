#include "tovu/shared_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tovu {
namespace {

class Counted : public SharedObject {
 public:
  explicit Counted(std::atomic<int>* destructions) : destructions_(destructions) {}

 protected:
  ~Counted() override { ++*destructions_; }

 private:
  std::atomic<int>* destructions_;
};

TEST(SharedObjectTest, LastDropDestroysTheObject) {
  std::atomic<int> destructions{0};
  auto* object = new Counted(&destructions);
  EXPECT_EQ(object->reference_count(), 1u);
  EXPECT_EQ(object->add_reference(), object);
  EXPECT_EQ(object->reference_count(), 2u);

  EXPECT_EQ(object->drop_reference(), object);
  EXPECT_EQ(destructions, 0);
  EXPECT_EQ(object->drop_reference(), nullptr);
  EXPECT_EQ(destructions, 1);
}

TEST(SharedObjectTest, ConcurrentHoldersDestroyItExactlyOnce) {
  std::atomic<int> destructions{0};
  auto* object = new Counted(&destructions);
  constexpr int kThreads = 4;
  for (int t = 0; t < kThreads; ++t) object->add_reference();  // one per thread

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 5000; ++i) {
        object->add_reference();
        object->drop_reference();
      }
      object->drop_reference();  // the thread's own reference
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destructions, 0);
  EXPECT_EQ(object->reference_count(), 1u);
  EXPECT_EQ(object->drop_reference(), nullptr);
  EXPECT_EQ(destructions, 1);
}

}  // namespace
}  // namespace tovu
