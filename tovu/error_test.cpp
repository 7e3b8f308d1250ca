#include "tovu/error.h"

#include <gtest/gtest.h>

namespace tovu {
namespace {

void expect_fields(const Error& e, const char* reason, const char* desc, const char* origin,
                   int32_t code, int32_t severity) {
  EXPECT_EQ(e.reason, reason);
  EXPECT_EQ(e.desc, desc);
  EXPECT_EQ(e.origin, origin);
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.severity, severity);
}

TEST(ErrorTest, Defaults) {
  expect_fields(Error(), "unknown", "unknown error", "unknown", -1, 1);
}

TEST(ErrorTest, ConstructionFromCStringsAndStrings) {
  expect_fields(Error("R", "D", "C::op"), "R", "D", "C::op", -1, 1);
  expect_fields(Error("R", "D", "C::op", 7, 3), "R", "D", "C::op", 7, 3);
  expect_fields(Error(std::string("R"), std::string("D"), std::string("C::op"), 2, 0), "R", "D",
                "C::op", 2, 0);
  // A missing C string keeps that field's default.
  expect_fields(Error(nullptr, "D", nullptr), "unknown", "D", "unknown", -1, 1);
}

TEST(ErrorTest, CopyAndAssignmentTakeAllFiveFields) {
  const Error source("R", "D", "C::op", 5, 2);
  Error copy(source);
  expect_fields(copy, "R", "D", "C::op", 5, 2);

  Error target("x", "y", "z", 0, 0);
  target = source;
  expect_fields(target, "R", "D", "C::op", 5, 2);

  Error& self = target;
  target = self;
  expect_fields(target, "R", "D", "C::op", 5, 2);
}

}  // namespace
}  // namespace tovu
