/*
 * Checks the Igor side of opening a device, and the repository's own bookkeeping, on the
 * igor_model host and without a TANGO server. Descriptors are filled by hand and given straight to
 * make_mirror, and device_desc is called only with create false, so no proxy is ever built. The
 * tests then read the resulting folders, variables and waves back from the model, count the host
 * calls spent, or look at the error stack. The model, XDK_Utils and the repository are global, so
 * the fixture sets them up before each test, and a loop over several cases resets the model
 * itself.
 */
#include "device/dev_repository.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/igor_model.h"
#include "xop/xdk_utils.h"

namespace {

// The pair shows the mapping the tests rely on: each "/" of the device name becomes a folder level
// below root:tango:devices, so lab/motor/m1 is mirrored in lab:motor:m1.
const char* const kDevice = "lab/motor/m1";
const std::string kPath = "root:tango:devices:lab:motor:m1";

// Setup and teardown run in opposite orders: XDK_Utils exists before the repository, which reports
// its errors there, and goes after it. The model is reset first, so no test sees the folders or
// counters of the one before.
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
    // Allocated with new, like the list that command_list_query returns from a proxy, because the
    // open passes that pointer to the same setter. The caller keeps no pointer to delete.
    d->set_command_list(new Tango::CommandInfoList{c});
    Tango::AttributeInfo a;
    a.name = "position";
    a.writable = Tango::READ_WRITE;
    a.data_format = Tango::SCALAR;
    a.data_type = Tango::DEV_DOUBLE;
    // A scalar has 1 in x and 0 in y; like_tango_test follows the same convention.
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
    // The text AliasQuery gives for a device without an alias. A test that wants a real alias sets
    // it afterwards.
    d->set_alias("--");
    return d;
  }
  // Refers to the live stack of the current XDK_Utils, so each call sees the records as they are
  // at that moment.
  static const Tango::DevErrorList& stack() { return XDK_Utils::instance()->error_stack(); }
};

