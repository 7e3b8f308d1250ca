// Waves of the in-memory Igor: shapes, type codes, the data offset,
// MDChangeWave and text points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/igor_host.h"
#include "host/igor_model.h"

namespace {

class HostWaves : public ::testing::Test {
 protected:
  void SetUp() override { igor_model::reset(); }

  // MDMakeWave in root from up to 4 sizes (the rest of the array zero).
  static int make(const char* name, int type, std::vector<CountInt> dims, waveHndl* w,
                  int overwrite = 1) {
    CountInt sizes[MAX_DIMENSIONS + 1] = {};
    for (std::size_t d = 0; d < dims.size(); ++d) sizes[d] = dims[d];
    return MDMakeWave(w, name, igor_model::root(), sizes, type, overwrite);
  }
  static int change(waveHndl w, int type, std::vector<CountInt> dims) {
    CountInt sizes[MAX_DIMENSIONS + 1] = {};
    for (std::size_t d = 0; d < dims.size(); ++d) sizes[d] = dims[d];
    return MDChangeWave(w, type, sizes);
  }
};

TEST_F(HostWaves, RankIsOnePlusLastNonZeroSize) {
  struct Case {
    std::vector<CountInt> sizes;
    int rank;
    CountInt points;
  };
  const Case cases[] = {
      {{}, 1, 0},     {{5}, 1, 5},          {{0, 4}, 2, 0},
      {{2, 3}, 2, 6}, {{2, 3, 0, 4}, 4, 0}, {{1, 1, 1, 2}, 4, 2},
  };
  for (const Case& c : cases) {
    waveHndl w = nullptr;
    ASSERT_EQ(make("w", NT_FP64, c.sizes, &w), 0);
    int rank = 0;
    CountInt got[MAX_DIMENSIONS + 1];
    std::memset(got, 0x7f, sizeof got);
    ASSERT_EQ(MDGetWaveDimensions(w, &rank, got), 0);
    EXPECT_EQ(rank, c.rank);
    EXPECT_EQ(WavePoints(w), c.points);
    for (int d = 0; d <= MAX_DIMENSIONS; ++d) {
      const CountInt want = d < c.rank && d < static_cast<int>(c.sizes.size()) ? c.sizes[d] : 0;
      EXPECT_EQ(got[d], want) << "dimension " << d << " of rank " << c.rank;
    }
    EXPECT_EQ(igor_model::dims(w).size(), static_cast<std::size_t>(c.rank));
  }
  waveHndl w = nullptr;
  EXPECT_EQ(make("bad", NT_FP64, {2, -1}, &w), BAD_DIMENSIONS);
  CountInt five[MAX_DIMENSIONS + 1] = {1, 1, 1, 1, 2};
  EXPECT_EQ(MDMakeWave(&w, "bad", nullptr, five, NT_FP64, 1), BAD_DIMENSIONS);
  EXPECT_EQ(w, nullptr);
}

TEST_F(HostWaves, TypeCodesAreIgors) {
  for (int base : {NT_FP32, NT_FP64, NT_I8, NT_I16, NT_I32, NT_I8 | NT_UNSIGNED,
                   NT_I16 | NT_UNSIGNED, NT_I32 | NT_UNSIGNED}) {
    for (int type : {base, base | NT_CMPLX}) {
      waveHndl w = nullptr;
      ASSERT_EQ(make("w", type, {2}, &w), 0) << type;
      EXPECT_EQ(WaveType(w), type);
    }
  }
  for (int bad :
       {1, 6, 0x40, 0x41, NT_FP32 | NT_UNSIGNED, NT_FP64 | NT_UNSIGNED, 0x80, 0xC0, 0x100, -1}) {
    waveHndl w = nullptr;
    EXPECT_EQ(make("w", bad, {2}, &w), BAD_NUMTYPE) << bad;
  }
}

// Igor 7 added the 64-bit integer types; below host version 700 every
// operation taking a type code refuses them as Igor 6 knows no such type.
TEST_F(HostWaves, SixtyFourBitTypesExistFromIgor7) {
  const int u64 = NT_I64 | NT_UNSIGNED;
  for (int version : {0, 620, 699, 700, 800}) {
    igor_model::reset();
    igor_model::set_host_version(version);
    const bool has = version >= 700;
    const int want = has ? 0 : BAD_NUMTYPE;
    for (int type : {NT_I64, u64}) {
      waveHndl w = nullptr;
      EXPECT_EQ(make("w", type, {2}, &w), want) << version << " " << type;
      EXPECT_EQ(igor_model::make_wave("root:m", type, {3}) != nullptr, has) << version;
      if (has) {
        EXPECT_EQ(WaveType(w), type);
      }
      waveHndl d = nullptr;
      ASSERT_EQ(make("d", NT_FP64, {2}, &d), 0);
      EXPECT_EQ(change(d, type, {2}), want) << version;
      std::int64_t src = 5;
      std::int64_t dest = 0;
      EXPECT_EQ(ConvertData2(&src, &dest, 1, type, type), want);
      EXPECT_EQ(ConvertData2(&src, &dest, 1, NT_FP64, type), want);
      ASSERT_TRUE(igor_model::set_num("root:v", 1));
      DataObjectValue value{};
      value.nv = NumVarValue{type, 7, 0};
      EXPECT_EQ(SetDataFolderObject(nullptr, "v", VAR_OBJECT, &value), want);
    }
    // No complex 64-bit integers in any version.
    waveHndl w = nullptr;
    EXPECT_EQ(make("c", NT_I64 | NT_CMPLX, {2}, &w), BAD_NUMTYPE);
    EXPECT_EQ(make("c", u64 | NT_CMPLX, {2}, &w), BAD_NUMTYPE);
  }
}

// A type change between the 64-bit types and the others keeps every value
// that fits exactly and saturates the others, without passing through a
// double.
TEST_F(HostWaves, ChangeWaveConvertsSixtyFourBitValuesExactly) {
  igor_model::set_host_version(800);
  waveHndl w = nullptr;
  ASSERT_EQ(make("w", NT_I64, {4}, &w), 0);
  const std::int64_t v[4] = {INT64_MIN, -1, (std::int64_t{1} << 53) + 1, INT64_MAX};
  std::memcpy(igor_model::data(w), v, sizeof v);
  ASSERT_EQ(change(w, NT_I64 | NT_UNSIGNED, {-1}), 0);
  std::uint64_t u[4];
  std::memcpy(u, igor_model::data(w), sizeof u);
  EXPECT_EQ(u[0], 0u);
  EXPECT_EQ(u[1], 0u);
  EXPECT_EQ(u[2], (std::uint64_t{1} << 53) + 1);
  EXPECT_EQ(u[3], static_cast<std::uint64_t>(INT64_MAX));
  ASSERT_EQ(change(w, NT_I32, {-1}), 0);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({0, 0, 2147483647, 2147483647}));
}

