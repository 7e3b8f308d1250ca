// BlockCopy: the one block copy by which numeric data cross between a TANGO
// sequence and an Igor wave. A large block is copied in a few contiguous
// parts at once, on helper threads that live only for the copy: a single
// core cannot saturate the memory bus, and the copy of a large image would
// otherwise add a third or more to the read it follows. Smaller blocks are
// copied by the caller alone, since starting a thread costs more than it
// saves there. The caller's thread copies the first part and returns when
// every part is done.
//
// The helpers touch nothing but the two memory ranges; no Igor call, no lock.
#ifndef VELMOR_CODEC_BLOCK_COPY_H_
#define VELMOR_CODEC_BLOCK_COPY_H_

#include <cstddef>

class BlockCopy {
 public:
  // Blocks below this size are copied by the caller's thread alone.
  static constexpr std::size_t kParallelBytes = std::size_t(16) << 20;
  // Each part holds at least this much.
  static constexpr std::size_t kPartBytes = std::size_t(4) << 20;
  // At most this many parts (the caller's included), and no more than the
  // hardware runs at once.
  static constexpr unsigned kMaxParts = 8;

  // Copies bytes from src to dst. REQUIRES: the ranges do not overlap.
  static void copy(void* dst, const void* src, std::size_t bytes);

  // The number of parts a block of that size is copied in.
  static unsigned parts_for(std::size_t bytes);
};

#endif  // VELMOR_CODEC_BLOCK_COPY_H_
