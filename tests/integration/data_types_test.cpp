// TANGO 9's types against TangoTest and the fixture: 64-bit integers on a
// host with 64-bit waves (Igor 7 and later) and their refusal on Igor 6,
// enumerations with their labels, encoded data, and the monitoring of them.
#include <gtest/gtest.h>
#include <tango.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/integration/data_harness.h"

namespace data_it {
namespace {

// Values travel through the module's external functions to a device and back, and the results are
// compared with what a direct Tango proxy or the Igor model holds. The fixture class picks the
// host version the module starts under, and KindsAccess lends both versions one check of the list
// functions. Inputs are put into Igor objects first, run() or call() names them by path, and the
// outputs are looked up by path afterwards. 64-bit data enters and leaves waves as raw bytes,
// because the number helpers work in doubles, which would hide a lost low bit. Refusals are judged
// by the records left on the error stack.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
// 9007199254740993, the first positive integer a double cannot hold: a detour through double turns
// it into 9007199254740992. Finding it unchanged shows that the value stayed an integer on its
// whole way.
constexpr std::int64_t kTwo53Plus1 = (std::int64_t{1} << 53) + 1;
const std::string kFixturePath = "root:tango:devices:test:fixture:1";

// The record of the codec's refusal, the first one made: below the records
// the operation and the function push on top of it.
Row codec_record(const std::vector<Row>& rows) { return rows.empty() ? Row() : rows.back(); }

// The kind column of the list functions' waves for the types beyond Igor
// 6's, by host version: the row of the named entry, column 3 (attributes)
// or 1 and 3 (commands: argin and argout).
struct KindCase {
  // A key, not a device name: check_kinds() maps "tg" to tg() and anything else to fixture(),
  // since the real names are obtained at run time.
  std::string device;  // "tg" or "fixture"
  bool command;
  const char* name;
  // The expected text for a host below version 700; at800 serves from 700 on. For a command the
  // same text must stand in both the argin and the argout column, so a command whose two types
  // differ does not fit this table.
  const char* at620;
  const char* at800;
};
const KindCase kKindCases[] = {
    {"tg", true, "DevLong64", "Unsupported", "Variable"},
    {"tg", true, "DevVarULong64Array", "Unsupported", "Wave/U/L"},
    {"tg", false, "long64_spectrum_ro", "Unsupported", "Wave/N=(n)/L"},
    {"tg", false, "ulong64_image_ro", "Unsupported", "Wave/N=(n,m)/U/L"},
    {"fixture", true, "EchoEncoded", "Wave/U/B:String", "Wave/U/B:String"},
    {"fixture", false, "encoded", "Wave/U/B:String", "Wave/U/B:String"},
    {"fixture", false, "mode", "Variable", "Variable"},
};

// Shared by the two host versions below, so that one table states what differs between them. The
// version passed to check_kinds() only selects the expected column; the version the module really
// runs under comes from host_version(), and the two have to agree.
class KindsAccess : public DataTest {
 protected:
  // The kinds of kKindCases through the list functions at this host version.
  void check_kinds(int version) {
    for (const KindCase& c : kKindCases) {
      SCOPED_TRACE(c.name);
      const bool on_tg = c.device == "tg";
      // Commands and attributes get list waves of different names. Several cases name the same
      // wave again, so the list function also has to cope with a list wave that is already there.
      const std::string list = c.command ? "kinds_c" : "kinds_a";
      // The result is the number of entries listed; zero or -1 ends the check here, before a wave
      // is looked up that may not have been made.
      ASSERT_GT(call(c.command ? FunctionIndex::kGetDevCmdList : FunctionIndex::kGetDevAttrList,
                     {on_tg ? tg() : fixture(), list})
                    .value,
                0);
      // The list function puts its wave into the device's own folder, under commands or
      // attributes, so the path is rebuilt from the device and the kind of list.
      const std::string path =
          (on_tg ? std::string("root:tango:devices:sys:tg_test:1") : kFixturePath) +
          (c.command ? ":commands:" : ":attributes:") + list;
      waveHndl w = igor_model::wave(path);
      ASSERT_NE(w, nullptr);
      const char* expected = version >= 700 ? c.at800 : c.at620;
      // Rows follow the device's order, which the table does not know, so the entry is searched by
      // its name in column 0. Without this flag a missing entry would pass, as no comparison would
      // be made.
      bool found = false;
      for (std::size_t r = 0; r < static_cast<std::size_t>(igor_model::dims(w)[0]); ++r) {
        const std::vector<std::string> cells = row(path, r);
        if (cells[0] != c.name) continue;
        found = true;
        // Column 3 is the kind of an attribute and the argout of a command, so this one comparison
        // serves both lists.
        EXPECT_EQ(cells[3], expected);
        if (c.command) {
          EXPECT_EQ(cells[1], expected);
        }
      }
      EXPECT_TRUE(found);
    }
  }
};

// The module started as Igor 8.00.
class Igor8Test : public KindsAccess {
 protected:
  int host_version() const override { return 800; }
};
// Keeps the host version that the base class gives; its tests expect the results listed for Igor
// 6.20.
class Igor6Test : public KindsAccess {};

// Makes a wave whose type follows the signedness of T and copies the values in byte by byte, so
// that no double is involved. The product of dims has to equal values.size(), because the copy is
// sized by the values and not by the wave. If the wave cannot be made, the null handle is returned
// and nothing is copied.
template <typename T>
waveHndl int64_wave(const std::string& path, const std::vector<CountInt>& dims,
                    const std::vector<T>& values) {
  const int type = std::is_signed<T>::value ? NT_I64 : (NT_I64 | NT_UNSIGNED);
  waveHndl w = igor_model::make_wave(path, type, dims);
  if (w) std::memcpy(igor_model::data(w), values.data(), values.size() * sizeof(T));
  return w;
}

// The counterpart of int64_wave(): reads the wave's bytes as T, with WavePoints() giving the count
// over all dimensions. The wave's own type is not consulted, so a test that cares about it
// compares WaveType() as well. A missing wave gives an empty vector, which then differs from the
// expected values.
template <typename T>
std::vector<T> int64_values(const std::string& path) {
  waveHndl w = igor_model::wave(path);
  if (!w) return {};
  std::vector<T> out(static_cast<std::size_t>(WavePoints(w)));
  std::memcpy(out.data(), igor_model::data(w), out.size() * sizeof(T));
  return out;
}

TEST_F(Igor8Test, SixtyFourBitArraysCrossExactly) {
  igor_model::make_folders("root:in");
  const std::vector<std::int64_t> signed_edges{kMin64, -1, 0, kTwo53Plus1, kMax64};
  // The shift binds tighter than the '|', so the third value is 2^53 + 1. The last one has its top
  // bit set and would come back as -1 if it were treated as signed.
  const std::vector<std::uint64_t> unsigned_edges{0, 1, std::uint64_t{1} << 53 | 1, kMaxU64};
  int64_wave("root:in:l", {5}, signed_edges);
  int64_wave("root:in:u", {4}, unsigned_edges);
  ASSERT_EQ(
      run(FunctionIndex::kCommandInout, {tg(), "DevVarLong64Array", "root:in:l", "root:out:l"}), 0)
      << reasons()[0];
  ASSERT_EQ(
      run(FunctionIndex::kCommandInout, {tg(), "DevVarULong64Array", "root:in:u", "root:out:u"}), 0)
      << reasons()[0];
  // The types are checked apart from the values: the bytes alone would also match in a wave of the
  // wrong signedness.
  EXPECT_EQ(WaveType(igor_model::wave("root:out:l")), NT_I64);
  EXPECT_EQ(WaveType(igor_model::wave("root:out:u")), NT_I64 | NT_UNSIGNED);
  EXPECT_EQ(int64_values<std::int64_t>("root:out:l"), signed_edges);
  EXPECT_EQ(int64_values<std::uint64_t>("root:out:u"), unsigned_edges);

  // A wave of another type is refused before the device is called.
  igor_model::make_wave("root:in:d", NT_FP64, {2});
  EXPECT_EQ(
      run(FunctionIndex::kCommandInout, {tg(), "DevVarLong64Array", "root:in:d", "root:out:x"}),
      -1);
  // The reason is taken from the oldest record, which the codec made, because the records above it
  // only tell which operation and function failed.
  EXPECT_EQ(codec_record(error_rows()).reason, "invalid argin specified");
}

TEST_F(Igor8Test, SixtyFourBitScalarsThroughVariablesAndOnePointWaves) {
  // A variable holds a double: the nearest double on the way in, the
  // host's conversion (toward zero, saturating) on the way out.
  const struct {
    const char* command;
    double in;
    // What the variable holds after the echo. For 2^63 going in, the conversion stops at 2^63 - 1,
    // and the nearest double to that is 2^63 again; the literal 9223372036854775807.0 is that same
    // double, so the comparison holds. In the unsigned case both literals are 2^64 for the same
    // reason, while -5 is cut off at 0.
    double out;
  } commands[] = {
      {"DevLong64", -9223372036854775808.0, -9223372036854775808.0},
      {"DevLong64", 9223372036854775808.0, 9223372036854775807.0},  // saturates, then nearest
      {"DevLong64", -2.7, -2},
      {"DevLong64", 9007199254740993.0, 9007199254740992.0},  // 2^53 + 1 is no double
      {"DevULong64", 18446744073709551615.0, 18446744073709551615.0},
      {"DevULong64", -5, 0},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.in));
    // The same variable is overwritten for each case, and ASSERT_TRUE keeps a case from running
    // with the value of the one before.
    ASSERT_TRUE(igor_model::set_num("root:v", c.in));
    ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), c.command, "root:v", "root:r"}), 0)
        << reasons()[0];
    EXPECT_EQ(num("root:r"), c.out);
  }

  // A one-point 64-bit wave writes a scalar attribute exactly.
  Tango::DeviceProxy direct(const_cast<std::string&>(tg()));
  const struct {
    const char* attribute;
    // Only the field that matches the attribute's type is used; the other is a filler zero.
    std::int64_t signed_value;
    std::uint64_t unsigned_value;
  } attributes[] = {
      {"long64_scalar", kMin64, 0},
      {"long64_scalar", kTwo53Plus1, 0},
      {"long64_scalar", kMax64, 0},
      {"ulong64_scalar", 0, kMaxU64},
      {"ulong64_scalar", 0, (std::uint64_t{1} << 53) + 1},
  };
  for (const auto& a : attributes) {
    SCOPED_TRACE(a.attribute);
    // The wave's type changes from signed to unsigned between the cases, so each pass starts
    // without an object of that name. In the first pass there is nothing to remove, and the result
    // is ignored.
    igor_model::kill_object("root:p");
    const bool is_signed = std::string(a.attribute) == "long64_scalar";
    if (is_signed) {
      int64_wave<std::int64_t>("root:p", {1}, {a.signed_value});
    } else {
      int64_wave<std::uint64_t>("root:p", {1}, {a.unsigned_value});
    }
    ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), a.attribute, "root:p"}), 0)
        << reasons()[0];
    Tango::DeviceAttribute back = direct.read_attribute(a.attribute);
    if (is_signed) {
      std::vector<Tango::DevLong64> set;
      // The set part is the value last written, so the comparison does not depend on what the
      // device answers as its read value.
      back.extract_set(set);
      ASSERT_EQ(set.size(), 1u);
      EXPECT_EQ(set[0], a.signed_value);
    } else {
      std::vector<Tango::DevULong64> set;
      back.extract_set(set);
      ASSERT_EQ(set.size(), 1u);
      EXPECT_EQ(set[0], a.unsigned_value);
    }
  }

  // Read into a variable, alone and in a list: the nearest double.
  ASSERT_TRUE(igor_model::set_num("root:v", -12345678));
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {tg(), "long64_scalar", "root:v"}), 0)
      << reasons()[0];
  ASSERT_EQ(
      run(FunctionIndex::kReadAttributes, {tg(), "long64_scalar#root:l;ulong64_scalar#root:u"}), 0)
      << reasons()[0];
  // The expected numbers come from a second request, made after the list was read, so the
  // comparison needs both attributes to stay unchanged in between. The cast to double below rounds
  // as the way into a variable should.
  Tango::DeviceAttribute l = direct.read_attribute("long64_scalar");
  Tango::DeviceAttribute u = direct.read_attribute("ulong64_scalar");
  Tango::DevLong64 lv = 0;
  Tango::DevULong64 uv = 0;
  l >> lv;
  u >> uv;
  EXPECT_EQ(num("root:l"), static_cast<double>(lv));
  EXPECT_EQ(num("root:u"), static_cast<double>(uv));
  EXPECT_EQ(num("root:l_qlt"), Tango::ATTR_VALID);
}

