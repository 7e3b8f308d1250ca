// tango_read_attributes and tango_write_attributes against TangoTest and the
// fixture: the three forms of the attribute list, its syntax, and the
// failures that stop a list before or after the one request.
#include <gtest/gtest.h>
#include <tango.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/integration/data_harness.h"

namespace data_it {
namespace {

class ListsTest : public DataTest {
 protected:
  // The top of the stack below the entry point's record: the operation's.
  static Row operation_record() {
    const std::vector<Row> rows = error_rows();
    return rows.size() >= 2 ? rows[1] : Row();
  }
};

TEST_F(ListsTest, ListTextSyntax) {
  const std::string dev = tg();
  const struct {
    const char* what;
    std::string list;
    double result;
    std::vector<std::string> written;  // objects that must exist afterwards
    std::string reason;                // the operation's record on failure
    std::string desc;
  } cases[] = {
      {"two entries",
       "double_scalar#ds;long_spectrum_ro#root:data:ls",
       0,
       {"root:ds", "root:data:ls", "root:data:ls_qlt"},
       "",
       ""},
      {"a trailing ';'", "short_scalar#s1;ushort_scalar#s2;", 0, {"root:s1", "root:s2"}, "", ""},
      {"a single '#'", "uchar_scalar#u", 0, {"root:u"}, "", ""},
      {"no '#'",
       "double_scalar",
       -1,
       {},
       "invalid argument specified",
       "syntax error in <attr:val> list"},
      {"a second '#' in the object part",
       "double_scalar#x#y",
       -1,
       {},
       "API_InvalidArgument",
       "Error while trying to process the attribute list 'double_scalar#x#y'"},
      {"a blank after ';'",
       "double_scalar#a; short_scalar#b",
       -1,
       {},
       "API_AttrNotFound",
       " short_scalar is not a valid " + dev + " attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(FunctionIndex::kReadAttributes, {dev, c.list}), c.result);
    for (const std::string& path : c.written) {
      EXPECT_TRUE(igor_model::num_var(path) || igor_model::wave(path)) << path;
    }
    if (c.result != 0) {
      const Row op = operation_record();
      EXPECT_EQ(op.reason, c.reason);
      EXPECT_EQ(op.desc, c.desc);
      EXPECT_EQ(op.origin, "Velmor::read_attributes");
      EXPECT_EQ(error_rows()[0].reason, "tango_read_attributes failed");
      EXPECT_EQ(error_rows()[0].desc, "failed to read " + dev + " attributes");
    }
  }
  // The same syntax error when writing.
  EXPECT_EQ(run(FunctionIndex::kWriteAttributes, {dev, "double_scalar#x#y"}), -1);
  EXPECT_EQ(operation_record().reason, "API_InvalidArgument");
  EXPECT_EQ(error_rows()[0].reason, "tango_writes_attributes failed");
}

TEST_F(ListsTest, ListFormsAndTheirPrecedence) {
  const std::string dev = tg();
  ASSERT_TRUE(igor_model::set_str("root:mylist", "double_scalar#from_string"));
  ASSERT_EQ(run(FunctionIndex::kReadAttributes, {dev, "mylist"}), 0) << reasons()[0];
  EXPECT_TRUE(igor_model::num_var("root:from_string"));

  // A one-dimensional text wave of another name is no list: the string
  // variable is still used.
  waveHndl one_d = igor_model::make_wave("root:other", TEXT_WAVE_TYPE, {2});
  igor_model::set_texts(one_d, {"long_scalar", "from_1d"});
  ASSERT_TRUE(igor_model::set_str("root:other_list", "long_scalar#from_string_2"));
  ASSERT_EQ(run(FunctionIndex::kReadAttributes, {dev, "other_list"}), 0);
  EXPECT_TRUE(igor_model::num_var("root:from_string_2"));
  EXPECT_FALSE(igor_model::num_var("root:from_1d"));

  // A two-dimensional text wave is looked at first (a folder cannot hold a
  // wave and a string variable of one name), and names match without regard
  // to case.
  ASSERT_TRUE(igor_model::kill_object("root:mylist"));
  waveHndl table = igor_model::make_wave("root:mylist", TEXT_WAVE_TYPE, {2, 3});
  igor_model::set_texts(
      table, {"short_scalar", "ulong_scalar", "w_short", "root:t:w_ulong", "ignored", "ignored"});
  ASSERT_EQ(run(FunctionIndex::kReadAttributes, {dev, "MyList"}), 0) << reasons()[0];
  EXPECT_TRUE(igor_model::num_var("root:w_short"));
  EXPECT_TRUE(igor_model::num_var("root:t:w_ulong"));

  // A table naming an unknown attribute fails on that row.
  igor_model::set_texts(table, {"short_scalar", "nope", "a", "b", "", ""});
  EXPECT_EQ(run(FunctionIndex::kReadAttributes, {dev, "mylist"}), -1);
  EXPECT_EQ(operation_record().reason, "API_AttrNotFound");
  EXPECT_EQ(operation_record().desc, "nope is not a valid " + dev + " attribute");
}

TEST_F(ListsTest, OneWriteRequestForTheWholeList) {
  const std::string dev = tg();
  ASSERT_TRUE(igor_model::set_num("root:a", 2.5));
  ASSERT_TRUE(igor_model::set_num("root:b", -3));
  igor_model::set_values(igor_model::make_wave("root:c", NT_FP64, {3}), {7, 8, 9});
  ASSERT_EQ(run(FunctionIndex::kWriteAttributes,
                {dev, "double_scalar#root:a;long_scalar#root:b;double_spectrum#root:c"}),
            0)
      << reasons()[0];
  Tango::DeviceProxy raw(dev.c_str());
  Tango::DeviceAttribute d = raw.read_attribute("double_scalar");
  Tango::DeviceAttribute l = raw.read_attribute("long_scalar");
  Tango::DeviceAttribute s = raw.read_attribute("double_spectrum");
  EXPECT_EQ(set_part<Tango::DevDouble>(d), (std::vector<double>{2.5}));
  EXPECT_EQ(set_part<Tango::DevLong>(l), (std::vector<double>{-3}));
  EXPECT_EQ(read_part(s), (std::vector<double>{7, 8, 9}));

  // The whole list is checked and encoded before the request: a read-only
  // attribute, or a value that cannot be taken from Igor, sends nothing.
  ASSERT_TRUE(igor_model::set_num("root:a", 99));
  EXPECT_EQ(
      run(FunctionIndex::kWriteAttributes, {dev, "double_scalar#root:a;short_scalar_ro#root:b"}),
      -1);
  EXPECT_EQ(operation_record().reason, "API_AttrNotWritable");
  EXPECT_EQ(operation_record().desc, "attribute short_scalar_ro of " + dev + " is not writable");
  EXPECT_EQ(run(FunctionIndex::kWriteAttributes,
                {dev, "double_scalar#root:a;double_spectrum#root:missing"}),
            -1);
  EXPECT_EQ(operation_record().reason, "could not write attribute double_spectrum on " + dev);
  EXPECT_EQ(operation_record().desc, "failed to extract data from argin");
  d = raw.read_attribute("double_scalar");
  EXPECT_EQ(set_part<Tango::DevDouble>(d), (std::vector<double>{2.5}));
}

TEST_F(ListsTest, FailingAttributeStopsTheListAfterTheEarlierEntries) {
  // The one request succeeds; the failing attribute's errors come with its
  // value, and the entries before it are already in Igor.
  const std::string fx = fixture();
  EXPECT_EQ(run(FunctionIndex::kReadAttributes,
                {fx, "with_units#root:m:u;read_fails#root:m:f;counter#root:m:c"}),
            -1);
  EXPECT_EQ(num("root:m:u"), 12.5);
  EXPECT_FALSE(igor_model::num_var("root:m:f"));
  EXPECT_FALSE(igor_model::num_var("root:m:c"));
  const std::vector<Row> rows = error_rows();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].reason, "tango_read_attributes failed");
  EXPECT_EQ(rows[1].reason, "could not read attributes on " + fx);
  EXPECT_EQ(rows[1].desc, "failed to extract values from device answer");
  bool found = false;
  for (const Row& r : rows) found = found || r.reason == "FIXTURE_ReadFailed";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace data_it
