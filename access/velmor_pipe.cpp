// Velmor's pipes: a pipe's blob read into an Igor data folder, and a folder
// written as a blob. The conversions are the pipe codec's; here the device
// is had and the TANGO call is made through its thread-safe proxy.
#include <tango.h>

#include <cstdint>
#include <string>

#include "access/device_call.h"
#include "access/velmor.h"
#include "codec/pipe_codec.h"
#include "tovu/clock.h"
#include "xop/xdk_utils.h"

using velmor_access::find_device;
using velmor_access::tango_call;
using Proxy = tovu4tango::ThreadSafeDeviceProxy;

namespace {

// Igor dates count seconds from 1904-01-01, TANGO's from 1970-01-01.
constexpr double kIgorEpochOffset = 2082844800.0;

// The time now, in seconds since 1904: TANGO's client hands no time of the
// pipe's own out, so a read is stamped when its answer came.
double now_since_1904() {
  std::uint64_t seconds = 0, nanoseconds = 0;
  tovu::current_time(&seconds, &nanoseconds);
  return static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9 + kIgorEpochOffset;
}

}  // namespace

int Velmor::read_pipe(const std::string& dev, const std::string& pipe, const std::string& dest) {
  static const char* const kOrigin = "Velmor::read_pipe";
  DevDescriptor* desc =
      find_device(dev, [&] { return "failed to read pipe " + pipe + " on " + dev; }, kOrigin);
  if (!desc) return -1;
  Tango::DevicePipe value;
  if (tango_call(*desc, dev, "read_pipe", [&](Proxy& p) {
        value = p.read_pipe(pipe);
        return 0;
      }) != 0) {
    return -1;
  }
  if (PipeCodec::decode(value, dest, now_since_1904()) != 0) {
    return XDK_Utils::instance()->push_failure("could not read pipe " + pipe + " on " + dev,
                                               "failed to extract the blob from device answer",
                                               kOrigin);
  }
  return 0;
}

int Velmor::write_pipe(const std::string& dev, const std::string& pipe, const std::string& src) {
  static const char* const kOrigin = "Velmor::write_pipe";
  DevDescriptor* desc =
      find_device(dev, [&] { return "failed to write pipe " + pipe + " on " + dev; }, kOrigin);
  if (!desc) return -1;
  Tango::DevicePipe value(pipe);
  if (PipeCodec::encode(src, value) != 0) {
    return XDK_Utils::instance()->push_failure("could not write pipe " + pipe + " on device " + dev,
                                               "failed to build the blob from argin", kOrigin);
  }
  return tango_call(*desc, dev, "write_pipe", [&](Proxy& p) {
    p.write_pipe(value);
    return 0;
  });
}