TEST_F(Igor8Test, SixtyFourBitSpectraAndImages) {
  // TangoTest's read-only spectrum, as the raw client reads it.
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {tg(), "long64_spectrum_ro", "root:s"}), 0)
      << reasons()[0];
  waveHndl s = igor_model::wave("root:s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaveType(s), NT_I64);
  Tango::DeviceProxy tg_direct(const_cast<std::string&>(tg()));
  Tango::DeviceAttribute raw = tg_direct.read_attribute("long64_spectrum_ro");
  std::vector<Tango::DevLong64> expected;
  raw >> expected;
  // The direct read supplies the expected length; the wave must have this one dimension and no
  // second.
  EXPECT_EQ(igor_model::dims(s), (std::vector<CountInt>{static_cast<CountInt>(expected.size())}));

  // A 3 x 2 image written and read back: Igor row = TANGO x, element
  // x + 3 y, all 64 bits of each.
  const std::vector<std::int64_t> image{kMin64, 1, 2, kTwo53Plus1, -4, kMax64};
  int64_wave("root:im", {3, 2}, image);
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "big_long64_image", "root:im"}), 0)
      << reasons()[0];
  Tango::DeviceProxy fixture_direct(const_cast<std::string&>(fixture()));
  Tango::DeviceAttribute back = fixture_direct.read_attribute("big_long64_image");
  EXPECT_EQ(back.get_dim_x(), 3);
  EXPECT_EQ(back.get_dim_y(), 2);
  std::vector<Tango::DevLong64> sent;
  // Takes the read part alone. The attribute is writable, so its answer can carry the set values
  // behind the read ones, and those would lengthen the vector.
  back.extract_read(sent);
  // The image is copied into a vector of Tango's own type because DevLong64 and std::int64_t may
  // be distinct types of the same width, and vectors of different element types do not compare.
  EXPECT_EQ(sent, std::vector<Tango::DevLong64>(image.begin(), image.end()));
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "big_long64_image", "root:back"}), 0)
      << reasons()[0];
  EXPECT_EQ(igor_model::dims(igor_model::wave("root:back")), (std::vector<CountInt>{3, 2}));
  EXPECT_EQ(int64_values<std::int64_t>("root:back"), image);
}

