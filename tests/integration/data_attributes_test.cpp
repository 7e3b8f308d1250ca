// tango_read_attribute and tango_write_attribute against TangoTest and the
// fixture: every type and format read and written, the companions, and the
// values a device cannot deliver.
#include <gtest/gtest.h>
#include <tango.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "tests/integration/data_harness.h"

namespace data_it {
namespace {

// Drives the module's attribute read and write functions through run() and judges each result from
// two sides: the variables and waves left in the Igor model, and what a separate
// Tango::DeviceProxy gets from the same device. A write takes its value from an object put in the
// model beforehand; a read names a destination path and leaves quality and time in companions next
// to it. Refusals show as -1 and are told apart by the error stack, whose row 0 is the outermost
// record. The device names come from DataTest::SetUp, so both devices must be running.
class AttributesTest : public DataTest {};

TEST_F(AttributesTest, ReadsOfEveryTypeAndFormatMatchTheDevice) {
  const struct {
    const char* attribute;
    // TEXT_WAVE_TYPE is itself 0 in the XOP Toolkit, so the type alone cannot tell a string
    // variable from a text wave; the rank has to be looked at with it.
    int igor_type;  // -1: a numeric variable; 0 with rank 0: a string variable
    int rank;
  } cases[] = {
      {"double_scalar", -1, 0},
      {"float_scalar", -1, 0},
      {"long_scalar", -1, 0},
      {"short_scalar", -1, 0},
      {"ushort_scalar", -1, 0},
      {"ulong_scalar", -1, 0},
      {"uchar_scalar", -1, 0},
      {"boolean_scalar", -1, 0},
      {"string_scalar", 0, 0},
      {"boolean_spectrum_ro", NT_I8, 1},
      {"short_spectrum_ro", NT_I16, 1},
      {"long_spectrum_ro", NT_I32, 1},
      {"float_spectrum_ro", NT_FP32, 1},
      {"double_spectrum_ro", NT_FP64, 1},
      {"ushort_spectrum_ro", NT_I16 | NT_UNSIGNED, 1},
      {"ulong_spectrum_ro", NT_I32 | NT_UNSIGNED, 1},
      {"uchar_spectrum_ro", NT_I8 | NT_UNSIGNED, 1},
      {"string_spectrum_ro", TEXT_WAVE_TYPE, 1},
      {"boolean_image_ro", NT_I8, 2},
      {"short_image_ro", NT_I16, 2},
      {"float_image_ro", NT_FP32, 2},
      {"ushort_image_ro", NT_I16 | NT_UNSIGNED, 2},
      {"ulong_image_ro", NT_I32 | NT_UNSIGNED, 2},
      {"uchar_image_ro", NT_I8 | NT_UNSIGNED, 2},
      {"string_image_ro", TEXT_WAVE_TYPE, 2},
  };
  // A client that bypasses the module, so its decoding is compared with Tango's own. The module's
  // read and this one are two separate requests: the equalities below need the device's value to
  // hold still between them.
  Tango::DeviceProxy raw(tg().c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string dest = std::string("root:read:") + c.attribute;
    ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), c.attribute, dest}), 0) << reasons()[0];
    Tango::DeviceAttribute expected = raw.read_attribute(c.attribute);
    EXPECT_EQ(num(dest + "_qlt"), expected.get_quality());
    // Igor counts seconds from 1904 and the system clock from 1970. The 24107 days between them,
    // times 86400, give the 2082844800 added here.
    const double now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() +
                       2082844800.0;
    // The ten minutes of tolerance absorb the whole-second rounding, the time between the calls
    // and clocks that differ between hosts, yet still catch a missing epoch shift.
    EXPECT_NEAR(num(dest + "_ts"), now, 600);

    if (c.rank == 0 && c.igor_type == 0) {
      std::string s;
      expected >> s;
      EXPECT_EQ(igor_model::str_var(dest), s);
      continue;
    }
    if (c.rank == 0) {
      // read_part leaves out the set value that a writable scalar carries along. at(0) throws on
      // an empty answer, which fails the test instead of reading past the end.
      EXPECT_EQ(num(dest), read_part(expected).at(0));
      continue;
    }
    waveHndl w = igor_model::wave(dest);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WaveType(w), c.igor_type);
    const Tango::AttributeDimension d = expected.get_r_dimension();
    // A spectrum reports 0 for dim_y, so only dim_x is expected of its wave; an image must give x
    // as the first wave dimension and y as the second.
    const std::vector<CountInt> dims =
        c.rank == 1 ? std::vector<CountInt>{d.dim_x} : std::vector<CountInt>{d.dim_x, d.dim_y};
    EXPECT_EQ(igor_model::dims(w), dims);
    if (c.igor_type == TEXT_WAVE_TYPE) {
      std::vector<std::string> texts;
      expected.extract_read(texts);
      EXPECT_EQ(igor_model::texts(w), texts);
    } else {
      // Compared as flat lists in the device's order, where x runs fastest. A transposed image
      // would fail here even if its dimensions were right.
      EXPECT_EQ(igor_model::values(w), read_part(expected));
    }
  }
  // The state is its code.
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "State", "root:read:state"}), 0);
  // Both sides are numbers of the Tango::DevState enumeration: ON is 0 and RUNNING is 10, for
  // example.
  EXPECT_EQ(num("root:read:state"), static_cast<double>(raw.state()));
}

