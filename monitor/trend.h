// Trend: the values of one monitor client waiting for the next hand-over,
// at most depth of them (the oldest go as new ones arrive beyond it), and
// the hand-over that appends them to the client's rolling waves (see
// TrendWriter).
//
// Values are converted into points as they arrive, so a trend keeps no
// TANGO container. The points wait in a ring that grows with need up to
// depth; a hand-over swaps the ring with a spare one (no copy, no
// allocation once both have grown) and appends it in one go.
//
// Not thread-safe by itself: add, set_depth and take run under the lock of
// the client's owner (the monitor manager's lock for polled clients, the
// event client's slot lock for event clients); hand_over runs on Igor's
// main thread on what take gave it.
#ifndef VELMOR_MONITOR_TREND_H_
#define VELMOR_MONITOR_TREND_H_

#include <tango.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/trend_writer.h"

class Trend {
 public:
  // Points, oldest first, in a ring of arrays beside each other.
  class Ring {
   public:
    std::size_t size() const { return count_; }
    // Adds p (its text moved, when text), dropping the oldest point when
    // depth are already waiting. REQUIRES: depth >= 1.
    void push(TrendWriter::Point& p, std::size_t depth, bool text);
    // Drops the oldest points beyond depth.
    void cut(std::size_t depth);
    void clear() { head_ = count_ = 0; }
    // The points as at most two slices, oldest first; answers their number.
    std::size_t slices(TrendWriter::Slice out[2]) const;

   private:
    void grow(std::size_t capacity);

    std::vector<double> values_;
    std::vector<std::string> texts_;  // a text trend's values
    std::vector<double> times_;
    std::vector<std::int32_t> qualities_;
    std::size_t head_ = 0;   // the oldest point
    std::size_t count_ = 0;  // points held
    bool text_ = false;
  };

  // A trend of depth points of an attribute of that TANGO data type.
  // REQUIRES: TrendWriter::trend_type(data_type); 1 <= depth <= kMaxDepth.
  Trend(std::size_t depth, int data_type);

  std::size_t depth() const { return depth_; }
  int data_type() const { return data_type_; }
  bool text() const { return TrendWriter::text_type(data_type_); }
  // Points waiting for the hand-over.
  std::size_t waiting() const { return ring_.size(); }

  // A value read or pushed (a failed or empty one as its placeholder).
  void add(const Tango::DeviceAttribute& value);
  // A point made already (one conversion for several trends).
  void add(const TrendWriter::Point& point);
  // A read that failed now.
  void add_failure();
  // The waiting points beyond a smaller depth go at once (oldest first).
  void set_depth(std::size_t depth);

  // Moves the waiting points into out (whose points are dropped), leaving
  // none waiting. out then belongs to the caller until it hands it back
  // with the next take.
  void take(Ring& out);
  // Appends ring's points to dest's waves with this depth, or only cuts
  // them down to it when there are none. Main thread. 0 or -1 (see
  // TrendWriter::append); ring is emptied either way.
  int hand_over(const std::string& dest, Ring& ring) const;

 private:
  std::size_t depth_;
  const int data_type_;
  Ring ring_;
  TrendWriter::Point scratch_;
};

#endif  // VELMOR_MONITOR_TREND_H_