TEST_F(Igor8Test, ListsShowTheNewTypesAsSupported) { check_kinds(800); }
TEST_F(Igor6Test, ListsShowSixtyFourBitTypesAsUnsupported) { check_kinds(620); }

TEST_F(Igor6Test, SixtyFourBitTypesAreRefusedAsBefore) {
  ASSERT_TRUE(igor_model::set_num("root:v", 1));
  const struct {
    FunctionIndex function;
    // The first argument is left open here and filled in by the loop with the device name.
    std::vector<std::string> args;
    const char* desc;
  } cases[] = {
      {FunctionIndex::kCommandInout,
       {"", "DevLong64", "root:v", "root:r"},
       "unsupported TANGO data type for argin <root:v>"},
      {FunctionIndex::kCommandInout,
       {"", "DevVarULong64Array", "root:v", "root:r"},
       "unsupported TANGO data type for argin <root:v>"},
      {FunctionIndex::kReadAttribute,
       {"", "long64_scalar", "root:r"},
       "unsupported TANGO data type for scalar attribute"},
      {FunctionIndex::kReadAttribute,
       {"", "ulong64_spectrum_ro", "root:r"},
       "unsupported TANGO data type for spectrum attribute"},
      {FunctionIndex::kReadAttribute,
       {"", "long64_image_ro", "root:r"},
       "unsupported TANGO data type for image attribute"},
      {FunctionIndex::kWriteAttribute,
       {"", "long64_scalar", "root:v"},
       "unsupported TANGO data type for scalar attribute"},
  };
  // Taken by value on purpose: the array is const, and the copy's first argument is replaced
  // below.
  for (auto c : cases) {
    SCOPED_TRACE(c.args[1]);
    c.args[0] = tg();
    EXPECT_EQ(run(c.function, c.args), -1);
    const std::vector<Row> rows = error_rows();
    ASSERT_FALSE(rows.empty());
    // The refusal is looked for at any depth of the error stack, since its place depends on how
    // many records the callers add. Reason and description have to match in the same record.
    bool found = false;
    for (const Row& r : rows)
      found = found || (r.reason == "unsupported TANGO data type" && r.desc == c.desc);
    EXPECT_TRUE(found) << ::testing::PrintToString(rows);
  }
  // The mirror shows them as unsupported.
  const std::string tg_path = "root:tango:devices:sys:tg_test:1";
  EXPECT_EQ(igor_model::num_var(tg_path + ":attributes:long64_scalar:type")->re, 255);
}

