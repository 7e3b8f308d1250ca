// Data folders, names, paths and variables of the in-memory Igor, through the
// host operations the module calls.
#include <gtest/gtest.h>

#include <string>

#include "host/igor_host.h"
#include "host/igor_model.h"

namespace {

class HostFolders : public ::testing::Test {
 protected:
  void SetUp() override { igor_model::reset(); }

  static DataFolderHandle named(const char* path, DataFolderHandle start = nullptr) {
    DataFolderHandle df = nullptr;
    return GetNamedDataFolder(start, path, &df) == 0 ? df : nullptr;
  }
};

TEST_F(HostFolders, PathsAbsoluteRelativeAndTrailingColon) {
  DataFolderHandle ab = igor_model::make_folders("root:Alpha:Beta");
  ASSERT_NE(ab, nullptr);
  DataFolderHandle a = igor_model::folder("root:alpha");
  igor_model::set_current(a);
  struct Case {
    const char* path;
    DataFolderHandle want;
  };
  const Case cases[] = {
      {"root", igor_model::root()},
      {"root:", igor_model::root()},
      {"ROOT:ALPHA:beta", ab},
      {"root:alpha:beta:", ab},
      {":beta", ab},
      {":Beta:", ab},
      {":", a},
      {"beta", ab},
      {"::alpha:beta", ab},
      {"root:gamma", nullptr},
      {"alpha:beta", nullptr},
      {"", nullptr},
      {":alpha", nullptr},
      {"root::", nullptr},
  };
  for (const Case& c : cases) {
    DataFolderHandle df = reinterpret_cast<DataFolderHandle>(1);
    const int err = GetNamedDataFolder(nullptr, c.path, &df);
    EXPECT_EQ(df, c.want) << c.path;
    EXPECT_EQ(err, c.want != nullptr ? 0 : NO_SUCH_DATAFOLDER) << c.path;
  }
  // Relative to an explicit start rather than the current folder.
  EXPECT_EQ(named(":alpha:beta", igor_model::root()), ab);
  EXPECT_EQ(igor_model::full_path(ab), "root:Alpha:Beta");  // case as created
}

TEST_F(HostFolders, NamesOf31CharactersOnly) {
  const std::string n31(31, 'f');
  const std::string n32(32, 'f');
  DataFolderHandle df = nullptr;
  EXPECT_EQ(NewDataFolder(nullptr, n31.c_str(), &df), 0);
  EXPECT_EQ(named(("root:" + n31).c_str()), df);
  for (const std::string& bad : {n32, std::string(), std::string("a:b"), std::string("a\"b")}) {
    EXPECT_EQ(NewDataFolder(nullptr, bad.c_str(), &df), BAD_NAME) << bad;
    EXPECT_EQ(df, nullptr);
    EXPECT_EQ(SetIgorIntVar(bad.c_str(), 1, 1), BAD_NAME) << bad;
    CountInt sizes[MAX_DIMENSIONS + 1] = {1};
    waveHndl w = nullptr;
    EXPECT_EQ(MDMakeWave(&w, bad.c_str(), nullptr, sizes, NT_FP64, 1), BAD_NAME) << bad;
  }
  EXPECT_EQ(SetIgorIntVar(n31.c_str(), 1, 1), 0);
  EXPECT_EQ(named(("root:" + n32).c_str()), nullptr);
}

TEST_F(HostFolders, NewDataFolderConflictsOnlyWithFolders) {
  DataFolderHandle df = nullptr;
  ASSERT_EQ(NewDataFolder(igor_model::root(), "tango", &df), 0);
  DataFolderHandle again = nullptr;
  EXPECT_EQ(NewDataFolder(igor_model::root(), "TANGO", &again), NAME_CONFLICT);
  EXPECT_EQ(again, nullptr);
  // Folders have their own namespace: a wave of the folder's name coexists,
  // and Get answers the wave first.
  ASSERT_NE(igor_model::make_wave("root:Tango", NT_FP64, {2}), nullptr);
  int type = 0;
  DataObjectValue v{};
  ASSERT_EQ(GetDataFolderObject(nullptr, "tango", &type, &v), 0);
  EXPECT_EQ(type, WAVE_OBJECT);
  igor_model::kill_object("root:tango");
  ASSERT_EQ(GetDataFolderObject(nullptr, "tango", &type, &v), 0);
  EXPECT_EQ(type, DATAFOLDER_OBJECT);
  EXPECT_EQ(v.dfH, df);
  const std::vector<igor_model::Entry> entries = igor_model::list(igor_model::root());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, igor_model::Kind::kFolder);
  EXPECT_EQ(entries[0].name, "tango");
}

