#include "tovu/shared_object.h"

namespace tovu {

SharedObject::SharedObject() = default;

SharedObject::~SharedObject() = default;

SharedObject* SharedObject::add_reference() {
  MutexLock guard(lock_);
  ++references_;
  return this;
}

SharedObject* SharedObject::drop_reference() {
  bool last;
  {
    MutexLock guard(lock_);
    last = --references_ == 0;
  }
  if (!last) return this;
  delete this;
  return nullptr;
}

uint32_t SharedObject::reference_count() {
  MutexLock guard(lock_);
  return references_;
}

}  // namespace tovu