// What a scalar read of an open device asks of Igor: its three string
// parameters sized and disposed of, the error code reset, the destination
// folder looked up and the value, its quality and its time set.
TEST_F(AttributesTest, AScalarReadMakesTwelveCallsIntoIgor) {
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "double_scalar", "root:calls:x"}), 0);
  // The first read has already opened the device and made the folder and its variables. Counting
  // from here measures only the repeated read into a destination that exists.
  igor_model::reset_counts();
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "double_scalar", "root:calls:x"}), 0);
  // The harness asks the module for the function's address on every call:
  // that message exchange is not the read's.
  const int message = igor_model::call_count("GetXOPMessage") +
                      igor_model::call_count("GetXOPItem") + igor_model::call_count("SetXOPResult");
  // Lists the calls with a nonzero count, so that a failure shows which one was added or lost and
  // not just a different total.
  std::string calls;
  for (const auto& c : igor_model::call_counts()) {
    if (c.second) calls += c.first + " " + std::to_string(c.second) + "; ";
  }
  EXPECT_EQ(igor_model::call_count() - message, 12) << calls;
  // Four sets fit the error code, the value, the quality and the time. The zero below shows that
  // existing variables are overwritten without being fetched first.
  EXPECT_EQ(igor_model::call_count("SetDataFolderObject"), 4) << calls;
  EXPECT_EQ(igor_model::call_count("GetDataFolderObject"), 0) << calls;
}

TEST_F(AttributesTest, SpectraAndImagesWrittenAreReadBack) {
  // The values sit at the edges of their types or survive them exactly. 40000 and 65535 would turn
  // negative if taken as signed 16-bit, 1e300 would overflow a float, and the halves have exact
  // float forms, so plain equality is enough.
  const struct {
    const char* attribute;
    int igor_type;
    std::vector<CountInt> dims;
    std::vector<double> values;
  } cases[] = {
      {"double_spectrum", NT_FP64, {3}, {1.5, -2.5, 1e300}},
      {"boolean_spectrum", NT_I8, {4}, {1, 0, 0, 1}},
      {"long_spectrum", NT_I32, {2}, {-2147483648.0, 2147483647.0}},
      {"ushort_spectrum", NT_I16 | NT_UNSIGNED, {2}, {0, 65535}},
      {"uchar_spectrum", NT_I8 | NT_UNSIGNED, {3}, {0, 128, 255}},
      {"ushort_image", NT_I16 | NT_UNSIGNED, {3, 2}, {1, 2, 3, 40000, 50000, 65535}},
      {"float_image", NT_FP32, {2, 3}, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5}},
  };
  igor_model::make_folders("root:out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    // The same two paths serve each case, so the read has to change the type and size of the wave
    // left by the case before: root:back goes from 3 points of NT_FP64 to 4 of NT_I8.
    waveHndl w = igor_model::make_wave("root:out:w", c.igor_type, c.dims);
    igor_model::set_values(w, c.values);
    ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), c.attribute, "root:out:w"}), 0)
        << reasons()[0];
    ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), c.attribute, "root:back"}), 0)
        << reasons()[0];
    waveHndl back = igor_model::wave("root:back");
    EXPECT_EQ(WaveType(back), c.igor_type);
    EXPECT_EQ(igor_model::dims(back), c.dims);
    EXPECT_EQ(igor_model::values(back), c.values);
  }
  // A 3 x 2 text image keeps its layout both ways.
  waveHndl t = igor_model::make_wave("root:out:t", TEXT_WAVE_TYPE, {3, 2});
  // Each cell is named by its x then its y, with x running fastest: "10" is x = 1, y = 0. Unequal
  // dimensions make a swap of the axes visible in the shape as well as in the order.
  const std::vector<std::string> cells{"00", "10", "20", "01", "11", "21"};
  igor_model::set_texts(t, cells);
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), "string_image", "root:out:t"}), 0)
      << reasons()[0];
  Tango::DeviceAttribute raw = Tango::DeviceProxy(tg().c_str()).read_attribute("string_image");
  EXPECT_EQ(raw.get_r_dimension().dim_x, 3);
  EXPECT_EQ(raw.get_r_dimension().dim_y, 2);
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "string_image", "root:text"}), 0);
  EXPECT_EQ(igor_model::dims(igor_model::wave("root:text")), (std::vector<CountInt>{3, 2}));
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:text")), cells);
}