TEST_F(HostFolders, WavesAndVariablesShareOneNamespace) {
  ASSERT_NE(igor_model::make_wave("root:w", NT_FP64, {3}), nullptr);
  ASSERT_TRUE(igor_model::set_num("root:n", 1));
  ASSERT_TRUE(igor_model::set_str("root:s", "x"));
  EXPECT_EQ(SetIgorIntVar("W", 1, 1), NAME_CONFLICT);
  EXPECT_EQ(SetIgorStringVar("N", "a", 1), NAME_CONFLICT);
  const double d = 2;
  EXPECT_EQ(SetIgorFloatingVar("s", &d, 1), NAME_CONFLICT);
  CountInt sizes[MAX_DIMENSIONS + 1] = {4};
  waveHndl w = nullptr;
  EXPECT_EQ(MDMakeWave(&w, "N", nullptr, sizes, NT_FP64, 1), NAME_CONFLICT);
  EXPECT_EQ(FetchWaveFromDataFolder(nullptr, "n"), nullptr);
  EXPECT_NE(FetchWaveFromDataFolder(nullptr, "W"), nullptr);
  EXPECT_FALSE(igor_model::set_num("root:s", 1));
  EXPECT_EQ(igor_model::make_wave("root:S", NT_FP64, {1}), nullptr);
}

TEST_F(HostFolders, SettersWorkInTheCurrentFolder) {
  DataFolderHandle a = igor_model::make_folders("root:a");
  ASSERT_EQ(SetCurrentDataFolder(a), 0);
  DataFolderHandle cur = nullptr;
  ASSERT_EQ(GetCurrentDataFolder(&cur), 0);
  EXPECT_EQ(cur, a);
  const double re = 1.5, im = -2;
  EXPECT_EQ(SetIgorIntVar("i", -7, 1), 0);
  EXPECT_EQ(SetIgorFloatingVar("f", &re, 1), 0);
  EXPECT_EQ(SetIgorComplexVar("c", &re, &im, 1), 0);
  EXPECT_EQ(SetIgorStringVar("s", "text", 1), 0);
  EXPECT_EQ(igor_model::num_var("root:a:i")->re, -7);
  EXPECT_EQ(igor_model::num_var("root:a:F")->re, 1.5);
  const igor_model::NumVar c = *igor_model::num_var(":c");
  EXPECT_TRUE(c.complex);
  EXPECT_EQ(c.im, -2);
  EXPECT_EQ(igor_model::str_var("root:a:s"), "text");
  EXPECT_FALSE(igor_model::num_var("root:i").has_value());
  // Overwrite keeps one object; a real setter makes a complex variable real.
  EXPECT_EQ(SetIgorFloatingVar("C", &re, 1), 0);
  EXPECT_FALSE(igor_model::num_var("root:a:c")->complex);
  EXPECT_EQ(igor_model::list(a).size(), 4u);
}

