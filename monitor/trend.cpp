#include "monitor/trend.h"

#include <algorithm>
#include <utility>

void Trend::Ring::grow(std::size_t capacity) {
  std::vector<double> values(capacity);
  std::vector<std::string> texts(text_ ? capacity : 0);
  std::vector<double> times(capacity);
  std::vector<std::int32_t> qualities(capacity);
  const std::size_t old = times_.size();
  for (std::size_t i = 0; i < count_; ++i) {
    const std::size_t from = (head_ + i) % old;
    values[i] = values_[from];
    if (text_) texts[i] = std::move(texts_[from]);
    times[i] = times_[from];
    qualities[i] = qualities_[from];
  }
  values_.swap(values);
  texts_.swap(texts);
  times_.swap(times);
  qualities_.swap(qualities);
  head_ = 0;
}

void Trend::Ring::push(TrendWriter::Point& p, std::size_t depth, bool text) {
  if (text && !text_) {
    // The first text: the ring carries texts from now on.
    text_ = true;
    texts_.resize(times_.size());
  }
  std::size_t at = 0;
  if (count_ >= depth) {
    // Full: the newest point takes the oldest one's place.
    if (times_.size() != depth) grow(depth);
    at = head_;
    head_ = (head_ + 1) % times_.size();
  } else {
    if (count_ == times_.size()) {
      grow(std::min(depth, std::max<std::size_t>(16, 2 * times_.size())));
    }
    at = (head_ + count_) % times_.size();
    ++count_;
  }
  values_[at] = p.value;
  if (text_) texts_[at] = std::move(p.text);
  times_[at] = p.time;
  qualities_[at] = p.quality;
}

void Trend::Ring::cut(std::size_t depth) {
  if (count_ <= depth) return;
  head_ = (head_ + (count_ - depth)) % times_.size();
  count_ = depth;
  // A ring of exactly depth keeps push's full-ring rule simple.
  grow(depth);
}

std::size_t Trend::Ring::slices(TrendWriter::Slice out[2]) const {
  if (count_ == 0) return 0;
  const std::size_t capacity = times_.size();
  const std::size_t first = std::min(count_, capacity - head_);
  const auto slice = [&](std::size_t from, std::size_t n, TrendWriter::Slice& s) {
    s.values = values_.data() + from;
    s.texts = text_ ? texts_.data() + from : nullptr;
    s.times = times_.data() + from;
    s.qualities = qualities_.data() + from;
    s.count = n;
  };
  slice(head_, first, out[0]);
  if (first == count_) return 1;
  slice(0, count_ - first, out[1]);
  return 2;
}

Trend::Trend(std::size_t depth, int data_type) : depth_(depth), data_type_(data_type) {}

void Trend::add(const Tango::DeviceAttribute& value) {
  TrendWriter::point(value, data_type_, scratch_);
  ring_.push(scratch_, depth_, text());
}

void Trend::add(const TrendWriter::Point& point) {
  scratch_ = point;
  ring_.push(scratch_, depth_, text());
}

void Trend::add_failure() {
  TrendWriter::failure(data_type_, scratch_);
  ring_.push(scratch_, depth_, text());
}

void Trend::set_depth(std::size_t depth) {
  depth_ = depth;
  ring_.cut(depth);
}

void Trend::take(Ring& out) {
  out.clear();
  std::swap(out, ring_);
}

int Trend::hand_over(const std::string& dest, Ring& ring) const {
  TrendWriter::Slice slices[2];
  const std::size_t n = ring.slices(slices);
  const int r = TrendWriter::append(dest, text(), slices, n, depth_);
  ring.clear();
  return r;
}