TEST_F(AttributesTest, ScalarsWrittenReachTheDevice) {
  // TangoTest's scalars read a value of their own; what was written is the
  // set value of the next read.
  Tango::DeviceProxy raw(tg().c_str());
  const struct {
    const char* attribute;
    double variable;
    // The value expected after conversion to the attribute's type. Fractions are cut towards zero
    // (-7.9 gives -7), NaN becomes 0, and what is out of range stops at the limit: 300 gives 255
    // for an unsigned char, not the 44 of a wrap-around.
    double set;
  } cases[] = {
      {"double_scalar", 3.5, 3.5},
      {"ulong_scalar", 4000000000.0, 4000000000.0},
      {"short_scalar", -7.9, -7},
      {"short_scalar", std::numeric_limits<double>::quiet_NaN(), 0},
      {"long_scalar", 1e12, 2147483647.0},
      {"uchar_scalar", 300, 255},
  };
  for (const auto& c : cases) {
    // The value is part of the trace because short_scalar appears twice.
    SCOPED_TRACE(std::string(c.attribute) + " " + std::to_string(c.variable));
    ASSERT_TRUE(igor_model::set_num("root:v", c.variable));
    ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), c.attribute, "root:v"}), 0)
        << reasons()[0];
    Tango::DeviceAttribute a = raw.read_attribute(c.attribute);
    std::vector<double> set;
    // extract_set needs a vector of the attribute's own C++ type. Only the types of the table are
    // handled: another one leaves the vector empty and fails the size check, so a new type in the
    // table needs its case here.
    switch (a.get_type()) {
      case Tango::DEV_DOUBLE:
        set = set_part<Tango::DevDouble>(a);
        break;
      case Tango::DEV_ULONG:
        set = set_part<Tango::DevULong>(a);
        break;
      case Tango::DEV_SHORT:
        set = set_part<Tango::DevShort>(a);
        break;
      case Tango::DEV_LONG:
        set = set_part<Tango::DevLong>(a);
        break;
      case Tango::DEV_UCHAR:
        set = set_part<Tango::DevUChar>(a);
        break;
    }
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0], c.set);
  }
  // A boolean from an unsigned 8-bit wave; a string given by its name.
  igor_model::set_values(igor_model::make_wave("root:flag", NT_I8 | NT_UNSIGNED, {1}), {1});
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), "boolean_scalar", "root:flag"}), 0);
  // No object has this path, so the last part of the name, hello, is sent as the text. The check
  // goes through the read value, which for this attribute follows what was written.
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), "string_scalar", "root:nowhere:hello"}), 0);
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "string_scalar", "root:s"}), 0);
  EXPECT_EQ(igor_model::str_var("root:s"), "hello");
}

TEST_F(AttributesTest, ReadWithWriteIsNotWritableAndReadsOneValue) {
  ASSERT_TRUE(igor_model::set_num("root:v", 1));
  EXPECT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), "double_scalar_rww", "root:v"}), -1);
  const std::vector<Row> rows = error_rows();
  // Exactly two records: the cause below and the function's own on top. The size is asserted first
  // because the rows are then indexed.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].reason, "API_AttrNotWritable");
  EXPECT_EQ(rows[1].desc, "attribute double_scalar_rww of " + tg() + " is not writable");
  EXPECT_EQ(rows[0].reason, "tango_write_attribute failed");
  EXPECT_EQ(rows[0].desc, "failed to write attribute double_scalar_rww on " + tg());

  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "double_scalar_rww", "root:rww"}), 0);
  Tango::DeviceAttribute raw = Tango::DeviceProxy(tg().c_str()).read_attribute("double_scalar_rww");
  // A read-with-write attribute answers with a set value next to the read one. The destination
  // must still be a single numeric variable, holding the read part.
  EXPECT_EQ(num("root:rww"), read_part(raw).at(0));
}

