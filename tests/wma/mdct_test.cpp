// The inverse MDCT against its defining sum.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "wma/mdct.hpp"

namespace zantho::wma {
namespace {

// y[m] = sum_k X[k] cos(pi/N (m + 1/2 + N/2)(k + 1/2)), m < 2N, in long double.
std::vector<long double> definition(const std::vector<float>& x) {
  // Accumulating in long double keeps the reference's own rounding far below the 1e-12 tolerance
  // applied to the double output. The cost is n times 2n cosines, which is small at the sizes
  // tested here.
  const size_t n = x.size();
  std::vector<long double> y(2 * n);
  const long double pi = std::numbers::pi_v<long double>;
  for (size_t m = 0; m < 2 * n; ++m) {
    long double s = 0;
    for (size_t k = 0; k < n; ++k)
      s += x[k] * std::cos(pi / n * (m + 0.5L + n / 2.0L) * (k + 0.5L));
    y[m] = s;
  }
  return y;
}

std::vector<float> random_input(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (auto& v : x) v = dist(rng);
  return x;
}

TEST(Mdct, BothPathsMatchTheDefinition) {
  for (size_t n : {4u, 8u, 16u, 64u}) {
    SCOPED_TRACE(n);
    // Seeding with the size gives each size its own fixed, reproducible input.
    const auto x = random_input(n, unsigned(n));
    const auto y = definition(x);
    const double scale = 0.75;
    MdctNaive fft(n, scale);
    ASSERT_TRUE(fft.uses_fft());
    std::vector<double> got(n);
    fft.imdct_half_f64(got.data(), x.data());
    // The half output is the middle n of the 2n defined samples, negated and scaled. For n = 8,
    // got[0] must match -0.75 * y[4] and got[7] must match -0.75 * y[11].
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], double(-scale * y[n / 2 + j]), 1e-12) << j;
  }
  // Sizes that are not powers of two take the direct sum.
  for (size_t n : {6u, 12u, 20u}) {
    SCOPED_TRACE(n);
    const auto x = random_input(n, unsigned(n));
    const auto y = definition(x);
    MdctNaive direct(n, 1.0);
    ASSERT_FALSE(direct.uses_fft());
    std::vector<double> got(n);
    direct.imdct_half_f64(got.data(), x.data());
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(got[j], double(-y[n / 2 + j]), 1e-12) << j;
  }
}

TEST(Mdct, EveryDecoderSizeUsesTheFft) {
  // Every power of two from 64 to 8192 is checked, which makes eight sizes.
  for (size_t n = 64; n <= 8192; n *= 2) EXPECT_TRUE(MdctNaive(n, 1.0).uses_fft()) << n;
}

TEST(Mdct, TwoPointTransform) {
  MdctNaive m(2, 2.0);
  const float in[2] = {0.5f, -0.25f};
  float out[2];
  m.imdct_half(out, in);
  // For n = 2 the two outputs are written out by hand as sine and cosine of pi/8 combinations of
  // the inputs, times the scale 2.
  const double s = std::sin(std::numbers::pi / 8), c = std::cos(std::numbers::pi / 8);
  EXPECT_NEAR(out[0], 2.0 * (s * 0.5 - c * -0.25), 1e-6);
  EXPECT_NEAR(out[1], 2.0 * (c * 0.5 + s * -0.25), 1e-6);
}

TEST(Mdct, ScaleIsExact) {
  const auto x = random_input(256, 7);
  // 1/32768 is a power of two, so scaling by it is exact in binary floating point. That is why
  // EXPECT_DOUBLE_EQ, which allows only a few ulps, can be used.
  MdctNaive one(256, 1.0), small(256, 1.0 / 32768);
  std::vector<double> a(256), b(256);
  one.imdct_half_f64(a.data(), x.data());
  small.imdct_half_f64(b.data(), x.data());
  for (size_t i = 0; i < 256; ++i) EXPECT_DOUBLE_EQ(b[i], a[i] / 32768) << i;
}

TEST(Mdct, FullOutputSymmetries) {
  const size_t n = 32;
  const auto x = random_input(n, 3);
  MdctNaive m(n, 1.0);
  std::vector<float> out(2 * n);
  m.imdct_full(out.data(), x.data());
  for (size_t k = 0; k < n / 2; ++k) {
    // EXPECT_EQ demands bitwise-equal mirrored values, not merely close ones. The first half is
    // antisymmetric about its middle and the second half is symmetric.
    EXPECT_EQ(out[k], -out[n - 1 - k]) << k;
    EXPECT_EQ(out[2 * n - 1 - k], out[n + k]) << k;
  }
}

TEST(Mdct, TinySizesWriteNothing) {
  for (size_t n : {0u, 1u}) {
    MdctNaive m(n, 1.0);
    float in[2] = {1, 1};
    // 42 is a sentinel: if it survives, imdct_half wrote nothing for n of 0 or 1.
    float out[2] = {42, 42};
    m.imdct_half(out, in);
    EXPECT_EQ(out[0], 42);
    EXPECT_EQ(out[1], 42);
  }
}

// One coefficient at the real sizes gives an exact cosine: catches scale and
// index errors that random data at small sizes would not.
TEST(Mdct, SingleBinSpectraAtDecoderSizes) {
  for (size_t n : {128u, 512u, 2048u, 8192u}) {
    for (size_t bin : {size_t(0), size_t(1), n / 3, n - 1}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " bin=" << bin);
      std::vector<float> x(n, 0.0f);
      x[bin] = 1.0f;
      // Scaling by 1/n keeps the single cosine's amplitude small at large n, so the tolerance
      // below is relative to it.
      const double scale = 1.0 / double(n);
      MdctNaive m(n, scale);
      std::vector<float> out(2 * n);
      m.imdct_full(out.data(), x.data());
      double worst = 0;
      for (size_t i = 0; i < 2 * n; ++i) {
        const double want = -scale * std::cos(std::numbers::pi / double(n) * (double(i) + 0.5 + double(n) / 2) *
                                              (double(bin) + 0.5));
        worst = std::max(worst, std::abs(double(out[i]) - want));
      }
      // The allowed error is 4e-6 times the scale. For n = 8192 that is about 4.9e-10.
      EXPECT_LT(worst, 1e-6 * scale * 4);
    }
  }
}

}  // namespace
}  // namespace zantho::wma
