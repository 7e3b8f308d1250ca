#include "codec/block_copy.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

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
  const unsigned parts = parts_for(bytes);
  if (parts == 1) {
    std::memcpy(d, s, bytes);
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
      helpers.emplace_back([=] { std::memcpy(d + offset, s + offset, length); });
    } catch (const std::system_error&) {
      // No thread to be had: the caller copies the rest itself.
      std::memcpy(d + offset, s + offset, bytes - offset);
      break;
    }
  }
  std::memcpy(d, s, std::min(part, bytes));
  for (std::thread& t : helpers) t.join();
}