TEST_F(HostWaves, NumericDataStartAtTheOffsetGiven) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("w", NT_FP64, {2, 2}, &w), 0);
  BCInt offset = 0;
  ASSERT_EQ(MDAccessNumericWaveData(w, 0, &offset), 0);
  EXPECT_GT(offset, 0);
  char* data = static_cast<char*>(static_cast<void*>(*w)) + offset;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 64, 0u);
  EXPECT_EQ(static_cast<void*>(data), igor_model::data(w));
  const double v[4] = {1, 2, 3, 4};  // column-major: (0,0) (1,0) (0,1) (1,1)
  std::memcpy(data, v, sizeof v);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({1, 2, 3, 4}));
  // Whatever lies before the data is not the data.
  double head = 0;
  std::memcpy(&head, static_cast<void*>(*w), sizeof head);
  EXPECT_NE(head, 1);
  EXPECT_EQ(MDAccessNumericWaveData(w, 1, &offset), BAD_ACCESS_MODE);
  waveHndl t = nullptr;
  ASSERT_EQ(make("t", TEXT_WAVE_TYPE, {2}, &t), 0);
  EXPECT_EQ(MDAccessNumericWaveData(t, 0, &offset), BAD_NUMTYPE);
}

TEST_F(HostWaves, ChangeWaveKeepsHandleTypeCodeAndContents) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("w", NT_FP64, {2, 3}, &w), 0);
  igor_model::set_values(w, {1.5, -2.5, 3, 4, 300, 6});
  WaveHStruct* old_block = *w;

  // Type change: elements converted at the same linear index.
  ASSERT_EQ(change(w, NT_I8 | NT_UNSIGNED, {6}), 0);
  EXPECT_NE(*w, old_block);  // the block moved; the handle did not
  EXPECT_EQ(WaveType(w), NT_I8 | NT_UNSIGNED);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({1, 0, 3, 4, 255, 6}));

  // Growing keeps the first elements and zeroes the new ones; -1 keeps a
  // dimension, a type of -1 the type.
  ASSERT_EQ(change(w, -1, {-1, 2}), 0);
  EXPECT_EQ(igor_model::dims(w), std::vector<CountInt>({6, 2}));
  EXPECT_EQ(WaveType(w), NT_I8 | NT_UNSIGNED);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({1, 0, 3, 4, 255, 6, 0, 0, 0, 0, 0, 0}));

  // Complex unsigned 16 bit, exactly as given; reals become (re, 0).
  const int cu16 = NT_I16 | NT_UNSIGNED | NT_CMPLX;
  ASSERT_EQ(change(w, cu16, {2}), 0);
  EXPECT_EQ(WaveType(w), cu16);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({1, 0, 0, 0}));

  // All sizes zero: a 1-D wave of no points, still numeric.
  ASSERT_EQ(change(w, cu16, {}), 0);
  EXPECT_EQ(WavePoints(w), 0);
  EXPECT_EQ(igor_model::dims(w), std::vector<CountInt>({0}));

  EXPECT_EQ(change(w, TEXT_WAVE_TYPE, {2}), BAD_NUMTYPE);
  EXPECT_EQ(change(w, NT_FP64 | NT_FP32, {2}), BAD_NUMTYPE);
  EXPECT_EQ(change(w, NT_FP64, {-2}), BAD_DIMENSIONS);
  EXPECT_EQ(igor_model::call_count("MDChangeWave"), 7);
}

