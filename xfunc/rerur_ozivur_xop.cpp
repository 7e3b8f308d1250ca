#include "xfunc/rerur_ozivur_xop.h"

#include "codec/data_codec.h"
#include "device/dev_repository.h"
#include "device/velmor.h"
#include "xop/xdk_utils.h"

RerurOzivurXop* RerurOzivurXop::instance_ = nullptr;

RerurOzivurXop::RerurOzivurXop(IORecHandle load_record, XOPEntryProc entry)
    : XDK_Xop(load_record, entry) {}

RerurOzivurXop::~RerurOzivurXop() = default;

int RerurOzivurXop::start() {
  if (igorVersion < kMinimumIgorVersion) return kHostTooOld;
  if (XDK_Utils::init("RerurOzivur") != 0) return kStartFailed;
  if (init() == -1) return kStartFailed;
  return 0;
}

int RerurOzivurXop::init() {
  if (Velmor::instance()) return 0;
  if (DevRepository::init() != 0) return -1;
  if (DataCodec::init() != 0) return -1;
  return Velmor::init() == 0 ? 0 : -1;
}

void RerurOzivurXop::cleanup() {
  DataCodec::cleanup();
  DevRepository::cleanup();  // closes every device
  Velmor::cleanup();
}

void RerurOzivurXop::idle() {
  const bool monitored = false;
  if (pacer_.due(monitored)) {
    // The monitor manager's delivery joins here.
  }
}

int RerurOzivurXop::on_message_21() { return XDK_Utils::instance()->init_common_datafolder(); }
