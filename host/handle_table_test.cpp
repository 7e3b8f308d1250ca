// Memory handles of the in-memory Igor.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "host/igor_host.h"
#include "host/igor_model.h"

namespace {

class HostHandles : public ::testing::Test {
 protected:
  void SetUp() override { igor_model::reset(); }
};

TEST_F(HostHandles, SizeIsLengthWithoutTerminator) {
  Handle h = NewHandle(3);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemError(), 0);
  std::memcpy(*h, "abc", 3);
  EXPECT_EQ(GetHandleSize(h), 3);
  void* before = *h;
  SetHandleSize(h, 5);
  ASSERT_EQ(MemError(), 0);
  EXPECT_NE(*h, before);  // resizing moves the block
  EXPECT_EQ(GetHandleSize(h), 5);
  EXPECT_EQ(std::memcmp(*h, "abc", 3), 0);
  SetHandleSize(h, 2);
  EXPECT_EQ(igor_model::handle_bytes(h), "ab");
  SetHandleSize(h, 0);
  EXPECT_EQ(GetHandleSize(h), 0);

  Handle empty = NewHandle(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(*empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);
  EXPECT_EQ(igor_model::live_handles(), 2);
  DisposeHandle(h);
  DisposeHandle(empty);
  DisposeHandle(nullptr);
  EXPECT_EQ(igor_model::live_handles(), 0);
}

TEST_F(HostHandles, OutOfMemory) {
  // Beyond what the model hands out on 32-bit and 64-bit systems alike.
  constexpr BCInt kHuge = std::numeric_limits<BCInt>::max();
  EXPECT_EQ(NewHandle(-1), nullptr);
  EXPECT_EQ(MemError(), NOMEM);
  EXPECT_EQ(NewHandle(kHuge), nullptr);
  EXPECT_EQ(MemError(), NOMEM);
  Handle h = igor_model::make_handle("xyz");
  SetHandleSize(h, kHuge);
  EXPECT_EQ(MemError(), NOMEM);
  EXPECT_EQ(igor_model::handle_bytes(h), "xyz");  // unchanged
  EXPECT_EQ(igor_model::live_handles(), 1);
  DisposeHandle(h);
}

TEST_F(HostHandles, ResetStopsCountingButKeepsHandlesValid) {
  Handle h = NewHandle(4);
  igor_model::reset();
  EXPECT_EQ(igor_model::live_handles(), 0);
  EXPECT_EQ(GetHandleSize(h), 4);
  DisposeHandle(h);
  EXPECT_EQ(igor_model::live_handles(), 0);
}

using HostHandlesDeathTest = HostHandles;

TEST_F(HostHandlesDeathTest, MisuseAborts) {
  Handle h = NewHandle(1);
  DisposeHandle(h);
  EXPECT_DEATH(DisposeHandle(h), "DisposeHandle: not a live handle");
  EXPECT_DEATH(GetHandleSize(h), "not a live handle");
  ASSERT_TRUE(igor_model::set_str("s", "v"));
  int type = 0;
  DataObjectValue v{};
  ASSERT_EQ(GetDataFolderObject(nullptr, "s", &type, &v), 0);
  EXPECT_DEATH(DisposeHandle(v.strH), "belongs to a string variable");
}

}  // namespace
