#include "tools/velmor-host/script_parser.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tools/velmor-host/script_lexer.h"

namespace velmor_host {
namespace {

TEST(SplitStatements, SemicolonsAndCommentsOutsideStringsOnly) {
  const struct {
    const char* line;
    std::vector<std::string> statements;
  } cases[] = {
      {"print 1; print 2", {"print 1", "print 2"}},
      {"print \"a;b\"; print 2", {"print \"a;b\"", "print 2"}},
      {"print \"q\\\";\" ;", {"print \"q\\\";\""}},
      {"print 1 // print 2; print 3", {"print 1"}},
      {"print \"//x\"", {"print \"//x\""}},
      {" ; ;", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_statements(c.line), c.statements) << c.line;
  EXPECT_THROW(split_statements("print \"open; print 2"), ScriptError);
}

TEST(Tokenize, StringEscapesAndNumbers) {
  const std::vector<Token> t = tokenize(R"(f("a\"b\\c\td\ne\rf", -2.5e3, 0x10, root:a:b))");
  ASSERT_EQ(t.size(), 12u);
  EXPECT_EQ(t[2].kind, Token::Kind::kString);
  EXPECT_EQ(t[2].text, "a\"b\\c\td\ne\rf");
  EXPECT_EQ(t[4].text, "-");
  EXPECT_EQ(t[5].number, 2500);
  EXPECT_EQ(t[7].number, 16);
  EXPECT_EQ(t[9].kind, Token::Kind::kName);
  EXPECT_EQ(t[9].text, "root:a:b");
  EXPECT_EQ(t[11].kind, Token::Kind::kEnd);
}

Statement parse(const std::string& s) { return ScriptParser(xop::xopf_table()).parse(s); }

TEST(ScriptParser, MakeVariants) {
  const struct {
    const char* statement;
    int type;
    std::vector<CountInt> dims;
    std::vector<double> numbers;
  } cases[] = {
      {"Make w", NT_FP32, {128}, {}},
      {"make/o/d w = {1, -2, NaN}", NT_FP64, {3}, {1, -2, NAN}},
      {"Make/N=4/I/U w", NT_I32 | NT_UNSIGNED, {4}, {}},
      {"Make/W/N=(3,2) w", NT_I16, {3, 2}, {}},
      {"Make/B/N=(3,0) w", NT_I8, {3}, {}},
      {"Make/S/N=(2,3) w = {1, 2, 3, 4, 5, 6}", NT_FP32, {2, 3}, {1, 2, 3, 4, 5, 6}},
      {"Make/D w = {{1, 2, 3}, {10, 20, 30}}", NT_FP64, {3, 2}, {1, 2, 3, 10, 20, 30}},
      {"Make/C w = {cmplx(1, 2), 3}", NT_FP32 | NT_CMPLX, {2}, {1, 2, 3, 0}},
      {"Make/D w = {}", NT_FP64, {0}, {}},
  };
  for (const auto& c : cases) {
    const Statement st = parse(c.statement);
    EXPECT_EQ(st.kind, Statement::Kind::kMake) << c.statement;
    EXPECT_EQ(st.wave_type, c.type) << c.statement;
    EXPECT_EQ(st.dims, c.dims) << c.statement;
    ASSERT_EQ(st.numbers.size(), c.numbers.size()) << c.statement;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      if (std::isnan(c.numbers[i])) {
        EXPECT_TRUE(std::isnan(st.numbers[i])) << c.statement;
      } else {
        EXPECT_EQ(st.numbers[i], c.numbers[i]) << c.statement;
      }
    }
  }
  const Statement t = parse("Make/O/T root:t = {\"a\", \"b\"}");
  EXPECT_EQ(t.wave_type, TEXT_WAVE_TYPE);
  EXPECT_TRUE(t.overwrite);
  EXPECT_EQ(t.paths, std::vector<std::string>{"root:t"});
  EXPECT_EQ(t.texts, (std::vector<std::string>{"a", "b"}));
}

// Make/L exists from Igor 7 on. Its values are taken exactly: integer
// literals digit for digit, other numbers as the host converts a double,
// both saturating at the type's limits.
TEST(ScriptParser, MakeSixtyFourBitIntegers) {
  ScriptParser igor8(xop::xopf_table());
  igor8.set_igor_version(800);
  const std::uint64_t kMin = std::uint64_t{1} << 63;
  const struct {
    const char* statement;
    int type;
    std::vector<std::uint64_t> integers;
  } cases[] = {
      {"Make/L w = {-9223372036854775808, 9223372036854775807, -1}", NT_I64,
       {kMin, kMin - 1, UINT64_MAX}},
      {"Make/L w = {-9223372036854775809, 99999999999999999999, 0x7fffffffffffffff}", NT_I64,
       {kMin, kMin - 1, kMin - 1}},
      {"Make/L/U w = {18446744073709551615, 0xFFFFFFFFFFFFFFFF, 18446744073709551616, -1}",
       NT_I64 | NT_UNSIGNED, {UINT64_MAX, UINT64_MAX, UINT64_MAX, 0}},
      {"Make/L w = {2.9, -2.9, NaN, Inf, -Inf, 1e19, 9007199254740993.0}", NT_I64,
       {2, static_cast<std::uint64_t>(-2), 0, kMin - 1, kMin, kMin - 1, 9007199254740992}},
      {"Make/U/L w = {1e30, -0.5, -0}", NT_I64 | NT_UNSIGNED, {UINT64_MAX, 0, 0}},
  };
  for (const auto& c : cases) {
    const Statement st = igor8.parse(c.statement);
    EXPECT_EQ(st.wave_type, c.type) << c.statement;
    EXPECT_EQ(st.integers, c.integers) << c.statement;
    EXPECT_TRUE(st.numbers.empty()) << c.statement;
  }
  EXPECT_EQ(igor8.parse("Make/L/N=(2,2) w").wave_type, NT_I64);
  const struct {
    int version;
    const char* statement;
    const char* message;
  } errors[] = {
      {620, "Make/L w", "syntax error: unknown flag /L"},
      {699, "Make/L/U w", "syntax error: unknown flag /L"},
      {800, "Make/L/C w", "syntax error: /C does not apply to 64-bit integer waves"},
      {800, "Make/L/I w", "syntax error: conflicting flags /L and /I"},
      {800, "Make/U/D w", "syntax error: /U needs an integer type (/L, /I, /W or /B)"},
      {620, "Make/U/D w", "syntax error: /U needs an integer type (/I, /W or /B)"},
  };
  for (const auto& e : errors) {
    ScriptParser p(xop::xopf_table());
    p.set_igor_version(e.version);
    try {
      p.parse(e.statement);
      ADD_FAILURE() << e.statement << " parsed at " << e.version;
    } catch (const ScriptError& x) {
      EXPECT_EQ(std::string(x.what()), e.message) << e.statement;
    }
  }
}

TEST(ScriptParser, FileStatements) {
  const Statement save = parse("save/o/c root:w as :f");
  EXPECT_EQ(save.kind, Statement::Kind::kSave);
  EXPECT_TRUE(save.overwrite);
  EXPECT_EQ(save.paths, std::vector<std::string>{"root:w"});
  ASSERT_EQ(save.items.size(), 1u);
  EXPECT_EQ(save.items[0].kind, Item::Kind::kPath);  // a string variable holding the name
  const Statement data = parse("SaveData/T=run_7/L=5/R/O \"out/d.pxp\"");
  EXPECT_EQ(data.kind, Statement::Kind::kSaveData);
  EXPECT_TRUE(data.top_folder && data.recursive && data.overwrite);
  EXPECT_EQ(data.top_name, "run_7");
  EXPECT_EQ(data.objects, 5);
  EXPECT_EQ(data.items[0].text, "out/d.pxp");
  const Statement plain = parse("SaveData/T \"d.pxp\"");
  EXPECT_TRUE(plain.top_folder);
  EXPECT_EQ(plain.top_name, "");
  EXPECT_EQ(plain.objects, 7);
  EXPECT_FALSE(plain.recursive);
  const Statement load = parse("LoadData/R \"d.pxp\"");
  EXPECT_TRUE(load.recursive);
  EXPECT_FALSE(load.overwrite);
  EXPECT_EQ(parse("SaveExperiment as \"e.pxp\"").kind, Statement::Kind::kSaveExperiment);
  EXPECT_EQ(parse("LoadWave/O \"w.ibw\"").kind, Statement::Kind::kLoadWave);
  const Statement kill = parse("Note/K w");
  EXPECT_TRUE(kill.kill);
  EXPECT_TRUE(kill.items.empty());
}

TEST(ScriptParser, CallsAndItems) {
  const Statement st = parse("print TANGO_OPEN_DEVICE(\"a/b/c\"), root:w[1][2], numpnts(:x), -Inf");
  ASSERT_EQ(st.items.size(), 4u);
  EXPECT_EQ(st.items[0].function, 0);
  EXPECT_EQ(st.items[1].kind, Item::Kind::kPath);
  EXPECT_EQ(st.items[1].indices, (std::vector<CountInt>{1, 2}));
  EXPECT_EQ(st.items[2].builtin, Builtin::kNumpnts);
  EXPECT_EQ(st.items[3].number, -INFINITY);
  const Statement m = parse("message 15 -1");
  EXPECT_EQ(m.message, 15);
  EXPECT_EQ(m.message_items, std::vector<long long>{-1});
}

TEST(ScriptParser, Errors) {
  const struct {
    const char* statement;
    const char* message;
  } cases[] = {
      {"tango_nope(1)", "unknown name tango_nope"},
      {"frobnicate 3", "unknown name frobnicate"},
      {"print nope(1)", "unknown name nope"},
      {"print (1", "syntax error: expected a value, found \"(\""},
      {"print 1 2", "syntax error: unexpected \"2\""},
      {"tango_open_device()", "syntax error: tango_open_device takes 1 argument, got 0"},
      {"tango_open_device(1)", "syntax error: argument 1 of tango_open_device must be a string"},
      {"tango_set_dev_timeout(\"d\", \"x\")",
       "syntax error: argument 2 of tango_set_dev_timeout must be a number"},
      {"tango_compute_image_proj(\"s\", d, 0, 0, 0, 1, 1)",
       "syntax error: argument 1 of tango_compute_image_proj must be a wave"},
      {"print \"a\\q\"", "syntax error: unknown escape \\q"},
      {"Make/D/I w", "syntax error: conflicting flags /D and /I"},
      {"Make/U w", "syntax error: /U needs an integer type (/I, /W or /B)"},
      {"Make/T/C w", "syntax error: /C does not apply to text waves"},
      {"Make/N=(2,2) w = {1, 2, 3}", "syntax error: 3 values for 4 points"},
      {"Make w = {{1, 2}, {3}}", "syntax error: columns of different lengths"},
      {"Make/T w = {1}", "syntax error: expected a string, found \"1\""},
      {"Make/Q w", "syntax error: unknown flag /Q"},
      {"Make/N=1.5 w", "syntax error: expected a size (an integer)"},
      {"Make root:", "syntax error: expected an object name after root:"},
      {"Variable v = cmplx(1, 2)", "syntax error: a complex value needs Variable/C"},
      {"String s = 1", "syntax error: String needs a string value"},
      {"print w[-1]", "syntax error: a point index must not be negative"},
      {"idle", "syntax error: expected a number of milliseconds, found end of statement"},
      {"print 12ab", "syntax error: bad number 12a"},
      {"print 1 $", "syntax error: unexpected character $"},
      {"Save w as \"w.ibw\"", "syntax error: Save needs /C (an Igor binary wave file)"},
      {"Save/C w \"w.ibw\"", "syntax error: expected \"as\", found string w.ibw"},
      {"SaveData/L=8 \"d.pxp\"",
       "syntax error: /L takes 1 to 7 (1 waves, 2 numeric variables, 4 strings)"},
      {"SaveData/T=abcdefghijklmnopqrstuvwxyz_123456 \"d.pxp\"",
       "syntax error: bad folder name abcdefghijklmnopqrstuvwxyz_123456"},
      {"SaveData/X \"d.pxp\"", "syntax error: unknown flag /X"},
      {"LoadData/Z \"d.pxp\"", "syntax error: unknown flag /Z"},
      {"LoadWave 1", "syntax error: expected a file name, found \"1\""},
      {"SaveExperiment \"e.pxp\"", "syntax error: expected \"as\", found string e.pxp"},
      {"Note w", "syntax error: expected \",\", found end of statement"},
  };
  for (const auto& c : cases) {
    try {
      parse(c.statement);
      ADD_FAILURE() << c.statement << " parsed";
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.statement;
    }
  }
}

}  // namespace
}  // namespace velmor_host
