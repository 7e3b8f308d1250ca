// ConvertData2: conversions between Igor's numeric type codes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/igor_host.h"
#include "host/igor_model.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Checks ConvertData2 by comparing raw bytes: each table row packs typed source values and
// expected results into byte vectors, converts, and compares the whole destination. Byte equality
// is stricter than comparing numbers, since a NaN must have the expected bit pattern and a zero
// the expected sign. The first table covers the types present in every host version, the second
// the 64-bit integers, which need a host version set in the model first. The last test covers
// overlapping buffers and refused arguments.
template <typename T>
Bytes bytes_of(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kU8 = NT_I8 | NT_UNSIGNED;
constexpr int kU16 = NT_I16 | NT_UNSIGNED;
constexpr int kU32 = NT_I32 | NT_UNSIGNED;

// One row; it has no element count, because the loop derives that from the size of want, so want
// must hold whole elements of type to.
struct Case {
  const char* what;
  int from;
  Bytes src;
  int to;
  Bytes want;
};

TEST(HostConvertData2, Table) {
  // The row just above FLT_MAX exceeds it by a factor of 1e-9, less than half a float step (about
  // 3e-8 relative), so it rounds back to FLT_MAX, whereas 1e300 overflows to infinity.
  const Case cases[] = {
      {"NaN to i32", NT_FP64, bytes_of<double>({kNaN}), NT_I32, bytes_of<std::int32_t>({0})},
      {"+-Inf to i16", NT_FP64, bytes_of<double>({kInf, -kInf}), NT_I16,
       bytes_of<std::int16_t>({32767, -32768})},
      {"+-Inf to u32", NT_FP32, bytes_of<float>({INFINITY, -INFINITY}), kU32,
       bytes_of<std::uint32_t>({4294967295u, 0})},
      {"4294967295.0 to u32", NT_FP64, bytes_of<double>({4294967295.0}), kU32,
       bytes_of<std::uint32_t>({4294967295u})},
      {"-1.5 to i8", NT_FP64, bytes_of<double>({-1.5}), NT_I8, bytes_of<std::int8_t>({-1})},
      {"300 and -1 to u8", NT_FP64, bytes_of<double>({300, -1}), kU8,
       bytes_of<std::uint8_t>({255, 0})},
      {"truncation toward zero", NT_FP64, bytes_of<double>({2.9, -2.9, 1e10}), NT_I32,
       bytes_of<std::int32_t>({2, -2, 2147483647})},
      {"u32 above 2^31 to f64", kU32, bytes_of<std::uint32_t>({3000000000u, 4294967295u}), NT_FP64,
       bytes_of<double>({3000000000.0, 4294967295.0})},
      {"u32 to i32 saturates", kU32, bytes_of<std::uint32_t>({4294967295u}), NT_I32,
       bytes_of<std::int32_t>({2147483647})},
      {"i8 to u16 saturates", NT_I8, bytes_of<std::int8_t>({-128, 127}), kU16,
       bytes_of<std::uint16_t>({0, 127})},
      {"i32 min to f64", NT_I32, bytes_of<std::int32_t>({INT32_MIN}), NT_FP64,
       bytes_of<double>({-2147483648.0})},
      {"f64 beyond float range", NT_FP64, bytes_of<double>({1e300, -1e300, 0.1}), NT_FP32,
       bytes_of<float>({INFINITY, -INFINITY, 0.1f})},
      {"f64 rounding to FLT_MAX", NT_FP64, bytes_of<double>({FLT_MAX * (1 + 1e-9)}), NT_FP32,
       bytes_of<float>({FLT_MAX})},
      {"NaN to f32", NT_FP64, bytes_of<double>({kNaN}), NT_FP32,
       bytes_of<float>({std::numeric_limits<float>::quiet_NaN()})},
      {"complex to complex", NT_FP64 | NT_CMPLX, bytes_of<double>({1.5, -2.5}), NT_I16 | NT_CMPLX,
       bytes_of<std::int16_t>({1, -2})},
      {"real to complex", NT_FP64, bytes_of<double>({3, 4}), NT_FP32 | NT_CMPLX,
       bytes_of<float>({3, 0, 4, 0})},
      {"complex to real", NT_I32 | NT_CMPLX, bytes_of<std::int32_t>({4, 5, -6, 7}), NT_FP64,
       bytes_of<double>({4, -6})},
      {"same type copies", kU16, bytes_of<std::uint16_t>({1, 65535}), kU16,
       bytes_of<std::uint16_t>({1, 65535})},
  };
  for (const Case& c : cases) {
    // The 0xEE fill makes an element that was never written differ from the expected one; a zero
    // fill would hide it in rows that expect 0.
    Bytes dest(c.want.size(), 0xEE);
    // Element count from the destination's element size.
    const int t = c.to;
    // NT_UNSIGNED matches none of these tests, so kU16 gives 2 like NT_I16. A 64-bit integer code
    // would fall through to 1, so it cannot be used in this table.
    int bytes = (t & NT_FP64) ? 8 : (t & (NT_FP32 | NT_I32)) ? 4 : (t & NT_I16) ? 2 : 1;
    // A complex element is a pair: in "real to complex" the 16 wanted bytes divided by 8 give 2
    // elements, matching the two source doubles.
    if (t & NT_CMPLX) bytes *= 2;
    const CountInt count = static_cast<CountInt>(c.want.size()) / bytes;
    ASSERT_EQ(ConvertData2(c.src.data(), dest.data(), count, c.from, c.to), 0) << c.what;
    EXPECT_EQ(dest, c.want) << c.what;
  }
}

// The 64-bit integer types (host version 700 and later): exact between
// integers, saturating at the target's limits, nearest for floating types.
TEST(HostConvertData2, SixtyFourBitTable) {
  igor_model::reset();
  // Below version 700 the 64-bit codes are refused with BAD_NUMTYPE, so every row here depends on
  // this call.
  igor_model::set_host_version(800);
  constexpr int kI64 = NT_I64;
  constexpr int kU64 = NT_I64 | NT_UNSIGNED;
  constexpr std::int64_t kMin = INT64_MIN;
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::uint64_t kUMax = UINT64_MAX;
  // 2^53 + 1 is the first positive integer a double cannot hold. The integer rows must return
  // 9007199254740993 unchanged, which a detour through double would turn into 9007199254740992,
  // the value expected of the f64 row.
  constexpr std::int64_t k53 = (std::int64_t{1} << 53) + 1;
  struct Case64 {
    const char* what;
    int from;
    Bytes src;
    int to;
    Bytes want;
    // Given by hand, in elements rather than bytes.
    CountInt count;
  };
  // INT64_MAX has no exact double; the nearest is 2^63, one above it. The 9223372036854775808.0
  // source is that value and must saturate to kMax. The literal 9007199254740993.0 is already
  // rounded to 9007199254740992 before the conversion sees it.
  const Case64 cases[] = {
      {"i64 edges to u64", kI64, bytes_of<std::int64_t>({kMin, -1, k53, kMax}), kU64,
       bytes_of<std::uint64_t>({0, 0, std::uint64_t(k53), std::uint64_t(kMax)}), 4},
      {"u64 edges to i64", kU64, bytes_of<std::uint64_t>({kUMax, std::uint64_t(k53)}), kI64,
       bytes_of<std::int64_t>({kMax, k53}), 2},
      {"i64 to i32 saturates", kI64, bytes_of<std::int64_t>({kMin, kMax, -7}), NT_I32,
       bytes_of<std::int32_t>({INT32_MIN, INT32_MAX, -7}), 3},
      {"u64 to u8 saturates", kU64, bytes_of<std::uint64_t>({kUMax, 200}), kU8,
       bytes_of<std::uint8_t>({255, 200}), 2},
      {"u32 and i16 widen exactly", kU32, bytes_of<std::uint32_t>({4294967295u}), kI64,
       bytes_of<std::int64_t>({4294967295}), 1},
      {"i64 to f64 nearest", kI64, bytes_of<std::int64_t>({k53, kMin}), NT_FP64,
       bytes_of<double>({9007199254740992.0, -9223372036854775808.0}), 2},
      {"u64 max to f32", kU64, bytes_of<std::uint64_t>({kUMax}), NT_FP32,
       bytes_of<float>({18446744073709551616.0f}), 1},
      {"f64 to i64: truncation, NaN, limits", NT_FP64,
       bytes_of<double>({-2.9, kNaN, 9223372036854775808.0, -kInf, 9007199254740993.0}), kI64,
       bytes_of<std::int64_t>({-2, 0, kMax, kMin, 9007199254740992}), 5},
      {"f64 to u64: negative, above 2^64", NT_FP64, bytes_of<double>({-1, 1.8446744073709552e19, kInf}),
       kU64, bytes_of<std::uint64_t>({0, kUMax, kUMax}), 3},
      {"complex to i64 keeps the real part", NT_FP64 | NT_CMPLX, bytes_of<double>({3, 4}), kI64,
       bytes_of<std::int64_t>({3}), 1},
  };
  for (const Case64& c : cases) {
    Bytes dest(c.want.size(), 0xEE);
    ASSERT_EQ(ConvertData2(c.src.data(), dest.data(), c.count, c.from, c.to), 0) << c.what;
    EXPECT_EQ(dest, c.want) << c.what;
  }
  igor_model::reset();
}

TEST(HostConvertData2, InPlaceWideningAndRefusals) {
  // Widening in place: every element is read before it is overwritten.
  unsigned char buf[3 * sizeof(double)] = {};
  const std::int16_t src[3] = {-3, 2, 1000};
  // The three sources fill bytes 0 to 5, all inside the first double's 8 bytes. A plain forward
  // loop would destroy 2 and 1000 when storing -3.
  std::memcpy(buf, src, sizeof src);
  ASSERT_EQ(ConvertData2(buf, buf, 3, NT_I16, NT_FP64), 0);
  double got[3];
  std::memcpy(got, buf, sizeof got);
  EXPECT_EQ(got[0], -3);
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(got[2], 1000);

  double d = 1;
  // Stays 0 through all the calls below; since d is 1, a refused call that still converted would
  // show in the final check.
  float f = 0;
  EXPECT_EQ(ConvertData2(&d, &f, 1, TEXT_WAVE_TYPE, NT_FP32), BAD_NUMTYPE);
  // NT_UNSIGNED combines only with integer codes, so the destination type alone causes this
  // refusal.
  EXPECT_EQ(ConvertData2(&d, &f, 1, NT_FP64, NT_FP32 | NT_UNSIGNED), BAD_NUMTYPE);
  EXPECT_EQ(ConvertData2(&d, &f, -1, NT_FP64, NT_FP32), BAD_DIMENSIONS);
  // Zero elements is a valid request, and null pointers are accepted with it.
  EXPECT_EQ(ConvertData2(nullptr, nullptr, 0, NT_FP64, NT_FP32), 0);
  EXPECT_EQ(f, 0);
}

}  // namespace
