// tango_command_inout against TangoTest and the fixture: every scalar and
// array type TangoTest echoes, the pair types, and the failures.
#include <gtest/gtest.h>
#include <tango.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/integration/data_harness.h"

namespace data_it {
namespace {

// Runs device commands through the module, from an argument held in the Igor model to a result
// stored at the output path. TangoTest's echo commands show that values survive both conversions,
// since what comes back can be compared with what was sent. Pair types name two objects in one
// text, joined by #. Failures return -1 and are checked on the error stack, from its outermost
// record at index 0 down to the deepest cause.
class CommandsTest : public DataTest {};

TEST_F(CommandsTest, ArrayCommandsRoundTripEveryArrayType) {
  // The values are the limits of each type or close to them, and must return bit for bit. 1e30f
  // carries the float suffix because the double 1e30 is not a float value and would not compare
  // equal after the trip.
  const struct {
    const char* command;
    int igor_type;
    std::vector<double> values;
  } cases[] = {
      {"DevVarCharArray", NT_I8 | NT_UNSIGNED, {0, 1, 255}},
      {"DevVarShortArray", NT_I16, {-32768, 0, 32767}},
      {"DevVarLongArray", NT_I32, {-2147483648.0, 7, 2147483647.0}},
      {"DevVarFloatArray", NT_FP32, {-1.5, 0.25, 1e30f}},
      {"DevVarDoubleArray", NT_FP64, {-1e300, 0.1, 1e-300}},
      {"DevVarUShortArray", NT_I16 | NT_UNSIGNED, {0, 40000, 65535}},
      {"DevVarULongArray", NT_I32 | NT_UNSIGNED, {0, 2147483648.0, 4294967295.0}},
  };
  igor_model::make_folders("root:in");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Three points for each case, so every list of values in the table must have three entries.
    waveHndl in = igor_model::make_wave("root:in:w", c.igor_type, {3});
    igor_model::set_values(in, c.values);
    // The result lands in a folder made on the way, in a wave of its type.
    const std::string out = std::string("root:out:") + c.command;
    ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), c.command, "root:in:w", out}), 0)
        << reasons()[0];
    waveHndl w = igor_model::wave(out);
    // Stops here if the result was not stored, since the checks below use the wave.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WaveType(w), c.igor_type);
    EXPECT_EQ(igor_model::values(w), c.values);
  }

  // The empty text in the middle must keep its place; dropping it would give two elements and
  // shift the last one.
  waveHndl texts = igor_model::make_wave("root:in:t", TEXT_WAVE_TYPE, {3});
  igor_model::set_texts(texts, {"alpha", "", "gamma delta"});
  ASSERT_EQ(
      run(FunctionIndex::kCommandInout, {tg(), "DevVarStringArray", "root:in:t", "root:out:t"}), 0);
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:out:t")),
            (std::vector<std::string>{"alpha", "", "gamma delta"}));
}

TEST_F(CommandsTest, ScalarCommandsRoundTripEveryScalarType) {
  const struct {
    const char* command;
    double value;
    // What is left after conversion to the command's type. Any nonzero number is true, so 0.3
    // gives 1 although cutting it would give 0; -2.7 is cut to -2; 1e9 stops at 32767; 0.1 returns
    // as the nearest float, widened again.
    double result;
  } cases[] = {
      {"DevBoolean", 0.3, 1},
      {"DevBoolean", 0, 0},
      {"DevShort", -2.7, -2},
      {"DevShort", 1e9, 32767},
      {"DevLong", -70000, -70000},
      {"DevFloat", 0.1, static_cast<double>(0.1f)},
      {"DevDouble", 0.1, 0.1},
      {"DevUShort", 65535, 65535},
      {"DevULong", 4000000000.0, 4000000000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.value));
    ASSERT_TRUE(igor_model::set_num("root:x", c.value));
    ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), c.command, "root:x", "root:r:y"}), 0)
        << reasons()[0];
    EXPECT_EQ(num("root:r:y"), c.result);
  }
  // A string argument is a string variable's text, or the name itself.
  ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), "DevString", "root:nowhere:hello", "root:s"}),
            0);
  EXPECT_EQ(igor_model::str_var("root:s"), "hello");
  ASSERT_TRUE(igor_model::set_str("root:greeting", "bonjour"));
  // Same command as above, but this path names an existing string variable, so its content is sent
  // and not the word greeting.
  ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), "DevString", "root:greeting", "root:s"}), 0);
  EXPECT_EQ(igor_model::str_var("root:s"), "bonjour");
  // A state result is its code.
  ASSERT_EQ(run(FunctionIndex::kCommandInout, {tg(), "State", "", "root:state"}), 0);
  EXPECT_EQ(num("root:state"), static_cast<double>(Tango::DeviceProxy(tg().c_str()).state()));
}

