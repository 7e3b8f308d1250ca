// XDK_Xop: the generic base of a module's host shell. Constructing one
// registers the module with the host: XOPInit with the load record, the
// message handler, and module type 3 (resident, receives idle messages).
// The concrete shell decides what init, cleanup and idle do.
#ifndef VELMOR_XOP_XDK_XOP_H_
#define VELMOR_XOP_XDK_XOP_H_

#include "host/igor_host.h"

class XDK_Xop {
 public:
  // Calls XOPInit(load_record), SetXOPEntry(entry), SetXOPType(3), in order.
  XDK_Xop(IORecHandle load_record, XOPEntryProc entry);
  virtual ~XDK_Xop();

  // Creates the module's objects; 0, or -1 on failure.
  virtual int init() = 0;
  // Destroys them.
  virtual void cleanup() = 0;
  // Host message 2.
  virtual void idle() = 0;
  virtual int on_message_4() { return 0; }
  virtual int on_message_5() { return 0; }
  virtual int on_message_21() { return 0; }

 private:
  XDK_Xop(const XDK_Xop&) = delete;
  XDK_Xop& operator=(const XDK_Xop&) = delete;
};

#endif  // VELMOR_XOP_XDK_XOP_H_
