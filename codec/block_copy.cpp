#include "codec/block_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMOR_STREAMING_STORES 1
#endif

void BlockCopy::stream(void* dst, const void* src, std::size_t bytes) {
#ifdef VELMOR_STREAMING_STORES
  char* d = static_cast<char*>(dst);
  const char* s = static_cast<const char*>(src);
  // Up to the first 16-byte boundary of the destination: a streaming store
  // needs an aligned address.
  const std::size_t head =
      std::min(bytes, (16 - (reinterpret_cast<std::uintptr_t>(d) & 15)) & std::size_t(15));
  std::memcpy(d, s, head);
  d += head;
  s += head;
  bytes -= head;
  const std::size_t body = bytes & ~std::size_t(63);
  for (std::size_t i = 0; i < body; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
  }
  // Streaming stores are weakly ordered: make them visible before anyone
  // is told the copy is done.
  _mm_sfence();
  std::memcpy(d + body, s + body, bytes - body);
#else
  std::memcpy(dst, src, bytes);
#endif
}

unsigned BlockCopy::parts_for(std::size_t bytes) {
  if (bytes < kParallelBytes) return 1;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t by_size = bytes / kPartBytes;
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>({by_size, hardware, kMaxParts})));
}

void BlockCopy::copy(void* dst, const void* src, std::size_t bytes) {
  if (bytes == 0) return;
  char* d = static_cast<char*>(dst);
  const char* s = static_cast<const char*>(src);
  if (bytes < kStreamBytes) {
    std::memcpy(d, s, bytes);
    return;
  }
  const unsigned parts = parts_for(bytes);
  if (parts == 1) {
    stream(d, s, bytes);
    return;
  }
  // Parts of whole pages that together cover the block, the last one
  // shorter; the caller copies the first.
  const std::size_t part = ((bytes + parts - 1) / parts + 4095) & ~std::size_t(4095);
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  for (unsigned i = 1; i < parts; ++i) {
    const std::size_t offset = i * part;
    if (offset >= bytes) break;
    const std::size_t length = std::min(part, bytes - offset);
    try {
      helpers.emplace_back([=] { stream(d + offset, s + offset, length); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller copies the rest itself.
      stream(d + offset, s + offset, bytes - offset);
      break;
    }
  }
  stream(d, s, std::min(part, bytes));
  for (std::thread& t : helpers) t.join();
}
