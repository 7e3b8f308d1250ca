// TextHandle: an Igor memory handle owned by one scope, for text that passes
// through Igor (text wave points, string parameters). It is made empty
// (NewHandle(0)) and disposed of on every path out of the scope.
#ifndef VELMOR_XOP_TEXT_HANDLE_H_
#define VELMOR_XOP_TEXT_HANDLE_H_

#include "host/igor_host.h"

class TextHandle {
 public:
  // get() is null when the handle could not be had (out of memory).
  TextHandle() : h_(NewHandle(0)) {}
  ~TextHandle() { DisposeHandle(h_); }  // a null handle is ignored
  TextHandle(const TextHandle&) = delete;
  TextHandle& operator=(const TextHandle&) = delete;

  Handle get() const { return h_; }

 private:
  Handle h_;
};

#endif  // VELMOR_XOP_TEXT_HANDLE_H_
