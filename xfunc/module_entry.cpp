// The module's entry point and message handler.
#include <new>

#include "xfunc/function_table.h"
#include "xfunc/rerur_ozivur_xop.h"
#include "xop/host_codes.h"
#include "xop/xdk_utils.h"
#include "xop/xop_main.h"

namespace {

// Runs the object's own cleanup while XDK_Utils still exists. The instance pointer is cleared
// before the delete, so later messages find null and are answered with kXopInternalError.
void cleanup_module() {
  RerurOzivurXop* xop = RerurOzivurXop::instance();
  xop->cleanup();
  XDK_Utils::cleanup();
  RerurOzivurXop::set_instance(nullptr);
  delete xop;
}

// Igor calls this for each message; the message code and its items are fetched from the host, not
// passed in. Unknown messages are answered with kOk.
void xop_entry() {
  RerurOzivurXop* xop = RerurOzivurXop::instance();
  if (!xop) {
    SetXOPResult(xop::kXopInternalError);
    return;
  }
  try {
    XOPIORecResult result = xop::kOk;
    switch (GetXOPMessage()) {
      case xop::message::kIdle:
        xop->idle();
        break;
      case xop::message::kMessage4:
        xop->on_message_4();
        break;
      case xop::message::kMessage5:
        xop->on_message_5();
        break;
      case xop::message::kCleanup:
        // The local xop pointer dangles after this, so nothing below the switch may use it.
        cleanup_module();
        break;
      case xop::message::kFunction:
        (void)GetXOPItem(0);
        (void)GetXOPItem(1);
        break;
      case xop::message::kFunctionAddress:
        // The function pointer travels back to Igor as an integer.
        result = reinterpret_cast<XOPIORecResult>(
            xfunc::function_address(static_cast<int>(GetXOPItem(0))));
        break;
      case xop::message::kMessage21:
        xop->on_message_21();
        break;
      default:
        break;
    }
    SetXOPResult(result);
  } catch (...) {
    // Nothing escapes into the host; no result is set for this message.
  }
}

}  // namespace

extern "C" int velmor_xop_main(IORecHandle ioRecHandle) {
  RerurOzivurXop* xop = nullptr;
  try {
    // A failed allocation yields null, handled below as out of memory; the catch is for a
    // constructor that throws.
    xop = new (std::nothrow) RerurOzivurXop(ioRecHandle, &xop_entry);
  } catch (...) {
    SetXOPResult(xop::kStartFailed);
    return 1;
  }
  if (!xop) {
    SetXOPResult(xop::kOutOfMemory);
    return 1;
  }
  RerurOzivurXop::set_instance(xop);
  // A refusal by start() reaches Igor through this result; the function itself still returns 0.
  SetXOPResult(xop->start());
  return 0;
}

#ifdef VELMOR_XOP_TOOLKIT
// Igor loads velmor.xop and calls its exported main with the load record.
extern "C" HOST_IMPORT int main(IORecHandle ioRecHandle) { return velmor_xop_main(ioRecHandle); }
#endif