TEST_F(Igor6Test, EnumerationsReadAndWriteTheirIndexBesideTheirLabels) {
  igor_model::make_folders("root:e");
  // Index 2 is "Fast" among the labels of mode. Only mode is written; colour is read as the
  // fixture supplies it and is expected to be 2 as well, which is "Blue".
  ASSERT_TRUE(igor_model::set_num("root:e:in", 2));
  ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "mode", "root:e:in"}), 0)
      << reasons()[0];
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "mode", "root:e:mode"}), 0)
      << reasons()[0];
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "colour", "root:e:colour"}), 0)
      << reasons()[0];
  EXPECT_EQ(num("root:e:mode"), 2);
  EXPECT_EQ(num("root:e:colour"), 2);

  const struct {
    const char* attribute;
    std::vector<std::string> labels;
    const char* label;
  } cases[] = {
      {"mode", {"Off", "Slow", "Fast", "Turbo"}, "Fast"},
      {"colour", {"Red", "Green", "Blue"}, "Blue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string folder = kFixturePath + ":attributes:" + c.attribute;
    waveHndl labels = igor_model::wave(folder + ":enum_labels");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(igor_model::texts(labels), c.labels);
    EXPECT_EQ(c.labels[2], c.label);  // the value read is the label's index
    // An enumeration is mirrored as a 16-bit integer, the type TANGO uses to carry its index.
    EXPECT_EQ(igor_model::num_var(folder + ":type")->re, NT_I16);
  }

  // A value beyond the labels is the server's to refuse.
  ASSERT_TRUE(igor_model::set_num("root:e:in", 9));
  EXPECT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "mode", "root:e:in"}), -1);
  EXPECT_FALSE(reasons().empty());
  // The refused write must have left the attribute alone: it still reads 2 from the first write.
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "mode", "root:e:mode"}), 0);
  EXPECT_EQ(num("root:e:mode"), 2);
}

