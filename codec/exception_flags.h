// ExceptionFlags: a TANGO container's exception flags (Tango::DeviceData,
// Tango::DeviceAttribute) set for the duration of a scope and restored at
// its end. With flags 0 the extraction operators answer through their
// results instead of throwing.
#ifndef VELMOR_CODEC_EXCEPTION_FLAGS_H_
#define VELMOR_CODEC_EXCEPTION_FLAGS_H_

#include <utility>

template <typename Container>
class ExceptionFlags {
 public:
  ExceptionFlags(Container& c, unsigned long flags) : c_(c), saved_(c.exceptions()) {
    c_.exceptions(flags);
  }
  ~ExceptionFlags() { c_.exceptions(saved_); }
  ExceptionFlags(const ExceptionFlags&) = delete;
  ExceptionFlags& operator=(const ExceptionFlags&) = delete;

 private:
  Container& c_;
  decltype(std::declval<Container&>().exceptions()) saved_;
};

#endif  // VELMOR_CODEC_EXCEPTION_FLAGS_H_
