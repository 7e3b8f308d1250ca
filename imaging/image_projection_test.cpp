#include "imaging/image_projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using imaging::ProjectionMode;
using imaging::ProjectionRegion;
using imaging::VectorPath;

const VectorPath kPaths[] = {VectorPath::kPortable, VectorPath::kSse2, VectorPath::kAvx2};

std::string path_name(VectorPath path) {
  switch (path) {
    case VectorPath::kPortable: return "portable";
    case VectorPath::kSse2: return "sse2";
    case VectorPath::kAvx2: return "avx2";
  }
  return "?";
}

// The plain loop: one element at a time converted to double and added in
// double from 0.0, in increasing q (mode 0) or increasing p (mode 1).
template <typename T>
std::vector<double> plain_projection(const std::vector<T>& img, std::size_t rows,
                                     const ProjectionRegion& r, ProjectionMode mode) {
  std::vector<double> out;
  if (mode == imaging::kSumAlongQ) {
    for (std::size_t p = r.p0; p <= r.p1; ++p) {
      double s = 0.0;
      for (std::size_t q = r.q0; q <= r.q1; ++q) s += static_cast<double>(img[q * rows + p]);
      out.push_back(s);
    }
  } else {
    for (std::size_t q = r.q0; q <= r.q1; ++q) {
      double s = 0.0;
      for (std::size_t p = r.p0; p <= r.p1; ++p) s += static_cast<double>(img[q * rows + p]);
      out.push_back(s);
    }
  }
  return out;
}

// Projects on every path this processor has and compares each result, bit
// for bit, with the plain loop; the output's neighbours must stay untouched.
template <typename T>
void expect_plain_on_every_path(const std::vector<T>& img, std::size_t rows,
                                const ProjectionRegion& r, ProjectionMode mode) {
  const std::vector<double> expected = plain_projection(img, rows, r, mode);
  const double sentinel = -12345.5;
  for (VectorPath path : kPaths) {
    if (!imaging::vector_path_available(path)) continue;
    SCOPED_TRACE(testing::Message() << path_name(path) << ", mode " << int(mode) << ", rows "
                                    << rows << ", region (" << r.p0 << ", " << r.q0 << ") - ("
                                    << r.p1 << ", " << r.q1 << ")");
    std::vector<double> out(expected.size() + 2, sentinel);
    imaging::compute_image_projection(img.data(), rows, r, mode, out.data() + 1, path);
    EXPECT_EQ(std::memcmp(out.data() + 1, expected.data(), expected.size() * sizeof(double)), 0)
        << "first values " << out[1] << " against " << expected[0];
    EXPECT_EQ(std::memcmp(&out.front(), &sentinel, sizeof sentinel), 0);
    EXPECT_EQ(std::memcmp(&out.back(), &sentinel, sizeof sentinel), 0);
  }
}

template <typename T>
std::vector<T> random_pixels(std::size_t n, std::mt19937_64& rng) {
  std::vector<T> v(n);
  std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(),
                                             std::numeric_limits<T>::max());
  for (T& x : v) x = static_cast<T>(d(rng));
  return v;
}

// Images of every integer type filled with their smallest value, their
// largest, and random values, 4133 x 27 (odd both ways); column lengths
// around the vector widths and the whole column, starting off alignment, and
// numbers of columns around the pass of eight; the last rows and columns of
// the image included, so that a read past the region's end would show.
template <typename T>
void check_small_images(std::mt19937_64& rng) {
  const std::size_t rows = 4133, cols = 27;
  const std::vector<std::vector<T>> images = {
      std::vector<T>(rows * cols, std::numeric_limits<T>::min()),
      std::vector<T>(rows * cols, std::numeric_limits<T>::max()),
      random_pixels<T>(rows * cols, rng),
  };
  for (const std::vector<T>& img : images) {
    for (std::size_t np : {1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 1000, 4129}) {
      for (std::size_t p0 : {std::size_t{3}, rows - np}) {
        const ProjectionRegion r{p0, p0 + np - 1, 1, 11};
        expect_plain_on_every_path(img, rows, r, imaging::kSumAlongP);
        expect_plain_on_every_path(img, rows, r, imaging::kSumAlongQ);
      }
    }
    for (std::size_t nq : {1, 7, 8, 9, 17, 27}) {
      const ProjectionRegion r{5, rows - 1, cols - nq, cols - 1};
      expect_plain_on_every_path(img, rows, r, imaging::kSumAlongQ);
      expect_plain_on_every_path(img, rows, r, imaging::kSumAlongP);
    }
  }
}

TEST(ImageProjectionPaths, imaging_integer_sums_equal_the_double_loop) {
  std::mt19937_64 rng(20261221);
  check_small_images<std::int8_t>(rng);
  check_small_images<std::uint8_t>(rng);
  check_small_images<std::int16_t>(rng);
  check_small_images<std::uint16_t>(rng);
  check_small_images<std::int32_t>(rng);
  check_small_images<std::uint32_t>(rng);
}