TEST_F(HostWaves, TextPointsHoldBytesWithoutTerminator) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("t", TEXT_WAVE_TYPE, {2, 2}, &w), 0);
  Handle h = igor_model::make_handle("abc");
  IndexInt at[MAX_DIMENSIONS] = {1, 1};
  ASSERT_EQ(MDSetTextWavePointValue(w, at, h), 0);
  EXPECT_EQ(igor_model::texts(w), std::vector<std::string>({"", "", "", "abc"}));
  Handle out = NewHandle(0);
  ASSERT_EQ(MDGetTextWavePointValue(w, at, out), 0);
  EXPECT_EQ(GetHandleSize(out), 3);
  EXPECT_EQ(igor_model::handle_bytes(out), "abc");
  IndexInt empty[MAX_DIMENSIONS] = {0, 0};
  ASSERT_EQ(MDGetTextWavePointValue(w, empty, out), 0);
  EXPECT_EQ(GetHandleSize(out), 0);

  IndexInt outside[MAX_DIMENSIONS] = {2, 0};
  EXPECT_EQ(MDSetTextWavePointValue(w, outside, h), BAD_INDEX);
  EXPECT_EQ(MDSetTextWavePointValue(w, at, nullptr), USING_NULL_STRVAR);

  // A text wave of 0 rows and 4 columns is 2-D and has no point to write.
  ASSERT_EQ(change(w, TEXT_WAVE_TYPE, {0, 4}), 0);
  EXPECT_EQ(igor_model::dims(w), std::vector<CountInt>({0, 4}));
  EXPECT_EQ(MDSetTextWavePointValue(w, empty, h), BAD_INDEX);
  // Reshaping keeps strings at the same linear index.
  igor_model::set_texts(w, {});
  ASSERT_EQ(change(w, TEXT_WAVE_TYPE, {3}), 0);
  igor_model::set_texts(w, {"x", "y", "z"});
  ASSERT_EQ(change(w, TEXT_WAVE_TYPE, {2, 2}), 0);
  EXPECT_EQ(igor_model::texts(w), std::vector<std::string>({"x", "y", "z", ""}));
  EXPECT_EQ(change(w, NT_FP64, {2}), BAD_NUMTYPE);

  waveHndl n = nullptr;
  ASSERT_EQ(make("n", NT_FP64, {2}, &n), 0);
  EXPECT_EQ(MDGetTextWavePointValue(n, empty, out), BAD_NUMTYPE);
  DisposeHandle(h);
  DisposeHandle(out);
  EXPECT_EQ(igor_model::live_handles(), 0);
}

