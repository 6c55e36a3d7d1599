#include "wma/mdct.hpp"

#include <cmath>
#include <numbers>

namespace zantho::wma {

MdctNaive::MdctNaive(size_t n, double scale) : n_(n), scale_(scale) {
  if (n < 2 || (n & (n - 1)) != 0) return;
  FftTables t;
  const size_t d = n / 2;
  const double pi = std::numbers::pi;
  t.rotation.resize(d);
  for (size_t k = 0; k < d; ++k) {
    const double a = -pi * (double(k) + 0.125) / double(n);
    t.rotation[k] = {std::cos(a), std::sin(a)};
  }
  t.twiddle.resize(n / 4);
  for (size_t j = 0; j < n / 4; ++j) {
    const double a = -2.0 * pi * double(j) / double(d);
    t.twiddle[j] = {std::cos(a), std::sin(a)};
  }
  unsigned log2d = 0;
  while ((size_t(1) << log2d) < d) ++log2d;
  t.bit_reverse.resize(d);
  for (size_t k = 0; k < d; ++k) {
    uint32_t r = 0;
    for (unsigned b = 0; b < log2d; ++b)
      if (k & (size_t(1) << b)) r |= 1u << (log2d - 1 - b);
    t.bit_reverse[k] = r;
  }
  fft_ = std::move(t);
  scratch_.resize(d);
}

void MdctNaive::fft_path(double* out, const float* in) const {
  const FftTables& t = *fft_;
  const size_t n = n_, d = n / 2;
  std::complex<double>* z = scratch_.data();
  for (size_t k = 0; k < d; ++k) {
    const double x = in[2 * k], y = in[n - 1 - 2 * k];
    const double c = t.rotation[k].real(), s = t.rotation[k].imag();
    z[t.bit_reverse[k]] = {c * x - s * y, c * y + s * x};
  }
  for (size_t len = 2; len <= d; len <<= 1) {
    const size_t half = len / 2, step = d / len;
    for (size_t b = 0; b < d; b += len) {
      for (size_t l = 0; l < half; ++l) {
        const std::complex<double> w = t.twiddle[l * step];
        std::complex<double>& a = z[b + l];
        std::complex<double>& bb = z[b + l + half];
        const double tr = bb.real() * w.real() - bb.imag() * w.imag();
        const double ti = bb.real() * w.imag() + bb.imag() * w.real();
        const double ar = a.real(), ai = a.imag();
        a = {ar + tr, ai + ti};
        bb = {ar - tr, ai - ti};
      }
    }
  }
  for (size_t k = 0; k < d; ++k) {
    const double re = z[k].real(), im = z[k].imag();
    const double c = t.rotation[k].real(), s = t.rotation[k].imag();
    out[n - 1 - 2 * k] = scale_ * (re * c - im * s);
    out[2 * k] = -scale_ * (c * im + re * s);
  }
}

void MdctNaive::direct_sum(double* out, const float* in) const {
  const size_t n = n_;
  if (n < 2) return;
  const size_t f = n & ~size_t(1);
  const size_t half = n / 2;
  const double g = std::numbers::pi / (4.0 * double(f));
  for (size_t j = 0; j < half; ++j) {
    double a = 0, b = 0;
    for (size_t k = 0; k < n; ++k) {
      a += std::cos(g * double(2 * f - 2 * j - 1) * double(2 * k + 1)) * in[k];
      b += std::cos(g * double(3 * f + 1 + 2 * j) * double(2 * k + 1)) * in[k];
    }
    out[j] = scale_ * a;
    out[half + j] = -scale_ * b;
  }
}

void MdctNaive::imdct_half_f64(double* out, const float* in) const {
  if (fft_) fft_path(out, in);
  else direct_sum(out, in);
}

void MdctNaive::imdct_half(float* out, const float* in) const {
  if (n_ < 2) return;
  result_.resize(n_);
  imdct_half_f64(result_.data(), in);
  const size_t count = fft_ ? n_ : 2 * (n_ / 2);
  for (size_t j = 0; j < count; ++j) out[j] = float(result_[j]);
}

void MdctNaive::imdct_full(float* out, const float* in) const {
  const size_t n = n_;
  imdct_half(out + n / 2, in);
  for (size_t k = 0; k < n / 2; ++k) {
    out[k] = -out[n - 1 - k];
    out[2 * n - 1 - k] = out[n + k];
  }
}

}  // namespace zantho::wma