// The whole path from descriptor to mirror on the smallest useful input, one command and one
// attribute. The descriptor is never registered: make_mirror is static and needs only what the
// descriptor holds. Success must also leave the error stack empty.
TEST_F(RepositoryTest, MirrorOfAFilledDescriptor) {
  std::unique_ptr<DevDescriptor> d = filled(kDevice);
  d->set_alias("m1");
  ASSERT_EQ(DevRepository::make_mirror(*d), 0);
  // make_mirror stores the folder's handle in the descriptor; it has to be the very folder found
  // under the expected path.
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

// A descriptor filled like TangoTest's (30 commands, 62 attributes), whose
// mirror is of the size a real device's is.
std::unique_ptr<DevDescriptor> like_tango_test(const std::string& name) {
  std::unique_ptr<DevDescriptor> d(new DevDescriptor(name));
  // The two numbers are the TANGO data type codes of the argument and the result, copied unchanged
  // into in_type and out_type below; DevDouble has 5 for both, State takes nothing (0) and gives a
  // DevState (19).
  const struct {
    const char* name;
    long in;
    long out;
  } commands[] = {
      {"CrashFromDevelopperThread", 0, 0}, {"CrashFromOmniThread", 0, 0}, {"DevBoolean", 1, 1},
      {"DevDouble", 5, 5}, {"DevFloat", 4, 4}, {"DevLong", 3, 3}, {"DevLong64", 23, 23},
      {"DevShort", 2, 2}, {"DevString", 8, 8}, {"DevULong", 7, 7}, {"DevULong64", 24, 24},
      {"DevUShort", 6, 6}, {"DevVarCharArray", 9, 9}, {"DevVarDoubleArray", 13, 13},
      {"DevVarDoubleStringArray", 18, 18}, {"DevVarFloatArray", 12, 12},
      {"DevVarLong64Array", 25, 25}, {"DevVarLongArray", 11, 11},
      {"DevVarLongStringArray", 17, 17}, {"DevVarShortArray", 10, 10},
      {"DevVarStringArray", 16, 16}, {"DevVarULong64Array", 26, 26},
      {"DevVarULongArray", 15, 15}, {"DevVarUShortArray", 14, 14}, {"DevVoid", 0, 0},
      {"DumpExecutionState", 0, 0}, {"Init", 0, 0}, {"State", 0, 19}, {"Status", 0, 8},
      {"SwitchStates", 0, 0}};
  Tango::CommandInfoList* cl = new Tango::CommandInfoList;
  for (const auto& c : commands) {
    Tango::CommandInfo ci;
    ci.cmd_name = c.name;
    ci.cmd_tag = 0;
    ci.in_type = c.in;
    ci.out_type = c.out;
    // Only codes 1 to 7 get a descriptive text, so the mirror holds both kinds: DevDouble (5)
    // gives "Any DevDouble value", while DevString (8) and DevVoid (0) give "-".
    ci.in_type_desc = c.in > 0 && c.in < 8 ? std::string("Any ") + c.name + " value" : "-";
    ci.out_type_desc = c.out > 0 && c.out < 8 ? "Echo of the argin value" : "Uninitialised";
    ci.disp_level = Tango::OPERATOR;
    cl->push_back(ci);
  }
  d->set_command_list(cl);

  // Names: TYPE_FORMAT with a suffix for the access (_ro READ, _w WRITE,
  // _rww READ_WITH_WRITE, none READ_WRITE), then TangoTest's others.
  const struct {
    // Maps the leading part of an attribute name to its type. A name is matched with its
    // underscore included, so the order of the entries does not matter.
    const char* type_name;
    int type;
  } types[] = {{"boolean", Tango::DEV_BOOLEAN}, {"double", Tango::DEV_DOUBLE},
               {"float", Tango::DEV_FLOAT},     {"long64", Tango::DEV_LONG64},
               {"long", Tango::DEV_LONG},       {"short", Tango::DEV_SHORT},
               {"string", Tango::DEV_STRING},   {"uchar", Tango::DEV_UCHAR},
               {"ulong64", Tango::DEV_ULONG64}, {"ulong", Tango::DEV_ULONG},
               {"ushort", Tango::DEV_USHORT}};
  const char* const names[] = {
      "boolean_scalar", "double_scalar", "double_scalar_rww", "double_scalar_w", "float_scalar",
      "long64_scalar", "long_scalar", "long_scalar_rww", "long_scalar_w", "short_scalar",
      "short_scalar_ro", "short_scalar_rww", "short_scalar_w", "string_scalar", "uchar_scalar",
      "ulong64_scalar", "ushort_scalar", "ulong_scalar", "boolean_spectrum",
      "boolean_spectrum_ro", "double_spectrum", "double_spectrum_ro", "float_spectrum",
      "float_spectrum_ro", "long64_spectrum_ro", "long_spectrum", "long_spectrum_ro",
      "short_spectrum", "short_spectrum_ro", "string_spectrum", "string_spectrum_ro",
      "uchar_spectrum", "uchar_spectrum_ro", "ulong64_spectrum_ro", "ulong_spectrum_ro",
      "ushort_spectrum", "ushort_spectrum_ro", "boolean_image", "boolean_image_ro",
      "double_image", "double_image_ro", "float_image", "float_image_ro", "long64_image_ro",
      "long_image", "long_image_ro", "short_image", "short_image_ro", "string_image",
      "string_image_ro", "uchar_image", "uchar_image_ro", "ulong64_image_ro", "ulong_image_ro",
      "ushort_image", "ushort_image_ro"};
  Tango::AttributeInfoList* al = new Tango::AttributeInfoList;
  // Captures the list pointer by value and appends to the list it points to. The list reaches the
  // descriptor only after the last add.
  auto add = [al](const std::string& n, int type, Tango::AttrDataFormat format,
                  Tango::AttrWriteType writable) {
    Tango::AttributeInfo a;
    a.name = n;
    a.writable = writable;
    a.data_format = format;
    a.data_type = type;
    // Limits by format: a scalar is 1 by 0, a spectrum 4096 by 0, an image 251 by 251.
    a.max_dim_x = format == Tango::SCALAR ? 1 : format == Tango::SPECTRUM ? 4096 : 251;
    a.max_dim_y = format == Tango::IMAGE ? 251 : 0;
    a.description = "No description";
    a.label = n;
    a.unit = "";
    a.standard_unit = "No standard unit";
    a.display_unit = "No display unit";
    a.format = type == Tango::DEV_DOUBLE || type == Tango::DEV_FLOAT ? "%6.2f"
               : type == Tango::DEV_STRING                            ? "%s"
                                                                      : "%d";
    a.min_value = a.max_value = a.min_alarm = a.max_alarm = "Not specified";
    // A READ_WRITE attribute names itself as its set point, so double_scalar gives
    // "double_scalar". Every other access gives "None", double_scalar_rww included.
    a.writable_attr_name = writable == Tango::READ_WRITE ? n : "None";
    a.disp_level = Tango::OPERATOR;
    al->push_back(a);
  };
  // One attribute here, 56 from the names table and five after the loop make the 62 that
  // ReopenRepairsHandEdits counts on when it computes a cell index. Adding or dropping one also
  // changes the expected host call totals.
  add("ampli", Tango::DEV_DOUBLE, Tango::SCALAR, Tango::WRITE);
  for (const char* n : names) {
    const std::string name = n;
    int type = 0;
    for (const auto& t : types) {
      // The underscore is part of the comparison because some type names begin others:
      // "long64_scalar" starts with "long", but its first five characters are "long6", not
      // "long_", so only the long64 entry matches.
      if (name.compare(0, std::strlen(t.type_name) + 1, std::string(t.type_name) + "_") == 0) {
        type = t.type;
      }
    }
    const Tango::AttrDataFormat format = name.find("_scalar") != std::string::npos ? Tango::SCALAR
                                         : name.find("_spectrum") != std::string::npos
                                             ? Tango::SPECTRUM
                                             : Tango::IMAGE;
    // The text from the last underscore on. double_scalar_w gives "_w" and so WRITE; double_scalar
    // has no access suffix and gives "_scalar", which matches none of the three and falls through
    // to READ_WRITE.
    const std::string suffix = name.substr(name.rfind('_'));
    const Tango::AttrWriteType writable = suffix == "_ro"    ? Tango::READ
                                          : suffix == "_w"   ? Tango::WRITE
                                          : suffix == "_rww" ? Tango::READ_WITH_WRITE
                                                             : Tango::READ_WRITE;
    add(name, type, format, writable);
  }
  add("no_value", Tango::DEV_LONG, Tango::SCALAR, Tango::READ);
  add("throw_exception", Tango::DEV_LONG, Tango::SCALAR, Tango::READ);
  add("wave", Tango::DEV_DOUBLE, Tango::SPECTRUM, Tango::READ);
  add("State", Tango::DEV_STATE, Tango::SCALAR, Tango::READ);
  add("Status", Tango::DEV_STRING, Tango::SCALAR, Tango::READ);
  d->set_attribute_list(al);

  Tango::DeviceInfo info;
  info.dev_class = "TangoTest";
  info.server_id = "TangoTest/test";
  info.server_host = "bench7";
  info.server_version = 5;
  info.doc_url = "Doc URL = http://www.tango-controls.org";
  info.dev_type = "TangoTest";
  d->set_info(info);
  d->set_alias("tgtest");
  return d;
}

// Everything below the folder at path, one object a line with its value,
// but for the stamps of the list waves (which name the waves' WaveModCount).
void describe(const std::string& path, const std::string& indent, std::string& out) {
  for (const igor_model::Entry& e : igor_model::list(igor_model::folder(path))) {
    const std::string p = path + ":" + e.name;
    // The size test comes first because size() - 6 is unsigned and would wrap for a shorter name.
    // Only string variables are skipped, so a folder or wave with such an ending would still be
    // listed.
    if (e.kind == igor_model::Kind::kStrVar && e.name.size() > 6 &&
        e.name.compare(e.name.size() - 6, 6, "_stamp") == 0) {
      continue;
    }
    out += indent + e.name;
    switch (e.kind) {
      case igor_model::Kind::kFolder:
        out += ":\n";
        describe(p, indent + "  ", out);
        // Goes on to the next entry, since the folder's line was already ended before its contents
        // were added; falling out of the switch would add an empty line.
        continue;
      case igor_model::Kind::kNumVar: {
        const igor_model::NumVar v = *igor_model::num_var(p);
        // The imaginary part is printed only for a complex variable, so a variable turned complex
        // differs in the text even when its real part is unchanged.
        out += " = " + std::to_string(v.re) + (v.complex ? " " + std::to_string(v.im) : "");
        break;
      }
      case igor_model::Kind::kStrVar:
        out += " = \"" + *igor_model::str_var(p) + "\"";
        break;
      case igor_model::Kind::kWave:
        // Cells follow in storage order, each after " |", so an empty cell still shows and a moved
        // text counts as a difference.
        for (const std::string& t : igor_model::texts(igor_model::wave(p))) out += " |" + t;
        break;
    }
    out += "\n";
  }
}

// Starts the recursion without indentation. The folder at path is not named in the text, only what
// lies below it.
std::string describe(const std::string& path) {
  std::string out;
  describe(path, "", out);
  return out;
}

// The first line where two descriptions differ, or "" when they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  // One offset serves both texts: while the lines are equal, the next line starts at the same
  // place in each. For "a\n" against "a\nb\n" the second round compares an empty line with "b" and
  // returns "'' against 'b'".
  std::size_t start = 0;
  while (start < a.size() || start < b.size()) {
    const std::size_t ea = a.find('\n', start), eb = b.find('\n', start);
    const std::string la = a.substr(start, ea - start), lb = b.substr(start, eb - start);
    if (la != lb) return "'" + la + "' against '" + lb + "'";
    if (ea == std::string::npos) break;
    start = ea + 1;
  }
  // Reached with unequal texts when every compared line matched and only a final newline sets them
  // apart.
  return a == b ? "" : "different lengths";
}

