/*
 * Holds the Windows resource script and the compiled-in tables to the same content, and pins the
 * parameter block layout to fixed byte offsets. The script is read as text: read_script loads it,
 * resource_block cuts out one block as a flat item list, and the tests walk that list beside the
 * tables. The layout and index tests use the tables alone. Each test reads the script afresh, so
 * they share no state and run in any order.
 */
#include "xop/xop_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One resource block of the script: its items in order, each either a
// string (its text up to the "\0") or a number.
struct Item {
  // Says which of the two values below counts; the other stays empty or 0.
  bool is_string;
  std::string text;
  long number;
};

// Returns an empty list when the header is absent, which the callers' size checks turn into a
// failure. The block ends at the first END after BEGIN, so no text inside may contain those
// capitals.
std::vector<Item> resource_block(const std::string& script, const std::string& type) {
  const std::string header = "1100 " + type;
  std::string::size_type at = script.find(header);
  if (at == std::string::npos) return {};
  at = script.find("BEGIN", at);
  const std::string::size_type end = script.find("END", at);
  std::string body = script.substr(at + 5, end - at - 5);
  std::vector<Item> items;
  std::string::size_type i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"') {
      const std::string::size_type close = body.find('"', i + 1);
      std::string text = body.substr(i + 1, close - i - 1);
      EXPECT_GE(text.size(), 2u);
      // The script is not compiled here, so the terminator is still two characters, a backslash
      // and a 0. Dropping both leaves an empty text for a bare terminator, the entry that ends a
      // list.
      EXPECT_EQ(text.substr(text.size() - 2), "\\0") << "string not zero-terminated: " << text;
      items.push_back({true, text.substr(0, text.size() - 2), 0});
      i = close + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t used = 0;
      // Base 0 accepts decimal and 0x forms alike, so 0x2000 arrives as 8192; used tells how many
      // characters to skip.
      const long v = std::stol(body.substr(i), &used, 0);
      items.push_back({false, "", v});
      i += used;
    } else {
      ++i;
    }
  }
  return items;
}

// A script that cannot be opened yields an empty string, and so no blocks.
std::string read_script() {
  std::ifstream in(VELMOR_RESOURCE_SCRIPT);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(XopResources, XopiDeclaresProtocolFour) {
  const auto items = resource_block(read_script(), "XOPI");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].number, xop::kXopProtocolVersion);
  for (int i = 1; i < 5; ++i) EXPECT_EQ(items[i].number, 0);
}

// One cursor runs through the whole block. A function with three parameters takes seven items:
// name, category, result type, three kinds and the closing 0.
TEST(XopResources, XopfScriptMatchesFunctionTable) {
  const auto items = resource_block(read_script(), "XOPF");
  const auto& table = xop::xopf_table();
  ASSERT_EQ(static_cast<int>(table.size()), xop::kFunctionCount);
  std::size_t i = 0;
  for (const auto& f : table) {
    ASSERT_LT(i, items.size());
    ASSERT_TRUE(items[i].is_string);
    EXPECT_EQ(items[i].text, f.name);
    ++i;
    // Covers the two reads that follow, category and result type.
    ASSERT_LT(i + 1, items.size());
    EXPECT_EQ(items[i++].number, xop::kFunctionCategory) << f.name;
    EXPECT_EQ(items[i++].number, f.return_type) << f.name;
    for (int p : f.params) {
      ASSERT_LT(i, items.size());
      EXPECT_FALSE(items[i].is_string) << f.name;
      EXPECT_EQ(items[i++].number, p) << f.name;
    }
    ASSERT_LT(i, items.size());
    EXPECT_EQ(items[i++].number, 0) << "parameter list of " << f.name << " not ended by 0";
  }
  // Exactly one item may remain, so a function present only in the script fails here.
  ASSERT_EQ(i + 1, items.size());
  EXPECT_TRUE(items[i].is_string);
  EXPECT_EQ(items[i].text, "") << "table not ended by an empty name";
}