// The benchmark's images, 4096 x 4096, at the values that make the largest
// sums (all 255, all -128, all 65535), the whole image and its 1000 x 1000
// region from (1000, 1000), both modes.
template <typename T>
void check_full_image(T value) {
  constexpr std::size_t kSide = 4096;
  const std::vector<T> img(kSide * kSide, value);
  for (const ProjectionRegion& r :
       {ProjectionRegion{0, kSide - 1, 0, kSide - 1}, ProjectionRegion{1000, 1999, 1000, 1999}}) {
    expect_plain_on_every_path(img, kSide, r, imaging::kSumAlongQ);
    expect_plain_on_every_path(img, kSide, r, imaging::kSumAlongP);
  }
}

TEST(ImageProjectionPaths, imaging_largest_images_at_extreme_values) {
  check_full_image<std::uint8_t>(255);
  check_full_image<std::int8_t>(-128);
  check_full_image<std::uint16_t>(65535);
}

// Sums that pass the width of the integer lanes they are first gathered in:
// more than 65537 columns of 16-bit extremes (mode 0), and columns of more
// than 2^21 16-bit elements (mode 1, pairs summed in 32-bit lanes).
TEST(ImageProjectionPaths, imaging_sums_wider_than_the_first_lanes) {
  {
    const std::size_t rows = 5, cols = 65537 + 21;
    const ProjectionRegion r{0, rows - 1, 0, cols - 1};
    expect_plain_on_every_path(std::vector<std::uint16_t>(rows * cols, 65535), rows, r,
                               imaging::kSumAlongQ);
    expect_plain_on_every_path(std::vector<std::int16_t>(rows * cols, 32767), rows, r,
                               imaging::kSumAlongQ);
    expect_plain_on_every_path(std::vector<std::int16_t>(rows * cols, -32768), rows, r,
                               imaging::kSumAlongQ);
  }
  {
    const std::size_t rows = (std::size_t{1} << 21) + 5, cols = 2;
    const ProjectionRegion r{1, rows - 1, 0, cols - 1};
    for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{65535}}) {
      expect_plain_on_every_path(std::vector<std::uint16_t>(rows * cols, v), rows, r,
                                 imaging::kSumAlongP);
    }
    expect_plain_on_every_path(std::vector<std::int16_t>(rows * cols, -32768), rows, r,
                               imaging::kSumAlongP);
    expect_plain_on_every_path(std::vector<std::int16_t>(rows * cols, 32767), rows, r,
                               imaging::kSumAlongP);
  }
}

// 32-bit images whose sums pass 2^53, where additions in double round: the
// result is still that of the double loop, rounding included. 2^21 terms of
// 2^32 - 1 stay below 2^53; 2^21 + 3 do not.
TEST(ImageProjectionPaths, imaging_32_bit_sums_past_2_to_53_round_as_in_double) {
  const std::size_t kTerms[] = {std::size_t{1} << 21, (std::size_t{1} << 21) + 3};
  for (std::size_t n : kTerms) {
    const std::vector<std::uint32_t> u(2 * n, 0xFFFFFFFFu);
    const std::vector<std::int32_t> s(2 * n, std::numeric_limits<std::int32_t>::min());
    expect_plain_on_every_path(u, n, ProjectionRegion{0, n - 1, 0, 1}, imaging::kSumAlongP);
    expect_plain_on_every_path(u, 2, ProjectionRegion{0, 1, 0, n - 1}, imaging::kSumAlongQ);
    expect_plain_on_every_path(s, n, ProjectionRegion{0, n - 1, 0, 1}, imaging::kSumAlongP);
    expect_plain_on_every_path(s, 2, ProjectionRegion{0, 1, 0, n - 1}, imaging::kSumAlongQ);
  }
  // The double loop does round there: the test above compares real roundings.
  const std::vector<std::uint32_t> u(std::size_t{1} << 22, 0xFFFFFFFFu);
  const std::size_t n = (std::size_t{1} << 21) + 3;
  const std::vector<double> sum =
      plain_projection(u, n, ProjectionRegion{0, n - 1, 0, 0}, imaging::kSumAlongP);
  EXPECT_NE(sum[0], static_cast<double>(n) * 4294967295.0);
}

// Doubles with mixed signs and magnitudes, so that any change in the order
// of the additions changes the rounded sums, on every path, with column
// counts around the eight summed side by side.
TEST(ImageProjectionPaths, imaging_double_sums_keep_their_order) {
  std::mt19937_64 rng(7);
  const std::size_t rows = 1037, cols = 29;
  std::vector<double> img(rows * cols);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (double& x : img) x = std::ldexp(mantissa(rng), exponent(rng));
  for (std::size_t nq : {1, 7, 8, 9, 16, 17, 29}) {
    for (std::size_t np : {1, 3, 4, 5, 8, 9, 1000, 1037}) {
      const ProjectionRegion r{rows - np, rows - 1, cols - nq, cols - 1};
      expect_plain_on_every_path(img, rows, r, imaging::kSumAlongP);
      expect_plain_on_every_path(img, rows, r, imaging::kSumAlongQ);
    }
  }
}

}  // namespace