// The host calls of building the mirror, first in an experiment that has
// none (only root:tango:common, as every external function leaves it), then
// over an intact mirror (a reopen). A change that multiplies them shows
// here; the device_open benchmark prints the figures of a real open.
TEST_F(RepositoryTest, HostCallsOfAMirrorLikeTangoTests) {
  const std::string path = "root:tango:devices:sys:tg_test:1";
  // Done before the counters are cleared, so its host calls are not part of the figures.
  XDK_Utils::instance()->reset_error();
  const DataFolderHandle current = igor_model::current();
  // Lists the count of each host call by name. It is streamed into the assertions on the totals,
  // so it runs only when one fails and then shows which call changed.
  auto calls = [] {
    std::string text;
    for (const auto& c : igor_model::call_counts()) {
      text += c.first + " " + std::to_string(c.second) + "\n";
    }
    return text;
  };

  igor_model::reset_counts();
  std::unique_ptr<DevDescriptor> first = like_tango_test("sys/tg_test/1");
  ASSERT_EQ(DevRepository::make_mirror(*first), 0);
  // An exact figure, not an upper bound: a change that saves calls fails here too and needs the
  // new number.
  EXPECT_EQ(igor_model::call_count(), 2391) << calls();
  // Taken between the two measurements; the counters are cleared again before the second build, so
  // reading the mirror cannot add to either total.
  const std::string built = describe(path);

  igor_model::reset_counts();
  // A fresh descriptor with the same contents. Whatever the second build saves, here 2391 - 1913 =
  // 478 calls, comes from finding the mirror in place and not from state left in the first
  // descriptor.
  std::unique_ptr<DevDescriptor> again = like_tango_test("sys/tg_test/1");
  ASSERT_EQ(DevRepository::make_mirror(*again), 0);
  EXPECT_EQ(igor_model::call_count(), 1913) << calls();
  // An intact mirror is only read, and its list waves' cells not even that.
  EXPECT_EQ(igor_model::call_count("MDGetTextWavePointValue"), 0);
  // Checked by name because the total alone would not notice a write that took the place of a
  // read.
  for (const char* write : {"NewDataFolder", "SetDataFolderObject", "SetIgorStringVar",
                            "SetIgorIntVar", "MDSetTextWavePointValue", "MDChangeWave",
                            "WaveHandleModified"}) {
    EXPECT_EQ(igor_model::call_count(write), 0) << write;
  }
  EXPECT_EQ(first_difference(describe(path), built), "");
  EXPECT_EQ(igor_model::current(), current) << "the current data folder is restored";
  EXPECT_EQ(igor_model::live_handles(), 0) << "the text handle is disposed of";
}

