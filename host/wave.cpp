#include "host/wave.h"

#include <cstring>
#include <new>
#include <utility>

#include "host/numeric_types.h"

namespace igor_model {
namespace detail {
namespace {

constexpr std::align_val_t kAlignment{64};

void free_block(WaveHStruct* block) {
  if (block != nullptr) ::operator delete(static_cast<void*>(block), kAlignment);
}

// 1 + index of the last non-zero size, at least 1.
int rank_of(const CountInt sizes[MAX_WAVE_DIMS]) {
  int r = 1;
  for (int d = 0; d < MAX_WAVE_DIMS; ++d) {
    if (sizes[d] != 0) r = d + 1;
  }
  return r;
}

// Product of the sizes up to the rank, or -1 when it exceeds limit.
CountInt count_points(const CountInt sizes[MAX_WAVE_DIMS], CountInt limit) {
  CountInt n = 1;
  for (int d = 0; d < rank_of(sizes); ++d) {
    if (sizes[d] != 0 && n > limit / sizes[d]) return -1;
    n *= sizes[d];
  }
  return n;
}

}  // namespace

// The model is used from one thread.
BCInt Wave::memory_limit_ = -1;
BCInt Wave::memory_used_ = 0;

Wave::Wave(std::string name, DataFolder* folder) : name_(std::move(name)), folder_(folder) {
  touch();
}

void Wave::touch() {
  // The model is used from one thread.
  static int last = 0;
  mod_count_ = ++last;
}

Wave::~Wave() {
  memory_used_ -= memory_;
  free_block(block_);
}

void Wave::swap_contents(Wave& other) {
  std::swap(block_, other.block_);
  std::swap(type_, other.type_);
  std::swap(sizes_, other.sizes_);
  texts_.swap(other.texts_);
  note_.swap(other.note_);
  for (int u = 0; u <= MAX_WAVE_DIMS; ++u) units_[u].swap(other.units_[u]);
  std::swap(memory_, other.memory_);
  touch();
  other.touch();
}

int Wave::rank() const { return rank_of(sizes_); }

CountInt Wave::points() const { return count_points(sizes_, kMaxDataBytes); }

unsigned char* Wave::data() { return reinterpret_cast<unsigned char*>(block_) + kDataOffset; }

bool Wave::reshape(int type, const CountInt sizes[MAX_WAVE_DIMS], bool keep) {
  const bool text = type == TEXT_WAVE_TYPE;
  // Text elements are counted at the size of an empty string so that the
  // same memory bound holds for both kinds.
  const BCInt bytes_per_point =
      text ? static_cast<BCInt>(sizeof(std::string)) : element_bytes(type);
  const CountInt n = count_points(sizes, kMaxDataBytes / bytes_per_point);
  if (n < 0) return false;
  const BCInt data_bytes = text ? 0 : n * bytes_per_point;
  // Old and new contents live side by side until the old ones are freed.
  const BCInt memory = n * bytes_per_point;
  if (memory_limit_ >= 0 && memory > memory_limit_ - memory_used_) return false;
  void* raw =
      ::operator new(static_cast<std::size_t>(kDataOffset + data_bytes), kAlignment, std::nothrow);
  if (raw == nullptr) return false;
  unsigned char* bytes = static_cast<unsigned char*>(raw);
  // The header is filler: a module that ignores the data offset reads it
  // instead of its data.
  std::memset(bytes, 0xA5, static_cast<std::size_t>(kDataOffset));
  std::memset(bytes + kDataOffset, 0, static_cast<std::size_t>(data_bytes));

  const CountInt old_n = block_ != nullptr ? points() : 0;
  const CountInt kept = keep ? (old_n < n ? old_n : n) : 0;
  if (text) {
    if (!keep || !is_text()) texts_.clear();
    texts_.resize(static_cast<std::size_t>(n));
  } else {
    if (kept > 0 && !is_text()) {
      convert_data(data(), bytes + kDataOffset, kept, type_, type);
    }
    texts_.clear();
  }
  free_block(block_);
  memory_used_ += memory - memory_;
  memory_ = memory;
  block_ = reinterpret_cast<WaveHStruct*>(raw);
  type_ = type;
  for (int d = 0; d < MAX_WAVE_DIMS; ++d) sizes_[d] = sizes[d];
  touch();
  return true;
}

}  // namespace detail
}  // namespace igor_model