TEST_F(Igor6Test, EncodedDataTravelsAsBytesBesideTheirFormat) {
  igor_model::make_folders("root:x");
  const struct {
    const char* what;
    std::vector<double> bytes;
    const char* format;  // null: no format variable
  } cases[] = {
      {"edge bytes", {0, 1, 127, 128, 255}, "raw"},
      {"no bytes", {}, ""},
      {"no format variable", {42}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The format travels in a string variable named after the wave with _fmt added. One left by
    // the previous pass would be picked up again, and the case without a variable would not be
    // tested.
    igor_model::kill_object("root:x:src_fmt");
    // The type has to be unsigned bytes, or 128 and 255 would come back negative. With no bytes
    // this makes a wave of zero points, which must be accepted too.
    waveHndl src = igor_model::make_wave("root:x:src", NT_I8 | NT_UNSIGNED,
                                         {static_cast<CountInt>(c.bytes.size())});
    igor_model::set_values(src, c.bytes);
    if (c.format) {
      ASSERT_TRUE(igor_model::set_str("root:x:src_fmt", c.format));
    }
    // A null pointer cannot initialise a std::string, so the case without a variable is given a
    // text here to compare with dest_fmt and echo_fmt.
    const std::string format = c.format ? c.format : "";

    ASSERT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "encoded", "root:x:src"}), 0)
        << reasons()[0];
    ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "encoded", "root:x:dest"}), 0)
        << reasons()[0];
    waveHndl dest = igor_model::wave("root:x:dest");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(WaveType(dest), NT_I8 | NT_UNSIGNED);
    EXPECT_EQ(igor_model::values(dest), c.bytes);
    EXPECT_EQ(igor_model::str_var("root:x:dest_fmt"), format);
    EXPECT_EQ(num("root:x:dest_qlt"), Tango::ATTR_VALID);

    // The same source also goes through a command, where the output format has to appear beside
    // the output wave just as it does beside an attribute's.
    ASSERT_EQ(
        run(FunctionIndex::kCommandInout, {fixture(), "EchoEncoded", "root:x:src", "root:x:echo"}),
        0)
        << reasons()[0];
    EXPECT_EQ(igor_model::values(igor_model::wave("root:x:echo")), c.bytes);
    EXPECT_EQ(igor_model::str_var("root:x:echo_fmt"), format);
  }

  // Another wave type is refused before the device is reached: the device
  // keeps the last value written.
  igor_model::make_wave("root:x:words", NT_I16, {2});
  const char* const refused =
      "wave <root:x:words> either does not exists or has incompatible type/dimensions";
  EXPECT_EQ(run(FunctionIndex::kWriteAttribute, {fixture(), "encoded", "root:x:words"}), -1);
  EXPECT_EQ(codec_record(error_rows()).reason, "invalid argin specified");
  EXPECT_EQ(codec_record(error_rows()).desc, refused);
  EXPECT_EQ(
      run(FunctionIndex::kCommandInout, {fixture(), "EchoEncoded", "root:x:words", "root:x:e2"}),
      -1);
  EXPECT_EQ(codec_record(error_rows()).reason, "invalid argin specified");
  EXPECT_EQ(codec_record(error_rows()).desc, refused);
  // No output wave may be left behind by a refused command.
  EXPECT_EQ(igor_model::wave("root:x:e2"), nullptr);
  ASSERT_EQ(run(FunctionIndex::kReadAttribute, {fixture(), "encoded", "root:x:dest"}), 0);
  // 42 is what the last case of the table wrote, so adding or reordering cases changes the value
  // expected here.
  EXPECT_EQ(igor_model::values(igor_model::wave("root:x:dest")), std::vector<double>{42});
}

