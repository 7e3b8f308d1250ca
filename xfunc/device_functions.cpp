#include "xfunc/device_functions.h"

#include <cmath>
#include <string>

#include "device/dev_repository.h"
#include "device/velmor.h"
#include "xfunc/function_frame.h"
#include "xop/xdk_utils.h"

namespace xfunc {

namespace {

// Argument positions, Igor order.
constexpr int kDev = 0;
constexpr int kDest = 1;
constexpr int kTimeout = 0;
constexpr int kCount = 0;

const std::string& dev(const CallArgs& a) { return a.strings[kDev]; }

CallResult value(int v) {
  CallResult r;
  r.value = v;
  r.failed = v == -1;
  return r;
}

// ---- Operations --------------------------------------------------------------

CallResult open_device(const CallArgs& a) { return value(Velmor::instance()->open_device(dev(a))); }

CallResult close_device(const CallArgs& a) {
  return value(Velmor::instance()->close_device(dev(a)));
}

// The status text becomes the result handle, which passes to Igor; any
// failure gives a null handle.
CallResult get_dev_status(const CallArgs& a) {
  CallResult r;
  std::string status;
  if (Velmor::instance()->status(dev(a), status) != 0) return r;
  Handle h = nullptr;
  if (XDK_Utils::instance()->str_to_handle(status, h) != 0) return r;
  r.text = h;
  r.failed = false;
  return r;
}

CallResult ping_device(const CallArgs& a) { return value(Velmor::instance()->ping(dev(a))); }

// The time-out is converted as the host converts a double to a 32-bit
// integer; whatever the conversion reports, the value it wrote is used. One
// that would not be a time-out of at least 1 ms (0, negative, NaN) is
// refused: the client library would take it without its meaning, and the
// time-out reported would no longer be the one in effect. So is an infinite
// one: a device that hangs would hold its caller for good.
CallResult set_dev_timeout(const CallArgs& a) {
  const double timeout = a.doubles[kTimeout];
  if (!(timeout >= 1) || std::isinf(timeout)) {
    return refuse_number("tango_set_dev_timeout", "timeout", timeout,
                         "a finite time-out of 1 ms or more expected");
  }
  int ms = 0;
  ConvertData2(&timeout, &ms, 1, NT_FP64, NT_I32);
  return value(Velmor::instance()->set_timeout(dev(a), ms));
}

CallResult get_dev_timeout(const CallArgs& a) {
  return value(Velmor::instance()->get_timeout(dev(a)));
}

// The list functions: a device that cannot be had makes Igor report an error
// (code -1, result left as it was). A failed list update gives result -1;
// only the attribute list then also returns -1 to Igor.
CallResult list_into(const CallArgs& a, int (DevDescriptor::*update)(const std::string&),
                     int update_failure_code) {
  CallResult r;
  DevDescriptor* desc = DevRepository::instance()->device_desc(dev(a), true);
  if (!desc) {
    r.set_result = false;
    r.igor_code = -1;
    return r;
  }
  r = value((desc->*update)(a.strings[kDest]));
  if (r.failed) r.igor_code = update_failure_code;
  return r;
}

CallResult get_dev_cmd_list(const CallArgs& a) {
  return list_into(a, &DevDescriptor::update_commands_datafolder, 0);
}

CallResult get_dev_attr_list(const CallArgs& a) {
  return list_into(a, &DevDescriptor::update_attributes_datafolder, -1);
}

CallResult get_dev_black_box(const CallArgs& a) {
  if (!(a.doubles[kCount] >= 0)) {
    return refuse_number("tango_get_dev_black_box", "count", a.doubles[kCount],
                         "0 or more expected");
  }
  return value(
      Velmor::instance()->black_box(dev(a), a.strings[kDest], truncate_to_int32(a.doubles[kCount])));
}

// ---- Failure descriptions (D the device name) --------------------------------

std::string failed_to_open(const CallArgs& a) { return "failed to open device " + dev(a); }
std::string failed_to_close(const CallArgs& a) { return "failed to close device " + dev(a); }
std::string status_desc(const CallArgs& a) { return "failed to get " + dev(a) + " status"; }
std::string unreachable(const CallArgs& a) { return dev(a) + " is unreachable"; }
std::string set_timeout_desc(const CallArgs& a) { return "failed to set " + dev(a) + " timeout"; }
std::string get_timeout_desc(const CallArgs& a) { return "failed to get " + dev(a) + " timeout"; }
std::string cmd_list_desc(const CallArgs& a) {
  return "failed to get " + dev(a) + " commands list";
}
std::string attr_list_desc(const CallArgs& a) {
  return "failed to get " + dev(a) + " attributes list";
}
std::string black_box_desc(const CallArgs& a) { return "failed to get " + dev(a) + " black box"; }

// ---- The rows ------------------------------------------------------------------

constexpr const char* kXopConversion = "XOP internal error (handle_to_str failed)";
constexpr const char* kConversion = "internal error (handle_to_str failed)";
constexpr ErrorText kNoCheck = {nullptr, nullptr, nullptr};

const FrameSpec kOpenDevice = {
    {"XFUNC::tango_open_device failed", kXopConversion, "XFUNC::tango_open_device"},
    -1, kNoCheck,
    "tango_open_device failed", "XFUNC::tango_open_device", &failed_to_open,
    &open_device};

const FrameSpec kCloseDevice = {
    {"XFUNC::tango_close_device failed", kXopConversion, "XFUNC::tango_close_device"},
    -1, kNoCheck,
    "tango_close_device failed", "XFUNC::tango_close_device", &failed_to_close,
    &close_device};

// One failure path for everything, the conversion included.
const FrameSpec kGetDevStatus = {
    kNoCheck,
    -1, kNoCheck,
    "tango_get_dev_status failed", "XFUNC::tango_get_dev_status", &status_desc,
    &get_dev_status,
    /*conversion_as_failure=*/true};

const FrameSpec kPingDevice = {
    {"XFUNC::tango_ping_dev failed", kXopConversion, "XFUNC::tango_ping_dev"},
    -1, kNoCheck,
    "tango_ping_dev failed", "XFUNC::tango_ping_dev", &unreachable,
    &ping_device};

const FrameSpec kSetDevTimeout = {
    {"XFUNC::set_timeout failed", kXopConversion, "XFUNC::set_timeout"},
    -1, kNoCheck,
    "tango_set_dev_timeout failed", "XFUNC::tango_set_dev_timeout", &set_timeout_desc,
    &set_dev_timeout};

const FrameSpec kGetDevTimeout = {
    {"XFUNC::tango_get_dev_timeout failed", kXopConversion, "XFUNC::tango_get_dev_timeout"},
    -1, kNoCheck,
    "tango_get_dev_timeout failed", "XFUNC::tango_get_dev_timeout", &get_timeout_desc,
    &get_dev_timeout};

const FrameSpec kGetDevCmdList = {
    {"tango_get_dev_cmd_list", kConversion, "XFUNC::tango_get_dev_cmd_list"},
    -1, kNoCheck,
    "tango_get_dev_cmd_list failed", "XFUNC::tango_get_dev_cmd_list", &cmd_list_desc,
    &get_dev_cmd_list};

const FrameSpec kGetDevAttrList = {
    {"tango_get_dev_attr_list failed", kConversion, "XFUNC::tango_get_dev_attr_list"},
    -1, kNoCheck,
    "tango_get_dev_attr_list failed", "XFUNC::tango_get_dev_attr_list", &attr_list_desc,
    &get_dev_attr_list};

const FrameSpec kGetDevBlackBox = {
    {"tango_get_dev_black_box failed", kXopConversion, "XFUNC::tango_get_dev_black_box"},
    -1, kNoCheck,
    "tango_get_dev_black_box failed", "XFUNC::tango_get_dev_black_box", &black_box_desc,
    &get_dev_black_box};

}  // namespace

int xfunc_open_device(void* params) { return run_frame(0, params, kOpenDevice); }
int xfunc_close_device(void* params) { return run_frame(1, params, kCloseDevice); }
int xfunc_get_dev_status(void* params) { return run_frame(7, params, kGetDevStatus); }
int xfunc_ping_device(void* params) { return run_frame(8, params, kPingDevice); }
int xfunc_set_dev_timeout(void* params) { return run_frame(9, params, kSetDevTimeout); }
int xfunc_get_dev_timeout(void* params) { return run_frame(10, params, kGetDevTimeout); }
int xfunc_get_dev_cmd_list(void* params) { return run_frame(11, params, kGetDevCmdList); }
int xfunc_get_dev_attr_list(void* params) { return run_frame(12, params, kGetDevAttrList); }
int xfunc_get_dev_black_box(void* params) { return run_frame(13, params, kGetDevBlackBox); }

}  // namespace xfunc
