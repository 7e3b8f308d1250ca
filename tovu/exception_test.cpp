#include "tovu/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovu {
namespace {

std::vector<std::string> reasons(const Exception& e) {
  std::vector<std::string> out;
  for (const Error& error : e.errors()) out.push_back(error.reason);
  return out;
}

std::string dump_of(const Exception& e) {
  ::testing::internal::CaptureStdout();
  e.dump();
  return ::testing::internal::GetCapturedStdout();
}

TEST(ExceptionTest, DefaultHasNoRecordAndDumpsHeaderThenFooter) {
  const Exception e;
  EXPECT_TRUE(e.errors().empty());
  EXPECT_EQ(dump_of(e),
            "-- tovu::Exception ---------------------------\n"
            "----------------------------------------------\n");
}

TEST(ExceptionTest, DumpListsEveryRecordWithItsIndex) {
  Exception e("TIMEOUT_EXPIRED", "timeout expired", "Task::go");
  e.add_error("SOFTWARE_ERROR", "stop failed", "Task::exit", 42, 1);
  EXPECT_EQ(dump_of(e),
            "-- tovu::Exception ---------------------------\n"
            "\tErr[0]:reason...TIMEOUT_EXPIRED\n"
            "\tErr[0]:desc.....timeout expired\n"
            "\tErr[0]:origin...Task::go\n"
            "\tErr[0]:code.....-1\n"
            "\tErr[1]:reason...SOFTWARE_ERROR\n"
            "\tErr[1]:desc.....stop failed\n"
            "\tErr[1]:origin...Task::exit\n"
            "\tErr[1]:code.....42\n"
            "----------------------------------------------\n");
}

TEST(ExceptionTest, ConstructionGivesOneRecord) {
  const Exception from_c("R", "D", "C::op");
  const Exception from_strings(std::string("R"), std::string("D"), std::string("C::op"), 3, 2);
  ASSERT_EQ(from_c.errors().size(), 1u);
  ASSERT_EQ(from_strings.errors().size(), 1u);
  EXPECT_EQ(from_c.errors()[0].code, -1);
  EXPECT_EQ(from_c.errors()[0].severity, 1);
  EXPECT_EQ(from_strings.errors()[0].origin, "C::op");
  EXPECT_EQ(from_strings.errors()[0].code, 3);
  EXPECT_EQ(from_strings.errors()[0].severity, 2);
}

TEST(ExceptionTest, SelfAssignmentKeepsTheListAndAssignmentReplacesIt) {
  Exception e("A", "a", "X::a");
  e.add_error("B", "b", "X::b");
  Exception& self = e;
  e = self;
  EXPECT_EQ(reasons(e), (std::vector<std::string>{"A", "B"}));

  Exception target("P", "p", "Y::p");
  target.add_error("Q", "q", "Y::q");
  target.add_error("R", "r", "Y::r");
  target = e;
  EXPECT_EQ(reasons(target), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(reasons(e), (std::vector<std::string>{"A", "B"}));

  target = Exception();
  EXPECT_TRUE(target.errors().empty());
}

TEST(ExceptionTest, CopiesAreIndependent) {
  Exception original("A", "a", "X::a");
  Exception copy(original);
  copy.add_error("B", "b", "X::b");
  EXPECT_EQ(reasons(original), (std::vector<std::string>{"A"}));
  EXPECT_EQ(reasons(copy), (std::vector<std::string>{"A", "B"}));
}

// The framework's propagation rule: catch by reference, append own context,
// throw a copy.
TEST(ExceptionTest, AddedContextGoesLastAndEarlierRecordsKeepTheirIndices) {
  auto inner = [] { throw Exception("INNER", "inner failed", "Inner::op"); };
  auto middle = [&] {
    try {
      inner();
    } catch (Exception& e) {
      e.add_error(std::string("MIDDLE"), std::string("middle failed"), std::string("Middle::op"));
      throw e;
    }
  };
  try {
    try {
      middle();
    } catch (Exception& e) {
      e.add_error(Error("OUTER", "outer failed", "Outer::op", -1, 1));
      throw e;
    }
  } catch (const Exception& e) {
    EXPECT_EQ(reasons(e), (std::vector<std::string>{"INNER", "MIDDLE", "OUTER"}));
    EXPECT_EQ(e.errors()[0].origin, "Inner::op");
    EXPECT_EQ(e.errors()[1].origin, "Middle::op");
    EXPECT_EQ(e.errors()[2].desc, "outer failed");
    return;
  }
  FAIL() << "nothing was thrown";
}

}  // namespace
}  // namespace tovu
