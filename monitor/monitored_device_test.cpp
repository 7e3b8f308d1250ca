// MonitoredDevice: its attributes and their clients, the smallest period, and
// what a poll stores when the device cannot be read. The descriptors are
// built without a device server, so every poll of them fails.
#include "monitor/monitored_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/igor_model.h"
#include "monitor/monitor_test_support.h"
#include "xop/xdk_utils.h"

namespace monitor_test {
namespace {

const char* const kDevice = "test/monitor/1";

class DeviceTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    add_device(kDevice, {{"x", Tango::DEV_DOUBLE, Tango::SCALAR},
                         {"y", Tango::DEV_LONG, Tango::SCALAR},
                         {"z", Tango::DEV_DOUBLE, Tango::SPECTRUM}});
  }
  static std::int32_t add(MonitoredDevice& d, const std::string& attribute,
                          const std::string& destination, std::uint32_t period) {
    std::int32_t client = -7;
    EXPECT_EQ(d.add_attribute(attribute, destination, period, client), 0);
    return client;
  }
};

TEST_F(DeviceTest, WithoutAttributes) {
  MonitoredDevice d(kDevice, context());
  EXPECT_EQ(d.smallest_period(), 4294967295u);
  EXPECT_EQ(d.attribute_count(), 0u);
  d.poll();  // nothing to read, nothing stored
  d.deliver();
}

TEST_F(DeviceTest, AddingFailsForAClosedDeviceOrAnUnknownAttribute) {
  const struct {
    const char* device;
    const char* attribute;
    std::size_t records;  // the device's record is pushed, the other set
    std::vector<std::string> top;
  } cases[] = {
      {"test/monitor/none", "x", 2,
       {"failed to monitor test/monitor/none/x", "could not obtain a valid device reference",
        "MonitoredDevice::add_attribute"}},
      {kDevice, "X", 1,
       {"API_AttrNotFound", "test/monitor/1/X is not a valid attribute",
        "MonitoredDevice::add_attribute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    // What the manager's look-up left: kept below a pushed record, replaced
    // by a set one.
    XDK_Utils::instance()->set_error("earlier", "earlier", "test");
    MonitoredDevice d(c.device, context());
    std::int32_t client = 5;
    EXPECT_EQ(d.add_attribute(c.attribute, "root:v", 100, client), -1);
    EXPECT_EQ(client, -1);
    EXPECT_EQ(d.attribute_count(), 0u);
    EXPECT_EQ(top_error(), c.top);
    EXPECT_EQ(error_count(), c.records);
  }
}

TEST_F(DeviceTest, AttributesTheirClientsAndTheReadingOrder) {
  MonitoredDevice d(kDevice, context());
  const std::int32_t zc = add(d, "z", "root:z", 300);
  // Added attributes are polled at once: a (failed) value is there.
  ASSERT_NE(d.attribute("z"), nullptr);
  EXPECT_TRUE(d.attribute("z")->has_new_value());
  const std::int32_t x1 = add(d, "x", "root:x1", 1000);
  const std::int32_t x2 = add(d, "x", "root:x2", 200);
  EXPECT_EQ(add(d, "x", "root:x1", 50), x1);  // same destination: same client
  const std::int32_t yc = add(d, "y", "root:y", 500);
  EXPECT_EQ(d.names(), (std::vector<std::string>{"z", "x", "y"}));
  EXPECT_EQ(d.attribute("x")->attribute_index(), 0);
  EXPECT_EQ(d.attribute("z")->attribute_index(), 2);
  EXPECT_EQ(d.smallest_period(), 200u);

  // Forwarded by exact name only.
  d.change_period("X", 10, -1);
  d.suspend("Y", -1);
  EXPECT_EQ(d.smallest_period(), 200u);
  EXPECT_FALSE(d.attribute("y")->clients().at(yc).suspended);
  d.suspend("y", yc);
  EXPECT_TRUE(d.attribute("y")->clients().at(yc).suspended);
  d.resume("y", -1);
  EXPECT_FALSE(d.attribute("y")->clients().at(yc).suspended);
  d.change_period("z", 100, zc);
  EXPECT_EQ(d.smallest_period(), 100u);

  const struct {
    const char* attribute;
    std::int32_t client;
    std::vector<std::string> names;
    std::uint32_t smallest;
  } removals[] = {
      {"x", x2, {"z", "x", "y"}, 100},  // x keeps x1 (registered twice)
      {"z", zc, {"x", "y"}, 500},       // z's last client: z goes
      {"x", x1, {"x", "y"}, 500},       // one of x1's two registrations
      {"q", -1, {"x", "y"}, 500},       // not monitored
      {"x", -1, {"y"}, 500},            // -1: at once, whatever clients remain
      {"*", 12345, {}, 4294967295u},
  };
  for (const auto& r : removals) {
    SCOPED_TRACE(std::string(r.attribute) + " " + std::to_string(r.client));
    d.remove_attribute(r.attribute, r.client);
    EXPECT_EQ(d.names(), r.names);
    EXPECT_EQ(d.attribute_count(), r.names.size());
    for (const std::string& n : r.names) EXPECT_NE(d.attribute(n), nullptr) << n;
    EXPECT_EQ(d.smallest_period(), r.smallest);
  }
}

TEST_F(DeviceTest, APollOfAnUnreadableDeviceStoresAFailureInEveryAttribute) {
  MonitoredDevice d(kDevice, context());
  add(d, "x", "root:x", 100);
  add(d, "z", "root:z", 100);
  d.deliver();
  EXPECT_FALSE(d.attribute("x")->has_new_value());
  EXPECT_FALSE(d.attribute("z")->has_new_value());

  // Unreadable (this descriptor has no proxy), then closed: either way each
  // attribute holds a new, empty value.
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "unreadable");
    if (closed) remove_device(kDevice);
    Tango::DeviceAttribute v = double_value("x", 1.5);
    d.attribute("x")->set_value(v);
    d.poll();
    for (const char* n : {"x", "z"}) {
      EXPECT_TRUE(d.attribute(n)->has_new_value()) << n;
      d.attribute(n)->last_value().exceptions(0);
      EXPECT_TRUE(d.attribute(n)->last_value().is_empty()) << n;
    }
    // The next delivery writes the placeholder; for a closed device the codec
    // is given no descriptor and writes nothing.
    advance_ms(100);
    igor_model::set_num("root:x", 7);
    d.deliver();
    if (closed) {
      EXPECT_EQ(num("root:x"), 7);
    } else {
      EXPECT_TRUE(std::isnan(num("root:x")));
    }
  }
}

}  // namespace
}  // namespace monitor_test
