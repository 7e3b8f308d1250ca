/*
 * Checks the module against the Igor model with message numbers and function indexes written as
 * literals, so that a changed constant in the program shows up as a failure here. Each module test
 * loads through velmor_xop_main and relies on the fixture to unload the global instance. The last
 * part tests IdlePacer alone, on a fake clock kept in file-level variables that the test sets back
 * to zero itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/igor_model.h"
#include "xfunc/idle_pacer.h"
#include "xfunc/rerur_ozivur_xop.h"
#include "xop/xdk_utils.h"
#include "xop/xop_main.h"
#include "xop/xop_resources.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { igor_model::reset(); }
  void TearDown() override {
    // 12 is the cleanup message. It is sent only if an instance remains, as one test performs the
    // cleanup itself.
    if (RerurOzivurXop::instance()) igor_model::send_message(12);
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

TEST_F(ModuleTest, OlderHostIsRefusedWith163) {
  EXPECT_EQ(igor_model::load_module(&velmor_xop_main, 619), 0);
  // The literal pins the code that Igor receives, whatever the constant in the program is called.
  EXPECT_EQ(igor_model::start_result(), 163);
}

TEST_F(ModuleTest, MessageTable) {
  igor_model::load_module(&velmor_xop_main, 620);
  struct Case {
    int message;
    XOPIORecParam item0;
    bool null_result;
  };
  // Message 15 asks for a function address, and an index without a function must give 0, never a
  // stray pointer. The other messages give 0 as their plain result.
  for (const Case& c : {Case{2, 0, true}, Case{4, 0, true}, Case{5, 0, true}, Case{14, 7, true},
                        Case{21, 0, true}, Case{99, 0, true}, Case{15, 22, true},
                        Case{15, -1, true}, Case{15, 1000, true}}) {
    EXPECT_EQ(igor_model::send_message(c.message, c.item0, 0), 0) << "message " << c.message;
    // Separates an explicit answer of 0 from no answer at all.
    EXPECT_TRUE(igor_model::result_set()) << "message " << c.message;
  }
  // Functions this build provides answer an address.
  EXPECT_NE(igor_model::send_message(15, 14), 0) << "tango_get_error_stack";
  EXPECT_NE(igor_model::send_message(15, 20), 0) << "tango_compute_image_proj";
  EXPECT_NE(igor_model::send_message(15, 21), 0) << "tango_start_attr_event";
}

TEST_F(ModuleTest, Message14TouchesNothing) {
  igor_model::load_module(&velmor_xop_main, 620);
  igor_model::reset_counts();
  EXPECT_EQ(igor_model::send_message(14, 1, 2), 0);
  // Neither loading the module nor message 14 may create the folder.
  EXPECT_EQ(igor_model::folder("root:tango"), nullptr);
}

TEST_F(ModuleTest, Message21ResetsTheCommonFolder) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(igor_model::send_message(21), 0);
  EXPECT_EQ(igor_model::str_var("root:tango:common:reason"), "no error");
  // Overwritten so that the next message 21 has something to restore.
  igor_model::set_str("root:tango:common:origin", "x");
  igor_model::send_message(21);
  EXPECT_EQ(igor_model::str_var("root:tango:common:origin"), "no error");
}

TEST_F(ModuleTest, MessagesAfterCleanupAnswer10004) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(igor_model::send_message(12), 0);
  EXPECT_EQ(RerurOzivurXop::instance(), nullptr);
  EXPECT_EQ(XDK_Utils::instance(), nullptr);
  // The entry outlives the module object, so late messages must get an error code instead of
  // reaching deleted memory.
  EXPECT_EQ(igor_model::send_message(2), xop::kXopInternalError);
  EXPECT_EQ(igor_model::send_message(15, 14), xop::kXopInternalError);
}

TEST_F(ModuleTest, SecondInitCreatesNothing) {
  igor_model::load_module(&velmor_xop_main, 620);
  EXPECT_EQ(RerurOzivurXop::instance()->init(), 0);
}

TEST_F(ModuleTest, ErrorStackFunctionKeepsTheStack) {
  igor_model::load_module(&velmor_xop_main, 620);
  auto entry = reinterpret_cast<XopFunctionEntry>(igor_model::send_message(15, 14));
  ASSERT_NE(entry, nullptr);
  XDK_Utils::instance()->set_error("r", "d", "o");
  EXPECT_EQ(entry(nullptr), xop::kIgorInternalError);
  EXPECT_EQ(XDK_Utils::instance()->error_stack().length(), 1u) << "a null block leaves the stack";
  // A block with no parameters holds the result alone; the 99 must be replaced by 0.
  double block[1] = {99};
  EXPECT_EQ(entry(block), 0);
  EXPECT_EQ(block[0], 0);
  // A second read must give the same single record, neither emptied nor doubled.
  EXPECT_EQ(entry(block), 0);
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:tango:common:error_stack")),
            (std::vector<std::string>{"ERROR", "r", "d", "o"}));
}

// ---- Idle pacing, on a clock the test moves ----

std::int64_t fake_ticks = 0;
// Counts the calls of fake_frequency, so the test can tell a cached frequency from one asked for
// at every idle.
int frequency_reads = 0;
std::int64_t fake_now() { return fake_ticks; }
std::int64_t fake_frequency() {
  ++frequency_reads;
  return 1000;  // ticks are milliseconds
}

// All steps go through one pacer, so each outcome depends on those before it and the order of the
// rows matters.
TEST(IdlePacer, HandsOverAtMostEvery50Ms) {
  fake_ticks = 0;
  frequency_reads = 0;
  IdlePacer pacer({&fake_now, &fake_frequency});
  struct Step {
    std::int64_t at;
    bool monitored;
    bool due;
  };
  // The wait runs from the last handover, not on a fixed grid: after 120 the next one is due at
  // 170, and 169 is one tick short. The idle at 100 comes 50 ms after the handover at 50 but
  // nothing is monitored, so it is not due. It does not restart the wait either, otherwise 120
  // would have been refused.
  const Step steps[] = {
      {0, false, false},  {49, true, false}, {50, true, true},  {60, true, false},
      {99, true, false},  {100, false, false}, {120, true, true}, {169, true, false},
      {170, true, true},
  };
  for (const Step& s : steps) {
    // The clock has to be moved before due() is called, since the pacer reads it there.
    fake_ticks = s.at;
    EXPECT_EQ(pacer.due(s.monitored), s.due) << "at " << s.at;
  }
  EXPECT_EQ(frequency_reads, 1) << "the frequency is read once, at the first idle";
}

}  // namespace
