#include "device/dev_repository.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/igor_model.h"
#include "xop/xdk_utils.h"

namespace {

const char* const kDevice = "lab/motor/m1";
const std::string kPath = "root:tango:devices:lab:motor:m1";

class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
    ASSERT_EQ(DevRepository::init(), 0);
  }
  void TearDown() override {
    DevRepository::cleanup();
    XDK_Utils::cleanup();
  }

  // A descriptor as an open leaves it before the mirror is built: lists,
  // information and alias filled, no server involved.
  static std::unique_ptr<DevDescriptor> filled(const std::string& name) {
    std::unique_ptr<DevDescriptor> d(new DevDescriptor(name));
    Tango::CommandInfo c;
    c.cmd_name = "State";
    c.cmd_tag = 0;
    c.in_type = Tango::DEV_VOID;
    c.out_type = Tango::DEV_STATE;
    c.disp_level = Tango::OPERATOR;
    d->set_command_list(new Tango::CommandInfoList{c});
    Tango::AttributeInfo a;
    a.name = "position";
    a.writable = Tango::READ_WRITE;
    a.data_format = Tango::SCALAR;
    a.data_type = Tango::DEV_DOUBLE;
    a.max_dim_x = 1;
    a.max_dim_y = 0;
    a.disp_level = Tango::OPERATOR;
    d->set_attribute_list(new Tango::AttributeInfoList{a});
    Tango::DeviceInfo info;
    info.dev_class = "Motor";
    info.server_id = "Motor/lab";
    info.server_host = "bench7";
    info.server_version = 5;
    info.doc_url = "http://doc";
    info.dev_type = "Motor";
    d->set_info(info);
    d->set_alias("--");
    return d;
  }
  static const Tango::DevErrorList& stack() { return XDK_Utils::instance()->error_stack(); }
};

TEST_F(RepositoryTest, MirrorOfAFilledDescriptor) {
  std::unique_ptr<DevDescriptor> d = filled(kDevice);
  d->set_alias("m1");
  ASSERT_EQ(DevRepository::make_mirror(*d), 0);
  EXPECT_EQ(d->datafolder(), igor_model::folder(kPath));
  const std::string info = kPath + ":info:";
  EXPECT_EQ(igor_model::str_var(info + "alias"), "m1");
  EXPECT_EQ(igor_model::str_var(info + "class"), "Motor");
  EXPECT_EQ(igor_model::str_var(info + "server"), "Motor/lab");
  EXPECT_EQ(igor_model::str_var(info + "host"), "bench7");
  EXPECT_EQ(igor_model::num_var(info + "version")->re, 5);
  EXPECT_EQ(igor_model::str_var(info + "doc_url"), "http://doc");
  EXPECT_NE(igor_model::wave(kPath + ":commands:clist"), nullptr);
  EXPECT_NE(igor_model::wave(kPath + ":attributes:alist"), nullptr);
  EXPECT_EQ(stack().length(), 0u);
}

TEST_F(RepositoryTest, MirrorFailures) {
  const struct {
    const char* operation;
    const char* name;
    const char* desc;
  } cases[] = {
      {"NewDataFolder", "m1", "could not create data folder for device lab/motor/m1"},
      {"NewDataFolder", "info", "could not create <info> datafolder for device lab/motor/m1"},
      {"SetIgorStringVar", "alias", "could not create <info> variables for device lab/motor/m1"},
      {"SetIgorStringVar", "doc_url", "could not create <info> variables for device lab/motor/m1"},
      {"SetIgorIntVar", "version", "could not create <info> variables for device lab/motor/m1"},
      // The descriptor's own record is replaced by the open's.
      {"NewDataFolder", "commands", "could not create <commands> datafolder for device lab/motor/m1"},
      {"NewDataFolder", "State", "could not create <commands> datafolder for device lab/motor/m1"},
      {"NewDataFolder", "attributes",
       "could not create <attributes> datafolder for device lab/motor/m1"},
      {"SetIgorIntVar", "type", "could not create <attributes> datafolder for device lab/motor/m1"},
  };
  for (const auto& c : cases) {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
    std::unique_ptr<DevDescriptor> d = filled(kDevice);
    igor_model::fail_call(c.operation, NOMEM, 0, -1, c.name);
    const int r = DevRepository::make_mirror(*d);
    igor_model::clear_failures();
    const std::string what = std::string(c.operation) + " " + c.name;
    EXPECT_EQ(r, -1) << what;
    ASSERT_EQ(stack().length(), 1u) << what;
    EXPECT_STREQ(stack()[0].reason.in(), "XOP internal error") << what;
    EXPECT_EQ(stack()[0].desc.in(), std::string(c.desc)) << what;
    EXPECT_STREQ(stack()[0].origin.in(), "DevRepository::device_desc") << what;
    EXPECT_EQ(stack()[0].severity, Tango::ERR) << what;
  }
}

// A name that leaves an empty folder level has no mirror: the open fails and
// nothing is written into root:tango:devices (or anywhere else).
TEST_F(RepositoryTest, NameWithoutFolderOfItsOwn) {
  for (const char* name : {"", "a//b", "a/b/", "/a", "tango://127.0.0.1:10000/",
                           "tango://127.0.0.1:10000/#dbase=no"}) {
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
    std::unique_ptr<DevDescriptor> d = filled(name);
    EXPECT_EQ(DevRepository::make_mirror(*d), -1) << name;
    ASSERT_EQ(stack().length(), 1u) << name;
    EXPECT_EQ(stack()[0].desc.in(), "could not create data folder for device " + std::string(name))
        << name;
    // Only root:tango:common (the error stack's) exists.
    EXPECT_EQ(igor_model::folder("root:tango:devices"), nullptr) << name;
    EXPECT_EQ(igor_model::list(igor_model::root()).size(), 1u) << name;
    EXPECT_EQ(igor_model::list(igor_model::folder("root:tango")).size(), 1u) << name;
  }
}

TEST_F(RepositoryTest, FullTangoNameMirrorsDomainFamilyMember) {
  std::unique_ptr<DevDescriptor> d = filled("tango://127.0.0.1:10000/Lab/Motor/M1#dbase=no");
  ASSERT_EQ(DevRepository::make_mirror(*d), 0);
  EXPECT_NE(igor_model::folder(kPath + ":info"), nullptr);
  EXPECT_EQ(igor_model::list(igor_model::folder("root:tango:devices")).size(), 1u);
}

TEST_F(RepositoryTest, RemovingWhatIsNotThere) {
  DevRepository* repo = DevRepository::instance();
  EXPECT_EQ(repo->remove_device("*"), 0);
  EXPECT_EQ(repo->remove_device("no/such/device"), 0);
  XDK_Utils::instance()->set_error("kept", "kept", "kept");
  EXPECT_EQ(repo->device_desc("no/such/device", false), nullptr);
  ASSERT_EQ(stack().length(), 1u) << "a look-up without create leaves the stack alone";
  EXPECT_STREQ(stack()[0].reason.in(), "kept");
}

TEST_F(RepositoryTest, InitIsIdempotentAndCleanupClears) {
  DevRepository* repo = DevRepository::instance();
  EXPECT_EQ(DevRepository::init(), 0);
  EXPECT_EQ(DevRepository::instance(), repo);
  DevRepository::cleanup();
  EXPECT_EQ(DevRepository::instance(), nullptr);
}

}  // namespace
