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

struct Case {
  const char* what;
  int from;
  Bytes src;
  int to;
  Bytes want;
};

TEST(HostConvertData2, Table) {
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
    Bytes dest(c.want.size(), 0xEE);
    // Element count from the destination's element size.
    const int t = c.to;
    int bytes = (t & NT_FP64) ? 8 : (t & (NT_FP32 | NT_I32)) ? 4 : (t & NT_I16) ? 2 : 1;
    if (t & NT_CMPLX) bytes *= 2;
    const CountInt count = static_cast<CountInt>(c.want.size()) / bytes;
    ASSERT_EQ(ConvertData2(c.src.data(), dest.data(), count, c.from, c.to), 0) << c.what;
    EXPECT_EQ(dest, c.want) << c.what;
  }
}

TEST(HostConvertData2, InPlaceWideningAndRefusals) {
  // Widening in place: every element is read before it is overwritten.
  unsigned char buf[3 * sizeof(double)] = {};
  const std::int16_t src[3] = {-3, 2, 1000};
  std::memcpy(buf, src, sizeof src);
  ASSERT_EQ(ConvertData2(buf, buf, 3, NT_I16, NT_FP64), 0);
  double got[3];
  std::memcpy(got, buf, sizeof got);
  EXPECT_EQ(got[0], -3);
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(got[2], 1000);

  double d = 1;
  float f = 0;
  EXPECT_EQ(ConvertData2(&d, &f, 1, TEXT_WAVE_TYPE, NT_FP32), BAD_NUMTYPE);
  EXPECT_EQ(ConvertData2(&d, &f, 1, NT_FP64, NT_FP32 | NT_UNSIGNED), BAD_NUMTYPE);
  EXPECT_EQ(ConvertData2(&d, &f, -1, NT_FP64, NT_FP32), BAD_DIMENSIONS);
  EXPECT_EQ(ConvertData2(nullptr, nullptr, 0, NT_FP64, NT_FP32), 0);
  EXPECT_EQ(f, 0);
}

}  // namespace
