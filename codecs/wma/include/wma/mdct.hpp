// Inverse MDCT of N coefficients into 2N (or the middle N) time samples.
// Power-of-two sizes run through a radix-2 complex FFT of N/2 points with
// pre- and post-rotation; other sizes evaluate the defining sum directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zantho::wma {

class MdctNaive {
 public:
  MdctNaive(size_t n, double scale);

  size_t size() const { return n_; }
  double scale() const { return scale_; }
  bool uses_fft() const { return fft_.has_value(); }

  // out[j] = -scale * y[N/2 + j], j < N (y: the 2N-point inverse transform).
  void imdct_half(float* out, const float* in) const;
  // out[m] = -scale * y[m], m < 2N.
  void imdct_full(float* out, const float* in) const;

  // The same in f64 before the rounding to f32 (for checks against the definition).
  void imdct_half_f64(double* out, const float* in) const;

 private:
  struct FftTables {
    std::vector<double> rot_cos, rot_sin;  // N/2: cos and sin of -pi*(k + 1/8)/N
    // exp(-2*pi*i*j/(N/2)) (N/4 of them), laid out stage by stage: the
    // stage of blocks of length L holds entries l * (N/2)/L for l < L/2.
    std::vector<double> tw_cos, tw_sin;
    std::vector<uint32_t> bit_reverse;  // N/2
    std::vector<float> rot_cos_f, rot_sin_f, tw_cos_f, tw_sin_f;  // the same in f32
  };
  void direct_sum(double* out, const float* in) const;
  // The FFT path, rounding into `out` as it goes.
  template <class T>
  void fft_path(T* out, const float* in) const;

  size_t n_;
  double scale_;
  std::optional<FftTables> fft_;
  mutable std::vector<double> re_, im_;
  mutable std::vector<float> re_f_, im_f_;
  mutable std::vector<double> result_;
};

}  // namespace zantho::wma
