// The monitor unit tests' common ground: a fresh in-memory Igor with the
// XDK_Utils and DataCodec instances, a registry of descriptors built without
// device servers (so no proxy: every poll of them fails), a clock the test
// drives, and the context that binds the monitor objects to both.
#ifndef VELMOR_MONITOR_MONITOR_TEST_SUPPORT_H_
#define VELMOR_MONITOR_MONITOR_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <tango.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "monitor/monitor_context.h"

namespace monitor_test {

// ---- Descriptors ------------------------------------------------------------
// An attribute of a test descriptor: name, TANGO data type and format.
struct AttributeSpec {
  std::string name;
  int data_type;
  Tango::AttrDataFormat format;
};

// Registers a descriptor named device with these attributes (replacing one
// of that name). Safe against the monitor task's look-ups.
void add_device(const std::string& device, const std::vector<AttributeSpec>& attributes);
// Forgets (and destroys) the descriptor.
void remove_device(const std::string& device);
void clear_devices();
// Look-ups (of a descriptor or of a proxy) made by threads other than the
// test's own, by device name, taken at one instant.
std::map<std::string, int> background_lookups();
// While held, every look-up of device by a thread other than the test's own
// waits (after it is counted) until released: a read of that device that
// does not come back, as with a hung server. clear_devices() releases all.
void hold_background_lookups(const std::string& device, bool held);

// ---- Clock ------------------------------------------------------------------
// Milliseconds; starts at 0 after reset_clock().
void reset_clock();
void advance_ms(std::int64_t ms);

// find_device, open_device and find_proxy over the registry (open_device sets
// the error stack for an unknown device, as an open that failed would), and
// the clock.
MonitorContext context();

// ---- Igor -------------------------------------------------------------------
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The top record of the error stack: reason, desc, origin; empty strings
  // for an empty stack.
  static std::vector<std::string> top_error();
  static std::size_t error_count();
  // The numeric variable at path, NaN-safe; -12345 when there is none.
  static double num(const std::string& path);
  static bool exists(const std::string& path);
};

// A valid scalar double value for attribute name, time stamp seconds.
Tango::DeviceAttribute double_value(const std::string& name, double value, long seconds = 1000);

}  // namespace monitor_test

#endif  // VELMOR_MONITOR_MONITOR_TEST_SUPPORT_H_
