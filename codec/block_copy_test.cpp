// The block copy is exact whatever the size and however it is split.
#include "codec/block_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes whose pattern repeats with a prime period, so that a part copied to
// the wrong place shows.
std::vector<unsigned char> pattern(std::size_t n) {
  const std::size_t period = 1000003;
  std::vector<unsigned char> v(n);
  for (std::size_t i = 0; i < std::min(n, period); ++i) {
    v[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
  }
  for (std::size_t i = period; i < n; i += period) {
    std::memcpy(v.data() + i, v.data(), std::min(period, n - i));
  }
  return v;
}

TEST(BlockCopyTest, EveryByteArrivesWhateverTheSplit) {
  // Just above the parallel threshold, one byte more than whole parts: the
  // last part must not be lost to the rounding of the parts.
  const std::size_t sizes[] = {0,
                               1,
                               BlockCopy::kStreamBytes - 1,
                               BlockCopy::kStreamBytes + 63,
                               BlockCopy::kParallelBytes - 1,
                               BlockCopy::kParallelBytes + 1,
                               BlockCopy::kParallelBytes + 4097};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::vector<unsigned char> src = pattern(n);
    std::vector<unsigned char> dst(n + 2, 0xEE);
    BlockCopy::copy(dst.data() + 1, src.data(), n);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin() + 1));
    EXPECT_EQ(dst[0], 0xEE) << "nothing before the block";
    EXPECT_EQ(dst[n + 1], 0xEE) << "nothing after it";
    EXPECT_GE(BlockCopy::parts_for(n), 1u);
    EXPECT_LE(BlockCopy::parts_for(n), BlockCopy::kMaxParts);
  }
  EXPECT_EQ(BlockCopy::parts_for(BlockCopy::kParallelBytes - 1), 1u);
}

TEST(BlockCopyTest, StreamingCopyIsExactAtEveryAlignment) {
  // Destination and source offsets around the 16-byte boundary the
  // streaming stores need, lengths around the 64-byte body: the head and
  // the tail are copied apart from the body and must meet it exactly.
  const std::vector<unsigned char> src = pattern(4096 + 64);
  for (std::size_t dst_offset : {0, 1, 7, 15, 16, 17}) {
    for (std::size_t src_offset : {0, 3, 16}) {
      for (std::size_t n : {0, 1, 15, 16, 63, 64, 65, 127, 200, 4096}) {
        SCOPED_TRACE(testing::Message() << dst_offset << " " << src_offset << " " << n);
        alignas(64) unsigned char dst[4096 + 128];
        std::memset(dst, 0xEE, sizeof dst);
        BlockCopy::stream(dst + dst_offset, src.data() + src_offset, n);
        EXPECT_EQ(std::memcmp(dst + dst_offset, src.data() + src_offset, n), 0);
        for (std::size_t i = 0; i < dst_offset; ++i) ASSERT_EQ(dst[i], 0xEE) << "before, at " << i;
        for (std::size_t i = dst_offset + n; i < sizeof dst; ++i) {
          ASSERT_EQ(dst[i], 0xEE) << "after, at " << i;
        }
      }
    }
  }
}

}  // namespace