TEST(XopResources, StrScriptMatchesErrorTexts) {
  const auto items = resource_block(read_script(), "STR#");
  const auto& texts = xop::str_table();
  // The extra item is the empty text that closes the list.
  ASSERT_EQ(items.size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(items[i].text, texts[i]);
  EXPECT_EQ(items.back().text, "");
  EXPECT_STREQ(xop::module_error_text(10001), "Igor Pro internal error.");
  EXPECT_STREQ(xop::module_error_text(10009),
               "this operation requires waves with the same numerical type.");
  // The codes just outside 10001..10009 have no text.
  EXPECT_EQ(xop::module_error_text(10000), nullptr);
  EXPECT_EQ(xop::module_error_text(10010), nullptr);
}

// With Igor's 4-byte handles the parameter blocks have the documented layout.
TEST(XopResources, BlockLayoutWithFourByteHandles) {
  struct Row {
    // A plain number, so a function inserted ahead of a listed one shifts its row here.
    int index;
    std::vector<std::size_t> offsets;  // Igor order
    std::size_t result;
  };
  // Row 13 has two handles, then a double: the double sits at 0, the second handle at 8, the first
  // at 12 and the result at 16. Row 14 has no parameters, so its result starts at 0.
  const std::vector<Row> rows = {
      {0, {0}, 4},           {1, {0}, 4},          {2, {12, 8, 4, 0}, 16}, {3, {8, 4, 0}, 12},
      {4, {4, 0}, 8},        {5, {8, 4, 0}, 12},   {6, {4, 0}, 8},         {7, {0}, 4},
      {8, {0}, 4},           {9, {8, 0}, 12},      {10, {0}, 4},           {11, {4, 0}, 8},
      {12, {4, 0}, 8},       {13, {12, 8, 0}, 16}, {14, {}, 0},            {15, {16, 12, 8, 0}, 20},
      {16, {12, 8, 0}, 16},  {17, {12, 8, 0}, 16}, {18, {12, 8, 0}, 16},   {19, {20, 16, 8, 0}, 24},
      {20, {44, 40, 32, 24, 16, 8, 0}, 48}, {21, {12, 8, 4, 0}, 16},
  };
  for (const Row& row : rows) {
    // The handle size is passed explicitly because the default follows the pointer size of the
    // build.
    const auto layout = xop::block_layout(xop::xopf_table()[row.index], 4);
    EXPECT_EQ(layout.param_offsets, row.offsets) << "index " << row.index;
    EXPECT_EQ(layout.result_offset, row.result) << "index " << row.index;
  }
  // The string result of tango_get_dev_status is a handle.
  EXPECT_EQ(xop::block_layout(xop::xop_function(xop::FunctionIndex::kGetDevStatus), 4).size, 8u);
}

// FunctionIndex counts the table's rows and names them; the rows with a
// shape of their own are where their names say.
TEST(XopResources, FunctionIndexNamesTheTableRows) {
  using xop::FunctionIndex;
  // Catches an entry added to only one of enum and table. Equal sizes cannot reveal swapped rows,
  // hence the names below.
  ASSERT_EQ(xop::xopf_table().size(), static_cast<std::size_t>(xop::kFunctionCount));
  const struct {
    FunctionIndex f;
    const char* name;
  } rows[] = {
      {FunctionIndex::kOpenDevice, "tango_open_device"},
      {FunctionIndex::kGetDevStatus, "tango_get_dev_status"},
      {FunctionIndex::kGetErrorStack, "tango_get_error_stack"},
      {FunctionIndex::kSetAttrMonitorPeriod, "tango_set_attr_monitor_period"},
      {FunctionIndex::kComputeImageProj, "tango_compute_image_proj"},
      {FunctionIndex::kSetAttrMonitorDepth, "tango_set_attr_monitor_depth"},
  };
  for (const auto& r : rows) EXPECT_STREQ(xop::xop_function(r.f).name, r.name);
}

}  // namespace
