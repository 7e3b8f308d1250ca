// BlockCopy: the one block copy by which numeric data cross between a TANGO
// sequence and an Igor wave.
//
// A large block is written with streaming (non-temporal) stores: they go to
// memory without first reading each destination line into the cache, and
// they leave the cache to the source. Copying 8 to 128 MiB on its own, the
// ordinary memcpy (rep movsb) reached 5 to 7 GB/s on the development
// machine, streaming stores 10 to 20 GB/s; right after a read, where the
// copy shares the memory bus with the device server and the receive, the
// gain is smaller: 2 to 8 per cent of a 2 or 8 MiB read or write when the
// wave is not in the cache (as between the reads of an experiment). Blocks
// that fit a core's own cache are copied by memcpy: it is faster there.
//
// A very large block is also copied in a few contiguous parts at once, on
// helper threads that live only for the copy: a single core cannot saturate
// the memory bus. Smaller blocks are copied by the caller alone, since
// starting a thread costs more than it saves there. The caller's thread
// copies the first part and returns when every part is done.
//
// The helpers touch nothing but the two memory ranges; no Igor call, no lock.
#ifndef VELMOR_CODEC_BLOCK_COPY_H_
#define VELMOR_CODEC_BLOCK_COPY_H_

#include <cstddef>

class BlockCopy {
 public:
  // Blocks of this size or more are written with streaming stores (where
  // the processor has them; elsewhere memcpy throughout).
  static constexpr std::size_t kStreamBytes = std::size_t(1) << 20;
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

  // Copies with streaming stores whatever the size (memcpy where the
  // processor has none); the data arrive exactly as with memcpy.
  static void stream(void* dst, const void* src, std::size_t bytes);
};

#endif  // VELMOR_CODEC_BLOCK_COPY_H_