TEST_F(HostWaves, MakeOverwriteKillAndModified) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("Data", NT_FP64, {2}, &w), 0);
  igor_model::set_values(w, {7, 8});
  WaveHandleModified(w);
  WaveHandleModified(w);
  waveHndl again = nullptr;
  EXPECT_EQ(make("data", NT_FP64, {3}, &again, 0), NAME_CONFLICT);
  EXPECT_EQ(again, nullptr);
  // Overwriting replaces the wave under the same handle, contents fresh.
  ASSERT_EQ(make("DATA", NT_I32, {3}, &again), 0);
  EXPECT_EQ(again, w);
  EXPECT_EQ(igor_model::values(w), std::vector<double>({0, 0, 0}));
  char name[MAX_OBJ_NAME + 1];
  WaveName(w, name);
  EXPECT_STREQ(name, "Data");
  EXPECT_EQ(igor_model::wave_path(w), "root:Data");
  EXPECT_EQ(FetchWaveFromDataFolder(igor_model::root(), "dAtA"), w);

  waveHndl other = igor_model::make_wave("root:other", NT_FP64, {1});
  WaveHandleModified(other);
  EXPECT_EQ(igor_model::modified_count(w), 2);
  EXPECT_EQ(igor_model::modified_count(other), 1);

  ASSERT_EQ(KillWave(w), 0);
  EXPECT_EQ(FetchWaveFromDataFolder(nullptr, "data"), nullptr);
  EXPECT_EQ(KillWave(w), NOWAV);
  int rank = 0;
  CountInt sizes[MAX_DIMENSIONS + 1];
  EXPECT_EQ(MDGetWaveDimensions(w, &rank, sizes), NOWAV);
  EXPECT_EQ(change(w, NT_FP64, {1}), NOWAV);
  EXPECT_EQ(igor_model::wave_path(w), "");
}

