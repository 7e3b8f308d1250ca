#include "tools/velmor-host/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmor_host {
namespace {

TEST(FormatNumber, ShortestFormThatReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {4000000000, "4000000000"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0, "0"},
      {-1, "-1"},
      {1e300, "1e+300"},
      {1e-7, "1e-07"},
      {0.00001, "0.00001"},
      {9007199254740993.0, "9007199254740992"},
      {1e16, "1e+16"},
      {1.0 / 3, "0.3333333333333333"},
      {std::nan(""), "NaN"},
      {inf, "Inf"},
      {-inf, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.value), c.text) << c.text;
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtod(format_number(c.value).c_str(), nullptr), c.value) << c.text;
    }
  }
}

TEST(FormatNumber, Complex) { EXPECT_EQ(format_complex({1, -2.5}), "(1, -2.5)"); }

TEST(QuoteText, EscapesWhatLiteralsEscape) {
  const struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"c:\\d", "\"c:\\\\d\""},
      {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_text(c.text), c.quoted);
}

}  // namespace
}  // namespace velmor_host
