// The pipe functions against the test bed: TangoTest's pipe read as PyTango
// reads it; a folder written to the fixture's echo pipe and read back holds
// the same values; names Igor cannot take and folders a pipe cannot carry
// are refused before anything is written or sent.
#include <gtest/gtest.h>
#include <tango.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/igor_model.h"
#include "xop/xdk_utils.h"
#include "tests/integration/data_harness.h"

namespace {

using data_it::env;
using data_it::FunctionIndex;

// The tests go through two clients of the same devices: run() calls the pipe functions on the
// in-memory Igor, while python() gives an independent reader and writer, so an error made alike in
// writing and reading back still shows.
class PipeTest : public data_it::DataTest {
 protected:
  // What /usr/bin/python3 prints for the script (PyTango in the test bed's
  // environment).
  static std::string python(const std::string& script) {
    // The shell gets the script inside single quotes, so a script must hold none itself: the
    // Python strings below use double quotes, and an apostrophe is spelled \x27. With stderr
    // merged in, a traceback lands in the returned text and fails the caller's comparison.
    const std::string command = "/usr/bin/python3 -c '" + script + "' 2>&1";
    // If popen fails, p is null: the loop is skipped, pclose is not called and the result is
    // empty. The exit status is dropped, so callers judge by the text alone.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (p && fgets(buffer, sizeof buffer, p.get())) out += buffer;
    return out;
  }
  // Turns an object into text that two paths can be compared by. The wave's type is part of it:
  // w_d and w_f hold the same 0, 1, 200 and differ only there.
  static std::string dump(const std::string& path) {
    std::string out;
    if (waveHndl w = igor_model::wave(path)) {
      out += "wave " + std::to_string(WaveType(w)) + ":";
      if (WaveType(w) == TEXT_WAVE_TYPE) {
        for (const std::string& t : igor_model::texts(w)) out += " " + t;
      } else {
        for (double v : igor_model::values(w)) out += " " + XDK_Utils::number_text(v);
      }
    } else if (auto n = igor_model::num_var(path)) {
      out += "number " + XDK_Utils::number_text(n->re);
    } else if (auto s = igor_model::str_var(path)) {
      out += "string " + *s;
    } else {
      out += "nothing";
    }
    return out;
  }
  // The fixture's echo pipe written by PyTango with this blob (Python).
  static void pytango_writes(const std::string& blob) {
    const std::string out = python(
        "import tango, numpy\nd = tango.DeviceProxy(\"" + fixture_name() + "\")\n"
        "d.write_pipe(\"echo_pipe\", " + blob + ")\nprint(\"ok\")");
    // "ok" is printed only once write_pipe has returned. A failure here leaves this helper, not
    // the test that called it.
    ASSERT_EQ(out, "ok\n") << out;
  }
  static std::string fixture_name() { return env("VELMOR_FIXTURE_DEVICE"); }
};

TEST_F(PipeTest, AReadEqualsPyTangosReadOfTheSamePipe) {
  ASSERT_EQ(run(FunctionIndex::kReadPipe, {tg(), "string_long_short_ro", "root:p"}), 0);
  // PyTango's read: the blob's name, then each element's name and value.
  const std::string want = python(
      "import tango\nname, blob = tango.DeviceProxy(\"" + tg() +
      "\").read_pipe(\"string_long_short_ro\")\nprint(repr(name))\n"
      "for e in blob: print(e[\"name\"], e[\"value\"])");
  // Python printed repr(name), hence the single quotes around the blob's name.
  std::string got = "'" + *igor_model::str_var("root:p_blob") + "'\n";
  // The texts are compared whole, so these names must stand in the order in which the device sends
  // its elements.
  for (const char* name : {"FirstDE", "SecondDE", "ThirdDE"}) {
    const std::string path = std::string("root:p:") + name;
    std::string value = igor_model::str_var(path) ? *igor_model::str_var(path)
                                                   : XDK_Utils::number_text(num(path));
    got += std::string(name) + " " + value + "\n";
  }
  EXPECT_EQ(got, want);
  // The 1904 epoch lies 2082844800 s before the Unix one, so the bound is 1717155200 in Unix time.
  // A time stamp left in Unix seconds, about 1.7e9, would fail.
  EXPECT_GT(num("root:p_ts"), 3.8e9) << "seconds since 1904, now";
  // The folder holds the elements and nothing else.
  EXPECT_EQ(igor_model::list(igor_model::folder("root:p")).size(), 3u);
}

TEST_F(PipeTest, AFolderWrittenAndReadBackHoldsTheSameValues) {
  ASSERT_NE(igor_model::make_folders("root:out:inner:deeper"), nullptr);
  ASSERT_TRUE(igor_model::set_num("root:out:x", -2.75));
  ASSERT_TRUE(igor_model::set_str("root:out:label", "a; b \"c\""));
  // A blob's name travels in a string beside the folder, not in it: root:out_blob on writing,
  // root:back_blob on reading.
  ASSERT_TRUE(igor_model::set_str("root:out_blob", "scan point"));
  const struct {
    const char* name;
    int type;
  } waves[] = {{"w_d", NT_FP64}, {"w_f", NT_FP32},  {"w_l", NT_I32},
               {"w_h", NT_I16},  {"w_b", NT_I8},    {"w_ub", NT_I8 | NT_UNSIGNED},
               {"w_uh", NT_I16 | NT_UNSIGNED},      {"w_ul", NT_I32 | NT_UNSIGNED}};
  for (const auto& w : waves) {
    waveHndl h = igor_model::make_wave(std::string("root:out:") + w.name, w.type, {3});
    ASSERT_NE(h, nullptr);
    // Signed bytes travel as DevVarBooleanArray, so w_b keeps to 0 and 1. The comparison is with
    // the exact type: w_ub has the unsigned flag too and gets 200, which would turn negative if
    // read as a signed byte.
    igor_model::set_values(h, {0, 1, w.type == NT_I8 ? 1.0 : 200.0});
  }
  // A wave without points must still come back as a wave of its type, not vanish.
  waveHndl empty = igor_model::make_wave("root:out:none", NT_FP64, {0});
  ASSERT_NE(empty, nullptr);
  waveHndl texts = igor_model::make_wave("root:out:t", TEXT_WAVE_TYPE, {3});
  // The empty text in the middle must keep its place between the other two.
  igor_model::set_texts(texts, {"one", "", "three"});
  ASSERT_TRUE(igor_model::set_num("root:out:inner:n", 42));
  // Taken as the name of the nested blob and not sent as an element of its own: the list PyTango
  // prints below has no inner_blob. The folder deeper gets no such string, so its own name is
  // used.
  ASSERT_TRUE(igor_model::set_str("root:out:inner_blob", "the inner blob"));
  ASSERT_TRUE(igor_model::set_str("root:out:inner:deeper:s", "deep"));

  ASSERT_EQ(run(FunctionIndex::kWritePipe, {fixture(), "echo_pipe", "root:out"}), 0);
  ASSERT_EQ(run(FunctionIndex::kReadPipe, {fixture(), "echo_pipe", "root:back"}), 0);
  EXPECT_EQ(*igor_model::str_var("root:back_blob"), "scan point");
  EXPECT_EQ(*igor_model::str_var("root:back:inner_blob"), "the inner blob");
  EXPECT_EQ(*igor_model::str_var("root:back:inner:deeper_blob"), "deeper") << "the folder's name";
  for (const std::string name : {"x", "label", "w_d", "w_f", "w_l", "w_h", "w_b", "w_ub", "w_uh",
                                 "w_ul", "none", "t", "inner:n", "inner:deeper:s"}) {
    EXPECT_EQ(dump("root:back:" + name), dump("root:out:" + name)) << name;
  }
  // What the device holds, as PyTango sees it: the elements in Igor's order
  // (waves, numeric variables, strings, folders), each of its type.
  const std::string seen = python(
      "import tango\nname, blob = tango.DeviceProxy(\"" + fixture() +
      "\").read_pipe(\"echo_pipe\")\nprint(name, [(e[\"name\"], str(e[\"dtype\"])) for e in blob])");
  // The order goes by kind, not by creation: x and label were made before the waves but follow
  // them here.
  EXPECT_EQ(seen,
            "scan point [('w_d', 'DevVarDoubleArray'), ('w_f', 'DevVarFloatArray'), "
            "('w_l', 'DevVarLongArray'), ('w_h', 'DevVarShortArray'), "
            "('w_b', 'DevVarBooleanArray'), ('w_ub', 'DevVarCharArray'), "
            "('w_uh', 'DevVarUShortArray'), ('w_ul', 'DevVarULongArray'), "
            "('none', 'DevVarDoubleArray'), ('t', 'DevVarStringArray'), ('x', 'DevDouble'), "
            "('label', 'DevString'), ('inner', 'DevPipeBlob')]\n");
}

TEST_F(PipeTest, NamesIgorCannotTakeAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* blob;  // Python
    // The element name the error description must show between < and >. Names may have 31
    // characters, so 32 are refused; 27 are too many for a nested blob, since "_blob" makes them
    // 32. SUB_blob collides with the companion of sub because Igor's names ignore case.
    const char* named;
  } cases[] = {
      {"(\"b\", [dict(name=\"ok\", value=1.0), dict(name=\"no:colon\", value=2.0)])", "no:colon"},
      {"(\"b\", [dict(name=\"ok\", value=1.0), dict(name=\"x\" * 32, value=2.0)])",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      // A nested blob's name goes into <name>_blob beside its folder.
      {"(\"b\", [dict(name=\"sub\", value=(\"i\", [dict(name=\"v\", value=3.0)])), "
       "dict(name=\"SUB_blob\", value=2.0)])",
       "SUB_blob"},
      {"(\"b\", [dict(name=\"ok\", value=1.0), dict(name=\"sub\", value=(\"i\", "
       "[dict(name=\"it\\x27s\", value=3.0)]))])",
       "it's"},
      {"(\"b\", [dict(name=\"s\" * 27, value=(\"i\", [dict(name=\"v\", value=3.0)]))])",
       "sssssssssssssssssssssssssss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    pytango_writes(c.blob);
    EXPECT_EQ(run(FunctionIndex::kReadPipe, {fixture(), "echo_pipe", "root:bad:p"}), -1);
    std::vector<std::string> r = reasons();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2], "invalid argout specified");
    EXPECT_NE(error_rows()[2].desc.find(std::string("<") + c.named + ">"), std::string::npos)
        << error_rows()[2].desc;
    // Even the parent of the destination must be missing. Several cases put a good element before
    // the bad one, so writing while still checking would leave root:bad behind.
    EXPECT_EQ(igor_model::folder("root:bad"), nullptr) << "nothing was written";
  }
  // The destination's own name leaves room for its companions.
  EXPECT_EQ(run(FunctionIndex::kReadPipe, {tg(), "string_long_short_ro",
                                           "root:abcdefghijklmnopqrstuvwxyz0"}),
            -1);
  EXPECT_EQ(igor_model::str_var("root:abcdefghijklmnopqrstuvwxyz0_blob"), std::nullopt);
}

