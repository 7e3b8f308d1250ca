// The module's entry point, as the host reaches it. On Windows it is the
// exported `main` of velmor.xop; on Linux the module is linked into its host,
// which calls velmor_xop_main with a load record exactly as Igor calls main.
#ifndef VELMOR_XOP_XOP_MAIN_H_
#define VELMOR_XOP_XOP_MAIN_H_

#include "host/igor_host.h"

// Registers the module with the host and starts it. Returns 1 when the shell
// object could not be made and 0 otherwise; the start result (0, 112, 163,
// 10003) goes to the host through SetXOPResult.
extern "C" int velmor_xop_main(IORecHandle ioRecHandle);

// An external function's entry point, as answered to host message 15: it
// takes the parameter block and returns the code Igor sees.
typedef int (*XopFunctionEntry)(void* params);

#endif  // VELMOR_XOP_XOP_MAIN_H_
