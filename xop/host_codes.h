// The numbers the module and its host exchange: the messages the host sends
// (GetXOPMessage) and the result codes the module answers (SetXOPResult at
// start-up and for messages, the return value of an external function's
// entry point).
#ifndef VELMOR_XOP_HOST_CODES_H_
#define VELMOR_XOP_HOST_CODES_H_

namespace xop {

// The host messages the module answers; every other number is answered
// with 0 and nothing done.
namespace message {
constexpr int kIdle = 2;              // sent repeatedly while Igor is idle (type 3 modules)
constexpr int kMessage4 = 4;          // handed to XDK_Xop::on_message_4
constexpr int kMessage5 = 5;          // handed to XDK_Xop::on_message_5
constexpr int kCleanup = 12;          // the module is about to be unloaded
constexpr int kFunction = 14;         // items 0 and 1 are read; nothing else is done
constexpr int kFunctionAddress = 15;  // the entry point of the function of index item 0
constexpr int kMessage21 = 21;        // handed to XDK_Xop::on_message_21 (error globals reset)
}  // namespace message

// Result codes. Below 10000 they are the host's own (Igor has their texts);
// from 10001 they are the module's, whose texts are its STR# resource
// (module_error_text in xop/xop_resources.h).
enum ResultCode : int {
  kOk = 0,
  kStartFailed = 112,          // start-up failed: the shell, XDK_Utils or init
  kHostTooOld = 163,           // the host is older than Igor Pro 6.20
  kIgorInternalError = 10001,  // an external function was handed no parameter block
  kResourceNotFound = 10002,   // a resource the module needs is missing
  kOutOfMemory = 10003,        // the shell object could not be allocated
  kXopInternalError = 10004,   // a message arrived while no module instance exists
};

}  // namespace xop

#endif  // VELMOR_XOP_HOST_CODES_H_