TEST_F(Igor8Test, SixtyFourBitAndEnumeratedAttributesAreMonitored) {
  // Three monitors run side by side, one for each new path: a signed scalar into a variable, an
  // unsigned spectrum into a wave, and an enumeration.
  ASSERT_EQ(
      call(FunctionIndex::kStartAttrMonitor, {tg(), "long64_scalar", "root:mon:l"}, {100}).code, 0);
  ASSERT_EQ(
      call(FunctionIndex::kStartAttrMonitor, {tg(), "ulong64_spectrum_ro", "root:mon:s"}, {100})
          .code,
      0);
  ASSERT_EQ(call(FunctionIndex::kStartAttrMonitor, {fixture(), "colour", "root:mon:c"}, {100}).code,
            0);
  // True once the quality variables of all three monitors exist and are valid. A variable that
  // does not exist yet counts as not delivered, so the check can be made from the first round on.
  const auto delivered = [] {
    const auto l = igor_model::num_var("root:mon:l_qlt");
    const auto s = igor_model::num_var("root:mon:s_qlt");
    const auto c = igor_model::num_var("root:mon:c_qlt");
    return l && s && c && l->re == Tango::ATTR_VALID && s->re == Tango::ATTR_VALID &&
           c->re == Tango::ATTR_VALID;
  };
  // Waiting ends after eight seconds at the latest. The steady clock keeps a change of the system
  // time from shortening or stretching this.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (!delivered() && std::chrono::steady_clock::now() < end) {
    // Each round sends the module a host message and then pauses for 10 ms, so that it gets its
    // turns while the values are awaited.
    igor_model::send_message(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked again because the loop also ends on the deadline; the checks below need delivered
  // objects.
  ASSERT_TRUE(delivered());
  EXPECT_EQ(num("root:mon:c"), 2);
  EXPECT_EQ(WaveType(igor_model::wave("root:mon:s")), NT_I64 | NT_UNSIGNED);
}

}  // namespace
}  // namespace data_it