TEST_F(CommandsTest, PairsTravelWithTheirOwnLengths) {
  igor_model::make_folders("root:p");
  // The numeric and text halves differ in length, three against two here and one against two in
  // the double pair, so a length shared between them would show.
  igor_model::set_values(igor_model::make_wave("root:p:l", NT_I32, {3}), {1, -2, 3});
  igor_model::set_values(igor_model::make_wave("root:p:d", NT_FP64, {1}), {1.5});
  igor_model::set_texts(igor_model::make_wave("root:p:t", TEXT_WAVE_TYPE, {2}), {"a", "b"});

  ASSERT_EQ(run(FunctionIndex::kCommandInout,
                {tg(), "DevVarLongStringArray", "root:p:l#root:p:t", "root:q:n#s"}),
            0)
      << reasons()[0];
  // The second output name has no path of its own and lands in the folder of the first: root:q:n#s
  // fills root:q:n and root:q:s.
  EXPECT_EQ(WaveType(igor_model::wave("root:q:n")), NT_I32);
  EXPECT_EQ(igor_model::values(igor_model::wave("root:q:n")), (std::vector<double>{1, -2, 3}));
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:q:s")), (std::vector<std::string>{"a", "b"}));

  ASSERT_EQ(run(FunctionIndex::kCommandInout,
                {tg(), "DevVarDoubleStringArray", "root:p:d#root:p:t", "root:q:v#w"}),
            0);
  EXPECT_EQ(WaveType(igor_model::wave("root:q:v")), NT_FP64);
  EXPECT_EQ(igor_model::values(igor_model::wave("root:q:v")), (std::vector<double>{1.5}));
  EXPECT_EQ(igor_model::texts(igor_model::wave("root:q:w")).size(), 2u);
}

TEST_F(CommandsTest, Failures) {
  // Single precision on purpose: DevVarDoubleArray takes NT_FP64, and the wave is refused rather
  // than widened.
  igor_model::set_values(igor_model::make_wave("root:f32", NT_FP32, {2}), {1, 2});
  const std::string tg_name = tg();
  const std::string fx = fixture();
  const struct {
    const char* what;
    std::string dev, cmd, argin, argout;
    // The stack's first reasons, top first; the top's description; the
    // deepest cause.
    std::vector<std::string> reasons;
    // An empty text here or in bottom means that it is not checked for that case.
    std::string top_desc;
    std::string bottom;
  } cases[] = {
      {"a name differing in case",
       tg_name,
       "devdouble",
       "root:x",
       "root:y",
       {"tango_command_in_out failed", "API_CommandNotFound"},
       "failed to execute devdouble(root:x, root:y) on " + tg_name,
       ""},
      {"an argument that cannot be built: the device is not called",
       tg_name,
       "DevVarDoubleArray",
       "root:f32",
       "root:y",
       {"tango_command_in_out failed", "invalid argin specified"},
       "failed to execute DevVarDoubleArray(root:f32, root:y) on " + tg_name,
       ""},
      {"a command failing on the server",
       fx,
       "Fail",
       "",
       "",
       {"tango_command_in_out failed", "command_inout failed"},
       "failed to execute Fail(, ) on " + fx,
       "FIXTURE_CommandFailed"},
      {"a state argument",
       fx,
       "EchoState",
       "root:x",
       "root:y",
       {"tango_command_in_out failed", "XOP internal error"},
       "",
       ""},
      {"an unsigned char result",
       fx,
       "UCharResult",
       "",
       "root:y",
       {"tango_command_in_out failed", "unsupported TANGO data type"},
       "",
       ""},
      {"a 64-bit argument",
       tg_name,
       "DevLong64",
       "root:x",
       "root:y",
       {"tango_command_in_out failed", "unsupported TANGO data type"},
       "",
       ""},
  };
  // The variable has to exist, or the state and 64-bit cases could fail for want of an argument
  // instead of for their type.
  ASSERT_TRUE(igor_model::set_num("root:x", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(FunctionIndex::kCommandInout, {c.dev, c.cmd, c.argin, c.argout}), -1);
    std::vector<std::string> top = reasons();
    top.resize(std::min(top.size(), c.reasons.size()));
    EXPECT_EQ(top, c.reasons);
    if (!c.top_desc.empty()) {
      EXPECT_EQ(error_rows()[0].desc, c.top_desc);
    }
    if (!c.bottom.empty()) {
      EXPECT_EQ(error_rows().back().reason, c.bottom);
    }
    // The stored error code must be -1 after each failure as well; run() separately checks that
    // the code returned to Igor itself stays 0.
    EXPECT_EQ(error_code(), -1);
  }
  // A command without argument or result ignores both texts.
  EXPECT_EQ(run(FunctionIndex::kCommandInout, {tg_name, "DevVoid", "::no such::", "#"}), 0);
}

TEST_F(CommandsTest, SlowCommandHitsTheClientTimeOut) {
  // The 3000 handed to Sleep is ten times this time-out of 300, so the client gives up well before
  // the command ends.
  ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {fixture()}, {300}).value, 0);
  ASSERT_TRUE(igor_model::set_num("root:ms", 3000));
  EXPECT_EQ(run(FunctionIndex::kCommandInout, {fixture(), "Sleep", "root:ms", ""}), -1);
  const std::vector<Row> rows = error_rows();
  // Two records come from the module, and at least one from Tango must lie below them.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].reason, "tango_command_in_out failed");
  EXPECT_EQ(rows[1].reason, "command_inout failed");
  EXPECT_EQ(rows[1].desc, "failed to execute command_inout on device " + fixture());
  EXPECT_EQ(rows[1].origin, "Velmor::command_inout");
  // The time-out is looked for at any depth, as its place depends on how many records Tango stacks
  // up.
  bool timed_out = false;
  for (const Row& r : rows) timed_out = timed_out || r.reason == "API_DeviceTimedOut";
  EXPECT_TRUE(timed_out);
  // Returns to 3000 ms, Tango's usual client time-out, so that later calls on the fixture do not
  // run under 300.
  ASSERT_EQ(call(FunctionIndex::kSetDevTimeout, {fixture()}, {3000}).value, 0);
}

}  // namespace
}  // namespace data_it