// Hand edits of the mirror are put right by the next open, which writes
// only what differs.
TEST_F(RepositoryTest, ReopenRepairsHandEdits) {
  const std::string path = "root:tango:devices:sys:tg_test:1";
  std::unique_ptr<DevDescriptor> d = like_tango_test("sys/tg_test/1");
  ASSERT_EQ(DevRepository::make_mirror(*d), 0);
  const std::string built = describe(path);

  const std::string a = path + ":attributes:";
  // Gone objects come back at the end of their folder: the last ones are
  // removed, so that the order of the description holds.
  igor_model::set_str(a + "double_scalar:unit", "furlong");       // another text
  igor_model::set_num(a + "long_image:max_dim_x", 7);             // another number
  igor_model::kill_object(a + "Status:type");                     // gone
  igor_model::kill_folder(path + ":commands:SwitchStates");       // folder and all
  // The real part stays 5, the value the descriptor holds, so the repair has to notice that the
  // variable is complex and not just compare numbers.
  igor_model::set_complex(path + ":info:version", {5, 1});        // now complex
  waveHndl alist = igor_model::wave(a + "alist");
  std::vector<std::string> cells = igor_model::texts(alist);
  cells[3] = "Wave";                                              // a name
  // The cells of the wave come column after column, 62 rows each, so this is row 5 of column 7,
  // index 439. Index 3 above is row 3 of column 0, the names.
  cells[62 * 7 + 5] = "cm";                                       // a unit
  igor_model::set_texts(alist, cells);
  // Read after set_texts, so that the hand edit itself does not count as a modification by the
  // reopen.
  const int modified = igor_model::modified_count(alist);

  igor_model::reset_counts();
  std::unique_ptr<DevDescriptor> again = like_tango_test("sys/tg_test/1");
  ASSERT_EQ(DevRepository::make_mirror(*again), 0);
  EXPECT_EQ(first_difference(describe(path), built), "");
  // For SwitchStates alone; the commands folder around it was left in place and is reused.
  EXPECT_EQ(igor_model::call_count("NewDataFolder"), 1);
  // The three edited variables, and alist's stamp.
  EXPECT_EQ(igor_model::call_count("SetDataFolderObject"), 4);
  // Status's type, and SwitchStates's name, argin_type, argout_type.
  EXPECT_EQ(igor_model::call_count("SetIgorStringVar") + igor_model::call_count("SetIgorIntVar"),
            4);
  EXPECT_EQ(igor_model::call_count("MDSetTextWavePointValue"), 2);
  // Two cells were written, but the wave is reported as modified once, after both.
  EXPECT_EQ(igor_model::modified_count(alist), modified + 1);
  EXPECT_EQ(igor_model::live_handles(), 0);
}

