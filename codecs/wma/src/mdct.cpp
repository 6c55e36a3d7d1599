/*
 * Computes an inverse MDCT of size n. When n is a power of two it uses an n/2-point complex FFT
 * with pre- and post-rotation; otherwise it falls back to a direct cosine sum in double. The
 * constructor builds the rotation angles, the per-stage twiddles and a bit-reversal permutation in
 * both double and float and sizes the scratch arrays. fft_ is left empty when n does not fit, and
 * that choice selects the path. imdct_half gives the n-value middle of the output, and imdct_full
 * mirrors it out to 2n values. The scratch buffers are members, so one object cannot run two
 * transforms at once.
 */
#include "wma/mdct.hpp"

#include <cmath>
#include <numbers>
#include <type_traits>

namespace zantho::wma {

MdctNaive::MdctNaive(size_t n, double scale) : n_(n), scale_(scale) {
  // If n is below 2 or not a power of two, the constructor returns with fft_ empty, and the imdct
  // calls take the direct sum instead.
  if (n < 2 || (n & (n - 1)) != 0) return;
  FftTables t;
  const size_t d = n / 2;
  const double pi = std::numbers::pi;
  t.rot_cos.resize(d);
  t.rot_sin.resize(d);
  for (size_t k = 0; k < d; ++k) {
    // Pre- and post-rotation angle -π(k + 1/8)/n; for n = 8 and k = 0 this is -π/64.
    const double a = -pi * (double(k) + 0.125) / double(n);
    t.rot_cos[k] = std::cos(a);
    t.rot_sin[k] = std::sin(a);
  }
  // This table holds exp(-2πij/d) for j < d/2, which covers every twiddle that any stage of a
  // d-point FFT needs.
  std::vector<double> wc(n / 4), ws(n / 4);
  for (size_t j = 0; j < n / 4; ++j) {
    const double a = -2.0 * pi * double(j) / double(d);
    wc[j] = std::cos(a);
    ws[j] = std::sin(a);
  }
  // Twiddles are laid out stage by stage, each stage of length len adding len/2 entries, for d - 1
  // in total; for d = 8 that is 1 + 2 + 4 = 7, and fft_stages_in walks them with the same offsets.
  for (size_t len = 2; len <= d; len <<= 1) {
    for (size_t l = 0; l < len / 2; ++l) {
      t.tw_cos.push_back(wc[l * (d / len)]);
      t.tw_sin.push_back(ws[l * (d / len)]);
    }
  }
  // The input is scattered into bit-reversed slots so that the in-place FFT leaves its output in
  // natural order; for d = 8, k = 1 (001) goes to 4 (100).
  unsigned log2d = 0;
  while ((size_t(1) << log2d) < d) ++log2d;
  t.bit_reverse.resize(d);
  for (size_t k = 0; k < d; ++k) {
    uint32_t r = 0;
    for (unsigned b = 0; b < log2d; ++b)
      if (k & (size_t(1) << b)) r |= 1u << (log2d - 1 - b);
    t.bit_reverse[k] = r;
  }
  // The float copies let the f32 path run without converting values inside the loops.
  t.rot_cos_f.assign(t.rot_cos.begin(), t.rot_cos.end());
  t.rot_sin_f.assign(t.rot_sin.begin(), t.rot_sin.end());
  t.tw_cos_f.assign(t.tw_cos.begin(), t.tw_cos.end());
  t.tw_sin_f.assign(t.tw_sin.begin(), t.tw_sin.end());
  fft_ = std::move(t);
  re_.resize(d);
  im_.resize(d);
  re_f_.resize(d);
  im_f_.resize(d);
}

namespace {

// The radix-2 stages over split real and imaginary parts; the inner loop
// runs over contiguous values so that it vectorises.
// One block's butterflies: the halves never overlap, which lets the loop vectorise.
template <class R>
inline void butterflies(R* __restrict ar, R* __restrict ai, R* __restrict br, R* __restrict bi,
                        const R* __restrict wc, const R* __restrict ws, size_t half) {
  // Computes t = b·w, then a becomes a + t and b becomes a - t, in place over one block's two
  // halves.
  for (size_t l = 0; l < half; ++l) {
    const R tr = br[l] * wc[l] - bi[l] * ws[l];
    const R ti = br[l] * ws[l] + bi[l] * wc[l];
    const R xr = ar[l], xi = ai[l];
    ar[l] = xr + tr;
    ai[l] = xi + ti;
    br[l] = xr - tr;
    bi[l] = xi - ti;
  }
}

// Runs in place on bit-reversed input; tw is the offset into the stage-by-stage twiddle layout
// built by the constructor.
template <class R>
inline void fft_stages_in(R* re, R* im, size_t d, const R* tw_cos, const R* tw_sin) {
  size_t tw = 0;
  size_t len = 2;
  if (d >= 4) {
    // The first two stages together: their twiddles are 1 and -i.
    for (size_t b = 0; b < d; b += 4) {
      const R a0r = re[b] + re[b + 1], a0i = im[b] + im[b + 1];
      const R a1r = re[b] - re[b + 1], a1i = im[b] - im[b + 1];
      const R a2r = re[b + 2] + re[b + 3], a2i = im[b + 2] + im[b + 3];
      const R a3r = re[b + 2] - re[b + 3], a3i = im[b + 2] - im[b + 3];
      re[b] = a0r + a2r;
      im[b] = a0i + a2i;
      re[b + 2] = a0r - a2r;
      im[b + 2] = a0i - a2i;
      re[b + 1] = a1r + a3i;
      im[b + 1] = a1i - a3r;
      re[b + 3] = a1r - a3i;
      im[b + 3] = a1i + a3r;
    }
    // Skips the 1 + 2 twiddle entries that belong to the fused stages of length 2 and 4. When d is
    // 2, only the generic loop runs, with len 2 and offset 0.
    tw = 1 + 2;
    len = 8;
  }
  for (; len <= d; len <<= 1) {
    const size_t half = len / 2;
    const R* wc = tw_cos + tw;
    const R* ws = tw_sin + tw;
    for (size_t b = 0; b < d; b += len) butterflies(re + b, im + b, re + b + half, im + b + half, wc, ws, half);
    tw += half;
  }
}

// ThreadSanitizer instruments the clone resolver, which runs before its
// runtime is up and crashes the program at load, so that build keeps one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZANTHO_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZANTHO_FFT_CLONES
#endif
// One overload each for double and float, so that fft_path's T picks the matching precision.
ZANTHO_FFT_CLONES void fft_stages(double* re, double* im, size_t d, const double* tw_cos, const double* tw_sin) {
  fft_stages_in(re, im, d, tw_cos, tw_sin);
}
ZANTHO_FFT_CLONES void fft_stages(float* re, float* im, size_t d, const float* tw_cos, const float* tw_sin) {
  fft_stages_in(re, im, d, tw_cos, tw_sin);
}
#undef ZANTHO_FFT_CLONES

}  // namespace

// Pre-rotation pairs each even-indexed input with its mirrored odd partner as one complex value.
// Post-rotation writes the results back interleaved from both ends, scaled by scale_.
template <class T>
void MdctNaive::fft_path(T* out, const float* in) const {
  // Samples bound for f32 run the whole transform in f32 (as fast as the
  // reference decoder's and as exact); the f64 form serves the checks.
  const FftTables& t = *fft_;
  const size_t n = n_, d = n / 2;
  T* re;
  T* im;
  const T *rc, *rs, *tc, *ts;
  if constexpr (std::is_same_v<T, float>) {
    re = re_f_.data();
    im = im_f_.data();
    rc = t.rot_cos_f.data();
    rs = t.rot_sin_f.data();
    tc = t.tw_cos_f.data();
    ts = t.tw_sin_f.data();
  } else {
    re = re_.data();
    im = im_.data();
    rc = t.rot_cos.data();
    rs = t.rot_sin.data();
    tc = t.tw_cos.data();
    ts = t.tw_sin.data();
  }
  for (size_t k = 0; k < d; ++k) {
    const T x = in[2 * k], y = in[n - 1 - 2 * k];
    const T c = rc[k], s = rs[k];
    const uint32_t at = t.bit_reverse[k];
    re[at] = c * x - s * y;
    im[at] = c * y + s * x;
  }
  fft_stages(re, im, d, tc, ts);
  const T scale = T(scale_);
  for (size_t k = 0; k < d; ++k) {
    const T c = rc[k], s = rs[k];
    out[n - 1 - 2 * k] = scale * (re[k] * c - im[k] * s);
    out[2 * k] = -scale * (c * im[k] + re[k] * s);
  }
}

// f is n rounded down to even, and each j yields two outputs, one in each half, from two cosine
// sums over all n inputs; the cost is O(n²).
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

// For n below 2 nothing is written. The direct path works in double through result_ and narrows
// the values to float.
void MdctNaive::imdct_half(float* out, const float* in) const {
  if (n_ < 2) return;
  if (fft_) {
    fft_path(out, in);
    return;
  }
  result_.resize(n_);
  direct_sum(result_.data(), in);
  for (size_t j = 0; j < 2 * (n_ / 2); ++j) out[j] = float(result_[j]);
}

// out must hold 2n floats. The middle n come from imdct_half at out + n/2. The first quarter is
// the negated mirror of the second, and the last quarter mirrors the third; for n = 8, out[0] =
// -out[7] and out[15] = out[8].
void MdctNaive::imdct_full(float* out, const float* in) const {
  const size_t n = n_;
  imdct_half(out + n / 2, in);
  for (size_t k = 0; k < n / 2; ++k) {
    out[k] = -out[n - 1 - k];
    out[2 * n - 1 - k] = out[n + k];
  }
}

}  // namespace zantho::wma