TEST_F(HostFolders, DataFolderObjectsRoundTrip) {
  ASSERT_TRUE(igor_model::set_num("root:n", 0));
  ASSERT_TRUE(igor_model::set_str("root:s", ""));
  DataObjectValue v{};
  // Integer type 0x20 with an unsigned 32-bit value and a signed one.
  for (double x : {4294967295.0, -2147483648.0}) {
    v.nv = NumVarValue{NT_I32, x, 0};
    ASSERT_EQ(SetDataFolderObject(nullptr, "N", VAR_OBJECT, &v), 0);
    int type = 0;
    DataObjectValue got{};
    ASSERT_EQ(GetDataFolderObject(nullptr, "n", &type, &got), 0);
    EXPECT_EQ(type, VAR_OBJECT);
    EXPECT_EQ(got.nv.numType, NT_I32);
    EXPECT_EQ(got.nv.realValue, x);
  }
  v.nv = NumVarValue{NT_FP64 | NT_CMPLX, 1, 2};
  ASSERT_EQ(SetDataFolderObject(nullptr, "n", VAR_OBJECT, &v), 0);
  EXPECT_EQ(igor_model::num_var("n")->im, 2);
  EXPECT_TRUE(igor_model::num_var("n")->complex);

  // A string handle is copied; the one Get answers is the host's own and
  // holds the bytes without a terminator.
  v.strH = igor_model::make_handle(std::string("a\0b", 3));
  ASSERT_EQ(SetDataFolderObject(nullptr, "s", STR_OBJECT, &v), 0);
  DisposeHandle(v.strH);
  int type = 0;
  DataObjectValue got{};
  ASSERT_EQ(GetDataFolderObject(nullptr, "s", &type, &got), 0);
  EXPECT_EQ(type, STR_OBJECT);
  EXPECT_EQ(GetHandleSize(got.strH), 3);
  EXPECT_EQ(std::string(static_cast<char*>(*got.strH), 3), std::string("a\0b", 3));
  // Writing a variable's own handle back is a no-op, not a use after free.
  ASSERT_EQ(SetDataFolderObject(nullptr, "s", STR_OBJECT, &got), 0);
  EXPECT_EQ(igor_model::str_var("s"), std::string("a\0b", 3));
  EXPECT_EQ(igor_model::live_handles(), 0);
}

TEST_F(HostFolders, SetDataFolderObjectRefusals) {
  ASSERT_TRUE(igor_model::set_num("root:n", 0));
  ASSERT_NE(igor_model::make_wave("root:w", NT_FP64, {1}), nullptr);
  igor_model::make_folders("root:f");
  DataObjectValue num{};
  num.nv = NumVarValue{NT_FP64, 1, 0};
  DataObjectValue str{};
  str.strH = igor_model::make_handle("x");
  struct Case {
    const char* name;
    int type;
    DataObjectValue* value;
    int want;
  };
  const Case cases[] = {
      {"missing", VAR_OBJECT, &num, NO_SUCH_OBJECT}, {"w", VAR_OBJECT, &num, NAME_CONFLICT},
      {"n", STR_OBJECT, &str, NAME_CONFLICT},        {"f", VAR_OBJECT, &num, NAME_CONFLICT},
      {"n", WAVE_OBJECT, &num, BAD_OBJECT_TYPE},     {"n", 2, &num, BAD_OBJECT_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDataFolderObject(nullptr, c.name, c.type, c.value), c.want) << c.name;
  }
  DisposeHandle(str.strH);
  num.nv.numType = NT_FP64 | NT_UNSIGNED;
  EXPECT_EQ(SetDataFolderObject(nullptr, "n", VAR_OBJECT, &num), BAD_NUMTYPE);
  int type = -1;
  EXPECT_EQ(GetDataFolderObject(nullptr, "missing", &type, nullptr), NO_SUCH_OBJECT);
  EXPECT_EQ(type, 0);
}

TEST_F(HostFolders, KilledFolderHandlesAndCurrentFolder) {
  DataFolderHandle b = igor_model::make_folders("root:a:b");
  igor_model::set_current(b);
  ASSERT_TRUE(igor_model::kill_folder("root:a"));
  EXPECT_EQ(igor_model::current(), igor_model::root());
  EXPECT_EQ(SetCurrentDataFolder(b), NO_SUCH_DATAFOLDER);
  DataFolderHandle df = nullptr;
  EXPECT_EQ(NewDataFolder(b, "c", &df), NO_SUCH_DATAFOLDER);
  EXPECT_FALSE(igor_model::kill_folder("root"));
  EXPECT_FALSE(igor_model::kill_folder("root:a"));
}

}  // namespace