// Makes one host call fail at each stage of make_mirror in turn: the device's folder, the info
// folder, its variables, the commands, the attributes. Each case expects -1 and exactly one
// record, whose text names the stage.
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
    // Each case needs an empty experiment. A failed make_mirror leaves what it had made, and an
    // existing folder or variable is reused, so the call meant to fail might not be made at all.
    igor_model::reset();
    ASSERT_EQ(XDK_Utils::init("RerurOzivur"), 0);
    std::unique_ptr<DevDescriptor> d = filled(kDevice);
    igor_model::fail_call(c.operation, NOMEM, 0, -1, c.name);
    const int r = DevRepository::make_mirror(*d);
    // Lifted right after the call under test, so that nothing done by the checks can run into the
    // planned failure.
    igor_model::clear_failures();
    const std::string what = std::string(c.operation) + " " + c.name;
    EXPECT_EQ(r, -1) << what;
    // Fatal on purpose: the lines below index record 0, which must exist. The count of one also
    // shows that the descriptor's own record was replaced and not kept beneath.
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
  // The empty level stands, in turn, for the whole name, in the middle, at the end and at the
  // start. The last two give a host and port but no device after them.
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
    // One entry at each level: tango in the root, then common within it.
    EXPECT_EQ(igor_model::list(igor_model::root()).size(), 1u) << name;
    EXPECT_EQ(igor_model::list(igor_model::folder("root:tango")).size(), 1u) << name;
  }
}

// The protocol, the host with its port and the #dbase=no ending leave no trace in the path, and
// the capitals of the name do not keep the folder from being found under the lower-case kPath.
TEST_F(RepositoryTest, FullTangoNameMirrorsDomainFamilyMember) {
  std::unique_ptr<DevDescriptor> d = filled("tango://127.0.0.1:10000/Lab/Motor/M1#dbase=no");
  ASSERT_EQ(DevRepository::make_mirror(*d), 0);
  EXPECT_NE(igor_model::folder(kPath + ":info"), nullptr);
  // A single entry, the domain's folder; a level made for the host or port would be a second one.
  EXPECT_EQ(igor_model::list(igor_model::folder("root:tango:devices")).size(), 1u);
}

// Removal counts as done when there is nothing to remove, both for "*" on an empty map and for an
// unknown name.
TEST_F(RepositoryTest, RemovingWhatIsNotThere) {
  DevRepository* repo = DevRepository::instance();
  EXPECT_EQ(repo->remove_device("*"), 0);
  EXPECT_EQ(repo->remove_device("no/such/device"), 0);
  // A record is put on the stack beforehand because an empty stack could not show whether the
  // look-up had cleared it.
  XDK_Utils::instance()->set_error("kept", "kept", "kept");
  EXPECT_EQ(repo->device_desc("no/such/device", false), nullptr);
  ASSERT_EQ(stack().length(), 1u) << "a look-up without create leaves the stack alone";
  EXPECT_STREQ(stack()[0].reason.in(), "kept");
}

// A second init keeps the existing instance, so pointers already taken from instance() stay good.
// The fixture's own cleanup then runs a second time on a null pointer, which delete ignores.
TEST_F(RepositoryTest, InitIsIdempotentAndCleanupClears) {
  DevRepository* repo = DevRepository::instance();
  EXPECT_EQ(DevRepository::init(), 0);
  EXPECT_EQ(DevRepository::instance(), repo);
  DevRepository::cleanup();
  EXPECT_EQ(DevRepository::instance(), nullptr);
}

}  // namespace
