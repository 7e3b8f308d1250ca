/*
 * Registers the module during construction, before a derived init can run.
 */
#include "xop/xdk_xop.h"

XDK_Xop::XDK_Xop(IORecHandle load_record, XOPEntryProc entry) {
  XOPInit(load_record);
  SetXOPEntry(entry);
  SetXOPType(3);
}

XDK_Xop::~XDK_Xop() = default;