TEST_F(AttributesTest, ValuesTheDeviceCannotDeliver) {
  const std::string fx = fixture();
  const struct {
    const char* what;
    std::string dev;
    const char* attribute;
    // Reasons from the top, and the description of the codec's record.
    std::vector<std::string> reasons;
    // Belongs to the last reason listed, not to the bottom of the stack: with three reasons it is
    // compared with rows[2], with two, with rows[1]. Empty means that no description is checked.
    std::string codec_desc;
  } cases[] = {
      {"ATTR_INVALID without data",
       fx,
       "invalid_double",
       {"tango_read_attribute failed", "could not read attribute invalid_double on " + fx,
        "invalid data"},
       "failed to extract attribute value from device answer [invalid data]"},
      {"an empty spectrum",
       fx,
       "empty_spectrum",
       {"tango_read_attribute failed", "could not read attribute empty_spectrum on " + fx,
        "invalid data"},
       "received a valid but empty attribute value from device [no data]"},
      {"a spectrum of states",
       fx,
       "state_spectrum",
       {"tango_read_attribute failed", "could not read attribute state_spectrum on " + fx,
        "unsupported TANGO data type"},
       "unsupported TANGO data type for spectrum attribute"},
      {"a failing attribute: its errors come with the value",
       fx,
       "read_fails",
       {"tango_read_attribute failed", "could not read attribute read_fails on " + fx},
       ""},
      {"a name differing in case",
       tg(),
       "Double_scalar",
       {"tango_read_attribute failed", "API_AttrNotFound"},
       "Double_scalar is not a valid " + tg() + " attribute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, so that one made by an earlier case cannot be mistaken
    // for a trace of this one.
    const std::string folder = std::string("root:") + c.attribute;
    EXPECT_EQ(run(FunctionIndex::kReadAttribute, {c.dev, c.attribute, folder + ":x"}), -1);
    const std::vector<Row> rows = error_rows();
    std::vector<std::string> top = reasons();
    // Cuts the stack to the listed length, leaving deeper records free. A stack that is too short
    // stays short and fails the comparison.
    top.resize(std::min(top.size(), c.reasons.size()));
    EXPECT_EQ(top, c.reasons);
    if (!c.codec_desc.empty() && rows.size() >= c.reasons.size()) {
      EXPECT_EQ(rows[c.reasons.size() - 1].desc, c.codec_desc);
    }
    // Refused before any Igor object is touched, except for a type the
    // codec does not carry, found out once the folder is had.
    if (c.codec_desc != "unsupported TANGO data type for spectrum attribute") {
      EXPECT_EQ(igor_model::folder(folder), nullptr);
    }
  }
  // The failing attribute's own record is at the bottom.
  EXPECT_EQ(run(FunctionIndex::kReadAttribute, {fx, "read_fails", "root:x"}), -1);
  // The read was repeated because the loop ended on another attribute's failure. Any row may
  // match, so the number of records Tango adds around the fixture's does not matter.
  bool found = false;
  for (const Row& r : error_rows()) found = found || r.reason == "FIXTURE_ReadFailed";
  EXPECT_TRUE(found);
}

TEST_F(AttributesTest, WritesRefusedBeforeTheDeviceIsCalled) {
  // Each wave misses what its attribute takes: root:s16 is signed and has one dimension,
  // root:flags is unsigned where a boolean spectrum takes NT_I8, and root:none has no point to
  // give a scalar.
  igor_model::set_values(igor_model::make_wave("root:s16", NT_I16, {2}), {1, 2});
  igor_model::set_values(igor_model::make_wave("root:flags", NT_I8 | NT_UNSIGNED, {2}), {1, 0});
  igor_model::make_wave("root:none", NT_FP64, {0});
  const struct {
    const char* attribute;
    const char* argin;
    const char* codec_desc;
  } cases[] = {
      {"ushort_spectrum", "root:s16",
       "wave <root:s16> either does not exists or has incompatible type/dimensions"},
      {"boolean_spectrum", "root:flags",
       "wave <root:flags> either does not exists or has incompatible type/dimensions"},
      {"ushort_image", "root:s16",
       "wave <root:s16> either does not exists or has incompatible type/dimensions"},
      {"double_scalar", "root:none",
       "wave <root:none> either does not exists or has incompatible type/dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), c.attribute, c.argin}), -1);
    const std::vector<Row> rows = error_rows();
    // Three records and no more: the function's, the attribute's and the codec's. An error from
    // the server would have added its own.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].reason, "tango_write_attribute failed");
    EXPECT_EQ(rows[1].reason,
              "could not write attribute " + std::string(c.attribute) + " on device " + tg());
    EXPECT_EQ(rows[2].reason, "invalid argin specified");
    EXPECT_EQ(rows[2].desc, c.codec_desc);
  }
  // A state spectrum is refused for writing too.
  EXPECT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "state_spectrum", "root:s16"}), -1);
  // root:s16 would not suit a state spectrum either, but the second record names the access, not
  // the wave: whether the attribute can be written is settled before its value is built.
  EXPECT_EQ(reasons().at(1), "API_AttrNotWritable");
}

TEST_F(AttributesTest, WriteOnlyAttributeIsWrittenAndItsReadGoesToTheDevice) {
  ASSERT_TRUE(igor_model::set_num("root:v", 6.25));
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "write_only_double", "root:v"}), 0)
      << reasons()[0];
  // The written value is fetched through a second attribute of the fixture. 6.25 has an exact
  // binary form, so it must come back unchanged.
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "write_only_readback", "root:r"}), 0);
  EXPECT_EQ(num("root:r"), 6.25);
}

}  // namespace
}  // namespace data_it
