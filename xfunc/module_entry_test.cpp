/*
 * Runs the module's whole life against the Igor model: load through velmor_xop_main, messages sent
 * to the registered entry, then cleanup. Messages and functions are named by the program's own
 * constants. The module and XDK_Utils are global singletons, so a test that loads the module must
 * have it cleaned up before the next one starts, which the fixture does.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/igor_model.h"
#include "xfunc/rerur_ozivur_xop.h"
#include "xop/xdk_utils.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { igor_model::reset(); }
  void TearDown() override {
    // Only while the module is loaded: the cleanup test has already sent this message, and the
    // refused-host test may leave no instance.
    if (RerurOzivurXop::instance()) igor_model::send_message(xop::message::kCleanup);
  }
};

TEST_F(ModuleTest, StartsOnIgor620AndRegistersAsResident) {
  EXPECT_EQ(igor_model::load_module(&velmor_xop_main, 620), 0);
  EXPECT_EQ(igor_model::start_result(), 0);
  EXPECT_TRUE(igor_model::entry_registered());
  EXPECT_EQ(igor_model::xop_type(), 3);
  EXPECT_NE(XDK_Utils::instance(), nullptr);
  EXPECT_EQ(XDK_Utils::instance()->name(), "RerurOzivur");
}

// Two separate answers: loading itself returns 0, and the refusal shows only in the start result.
// 619 is the highest version still refused, as 620 starts.
TEST_F(ModuleTest, OlderHostIsRefusedWith163) {
  EXPECT_EQ(igor_model::load_module(&velmor_xop_main, 619), 0);
  EXPECT_EQ(igor_model::start_result(), xop::kHostTooOld);
}

TEST_F(ModuleTest, MessageTable) {
  igor_model::load_module(&velmor_xop_main, 620);
  struct Case {
    int message;
    XOPIORecParam item0;
    bool null_result;
  };
  namespace message = xop::message;
  // Every row must be answered with 0. kFunctionCount is the first index past the table, -1 and
  // 1000 lie well outside, and 99 is a message the switch does not know. The item 7 sent with
  // kFunction must make no difference.
  for (const Case& c : {Case{message::kIdle, 0, true}, Case{message::kMessage4, 0, true},
                        Case{message::kMessage5, 0, true}, Case{message::kFunction, 7, true},
                        Case{message::kMessage21, 0, true}, Case{99, 0, true},
                        Case{message::kFunctionAddress, xop::kFunctionCount, true},
                        Case{message::kFunctionAddress, -1, true},
                        Case{message::kFunctionAddress, 1000, true}}) {
    EXPECT_EQ(igor_model::send_message(c.message, c.item0, 0), 0) << "message " << c.message;
    // A returned 0 alone could also mean that no answer was given; this confirms the module set
    // one.
    EXPECT_TRUE(igor_model::result_set()) << "message " << c.message;
  }
  // Functions this build provides answer an address.
  EXPECT_NE(igor_model::send_message(message::kFunctionAddress,
                                     xop::index_of(xop::FunctionIndex::kGetErrorStack)),
            0);
  EXPECT_NE(igor_model::send_message(message::kFunctionAddress,
                                     xop::index_of(xop::FunctionIndex::kComputeImageProj)),
            0);
  EXPECT_NE(igor_model::send_message(message::kFunctionAddress,
                                     xop::index_of(xop::FunctionIndex::kStartAttrEvent)),
            0);
}

// The folder must be absent afterwards, so this also shows that loading alone does not create it.
TEST_F(ModuleTest, Message14TouchesNothing) {
  igor_model::load_module(&velmor_xop_main, 620);
  igor_model::reset_counts();
  EXPECT_EQ(igor_model::send_message(xop::message::kFunction, 1, 2), 0);
  EXPECT_EQ(igor_model::folder("root:tango"), nullptr);
}

TEST_F(ModuleTest, Message21ResetsTheCommonFolder) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(igor_model::send_message(xop::message::kMessage21), 0);
  EXPECT_EQ(igor_model::str_var("root:tango:common:reason"), "no error");
  // Spoils one value by hand, so the second message has to restore it and not merely create what
  // is missing.
  igor_model::set_str("root:tango:common:origin", "x");
  igor_model::send_message(xop::message::kMessage21);
  EXPECT_EQ(igor_model::str_var("root:tango:common:origin"), "no error");
}

// After cleanup the entry can still be called, but both singletons are gone. Even a request for a
// valid function address gets the error code, so the caller must not treat that number as an
// address.
TEST_F(ModuleTest, MessagesAfterCleanupAnswer10004) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(igor_model::send_message(xop::message::kCleanup), 0);
  EXPECT_EQ(RerurOzivurXop::instance(), nullptr);
  EXPECT_EQ(XDK_Utils::instance(), nullptr);
  EXPECT_EQ(igor_model::send_message(xop::message::kIdle), xop::kXopInternalError);
  EXPECT_EQ(igor_model::send_message(xop::message::kFunctionAddress,
                                     xop::index_of(xop::FunctionIndex::kGetErrorStack)),
            xop::kXopInternalError);
}

// load_module has already started the module, so this init is a repeated one and must succeed
// quietly.
TEST_F(ModuleTest, SecondInitCreatesNothing) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(RerurOzivurXop::instance()->init(), 0);
}

TEST_F(ModuleTest, ErrorStackFunctionKeepsTheStack) {
  igor_model::load_module(&velmor_xop_main, 620);
  // The answer to kFunctionAddress is an address in integer form; casting it back allows calling
  // the function just as Igor would.
  auto entry = reinterpret_cast<XopFunctionEntry>(igor_model::send_message(
      xop::message::kFunctionAddress, xop::index_of(xop::FunctionIndex::kGetErrorStack)));
  ASSERT_NE(entry, nullptr);
  XDK_Utils::instance()->set_error("r", "d", "o");
  EXPECT_EQ(entry(nullptr), xop::kIgorInternalError);
  EXPECT_EQ(XDK_Utils::instance()->error_stack().length(), 1u) << "a null block leaves the stack";
  // This function takes no parameters, so its block is just the result. 99 is a marker that the
  // call must overwrite with 0.
  double block[1] = {99};
  EXPECT_EQ(entry(block), 0);
  EXPECT_EQ(block[0], 0);
  // Called twice because reading must not consume the stack: the wave still holds one record of
  // four texts, in the order severity, reason, description, origin.
  EXPECT_EQ(entry(block), 0);
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:tango:common:error_stack")),
            (std::vector<std::string>{"ERROR", "r", "d", "o"}));
}

}  // namespace