// Units of the data and of each dimension: up to 49 bytes, kept by a reshape
// and an overwrite (as the note), each dimension on its own whatever the rank.
TEST_F(HostWaves, UnitsOfDataAndDimensions) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("u", NT_FP64, {4}, &w), 0);
  char units[MAX_UNIT_CHARS + 1];
  for (int d = -1; d < MAX_WAVE_DIMS; ++d) {
    std::memset(units, 'x', sizeof units);
    ASSERT_EQ(MDGetWaveUnits(w, d, units), 0) << d;
    EXPECT_STREQ(units, "") << d;
  }
  const std::string longest(MAX_UNIT_CHARS, 'm');
  ASSERT_EQ(MDSetWaveUnits(w, -1, "V"), 0);
  ASSERT_EQ(MDSetWaveUnits(w, 0, "s"), 0);
  ASSERT_EQ(MDSetWaveUnits(w, 3, (longest + "cut").c_str()), 0);  // chunks of a 1-D wave
  ASSERT_EQ(MDSetWaveUnits(w, 2, "\xc2\xb0" "C"), 0);                 // bytes as given
  EXPECT_EQ(MDSetWaveUnits(w, 4, "x"), BAD_DIMENSIONS);
  EXPECT_EQ(MDSetWaveUnits(w, -2, "x"), BAD_DIMENSIONS);
  EXPECT_EQ(MDGetWaveUnits(w, 4, units), BAD_DIMENSIONS);

  ASSERT_EQ(change(w, NT_I16, {2, 3}), 0);
  waveHndl again = nullptr;
  ASSERT_EQ(make("U", NT_FP32, {5}, &again), 0);
  ASSERT_EQ(again, w);
  const std::vector<std::string> want = {"V", "s", "", "\xc2\xb0" "C", longest};
  for (int d = -1; d < MAX_WAVE_DIMS; ++d) {
    ASSERT_EQ(MDGetWaveUnits(w, d, units), 0);
    EXPECT_EQ(units, want[static_cast<std::size_t>(d + 1)]) << d;
    EXPECT_EQ(igor_model::units(w, d), want[static_cast<std::size_t>(d + 1)]) << d;
  }
  ASSERT_EQ(MDSetWaveUnits(w, 0, ""), 0);
  EXPECT_EQ(igor_model::units(w, 0), "");

  // A wave made new under a killed one's name starts without units.
  ASSERT_EQ(KillWave(w), 0);
  EXPECT_EQ(MDGetWaveUnits(w, -1, units), NOWAV);
  EXPECT_EQ(MDSetWaveUnits(w, -1, "V"), NOWAV);
  ASSERT_EQ(make("u", NT_FP64, {4}, &w), 0);
  EXPECT_EQ(igor_model::units(w, -1), "");
}

}  // namespace

// WaveModCount moves on every change of the wave, Igor's own included, and
// never comes back to a number it gave before; reading leaves it.
TEST_F(HostWaves, ModCountMovesOnEveryChange) {
  waveHndl w = nullptr;
  ASSERT_EQ(make("t", TEXT_WAVE_TYPE, {2, 2}, &w), 0);
  waveHndl other = nullptr;
  ASSERT_EQ(make("other", TEXT_WAVE_TYPE, {2}, &other), 0);
  IndexInt at[MAX_DIMENSIONS] = {1, 1};
  Handle h = NewHandle(1);
  **reinterpret_cast<char**>(h) = 'x';
  const struct {
    const char* change;
    std::function<void()> run;
    bool moves;
  } steps[] = {
      {"text point read", [&] { MDGetTextWavePointValue(w, at, h); }, false},
      {"type and dimensions read", [&] { WaveType(w); WavePoints(w); }, false},
      {"another wave changed", [&] { WaveHandleModified(other); }, false},
      {"text point written", [&] { MDSetTextWavePointValue(w, at, h); }, true},
      {"marked modified", [&] { WaveHandleModified(w); }, true},
      {"units read", [&] { char u[MAX_UNIT_CHARS + 1]; MDGetWaveUnits(w, 0, u); }, false},
      {"units written", [&] { MDSetWaveUnits(w, 0, "s"); }, true},
      {"reshaped", [&] { change(w, TEXT_WAVE_TYPE, {3, 2}); }, true},
      {"replaced under its handle", [&] { make("t", TEXT_WAVE_TYPE, {3, 2}, &w); }, true},
      {"texts set by Igor", [&] { igor_model::set_texts(w, {"a"}); }, true},
  };
  std::vector<int> seen = {WaveModCount(w)};
  for (const auto& s : steps) {
    s.run();
    const int now = WaveModCount(w);
    if (s.moves) {
      EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end()) << s.change;
    } else {
      EXPECT_EQ(now, seen.back()) << s.change;
    }
    seen.push_back(now);
  }
  DisposeHandle(h);
}
