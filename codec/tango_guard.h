// guarded: runs a codec step that may throw and turns what escapes it into
// the error stack, the one way the codec reports TANGO's failures.
// Internal to codec/.
#ifndef VELMOR_CODEC_TANGO_GUARD_H_
#define VELMOR_CODEC_TANGO_GUARD_H_

#include <tango.h>

#include "xop/xdk_utils.h"

// Answers body()'s value; when it throws, -1 with the stack holding TANGO's
// records (Tango::DevFailed) or the one record "unknown error" (origin as
// given).
template <typename Body>
int guarded(const char* origin, Body body) {
  try {
    return body();
  } catch (const Tango::DevFailed& e) {
    XDK_Utils::instance()->set_error(e);
  } catch (...) {
    XDK_Utils::instance()->set_error("unknown error", "unknown exception caught", origin);
  }
  return -1;
}

#endif  // VELMOR_CODEC_TANGO_GUARD_H_