TEST_F(PipeTest, FoldersAPipeCannotCarryAreRefusedBeforeAnythingIsSent) {
  // Known contents to recognise afterwards: if a refused write had reached the device, the last
  // read would not find "before" and 5.
  pytango_writes("(\"before\", [dict(name=\"kept\", value=5.0)])");
  ASSERT_NE(igor_model::make_folders("root:image"), nullptr);
  ASSERT_NE(igor_model::make_wave("root:image:img", NT_FP64, {2, 2}), nullptr);
  ASSERT_NE(igor_model::make_folders("root:cplx"), nullptr);
  ASSERT_NE(igor_model::make_wave("root:cplx:z", NT_FP64 | NT_CMPLX, {2}), nullptr);
  ASSERT_NE(igor_model::make_folders("root:empty"), nullptr);
  // In turn: a wave of two dimensions, a complex wave, a folder that was never made and one with
  // nothing in it.
  for (const char* src : {"root:image", "root:cplx", "root:missing", "root:empty"}) {
    SCOPED_TRACE(src);
    EXPECT_EQ(run(FunctionIndex::kWritePipe, {fixture(), "echo_pipe", src}), -1);
    EXPECT_EQ(reasons().back(), "invalid argin specified");
  }
  ASSERT_EQ(run(FunctionIndex::kReadPipe, {fixture(), "echo_pipe", "root:still"}), 0);
  EXPECT_EQ(*igor_model::str_var("root:still_blob"), "before");
  EXPECT_EQ(num("root:still:kept"), 5);
  // A pipe the device does not have: TANGO's refusal.
  EXPECT_EQ(run(FunctionIndex::kReadPipe, {fixture(), "no_pipe", "root:np"}), -1);
  EXPECT_EQ(reasons()[1], "read_pipe failed");
}

}  // namespace
