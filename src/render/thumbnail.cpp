/*
 * Resamples RGBA8 pictures with a separable triangle filter. axis_taps() works out, for each
 * output column or row, a first source index and normalised weights. resize_rgba8_triangle()
 * applies the column taps to every source row into a float buffer, then applies the row taps down
 * each column into rounded bytes. make_save_thumbnail() falls back to its input whenever resizing
 * does not apply.
 */
#include "render/thumbnail.hpp"

#include <algorithm>
#include <cmath>

namespace zantho {
namespace {

// Weights of one output position along one axis.
struct Taps {
  uint32_t first = 0;
  std::vector<float> weights;
};

// Weights fall linearly from 1 at the output centre, mapped into source space, to 0 at `scale`
// source pixels away, then are normalised to sum to 1. Example: src 4, dst 2 gives ratio 2; output
// 0 has centre 1.0 and covers pixels 0..3 with raw weights 0.75, 0.75, 0.25, 0, which normalise to
// 3/7, 3/7, 1/7, 0.
std::vector<Taps> axis_taps(uint32_t src, uint32_t dst) {
  const double ratio = static_cast<double>(src) / dst;
  // Shrinking widens the filter to cover every source pixel; enlarging keeps it at one pixel.
  const double scale = std::max(ratio, 1.0);
  std::vector<Taps> out(dst);
  for (uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = static_cast<int64_t>(std::floor(centre - scale));
    const auto hi = static_cast<int64_t>(std::ceil(centre + scale));
    // Clamping folds a window that runs past the picture edge into range, so outputs near an edge
    // simply get fewer taps.
    const int64_t first = std::clamp<int64_t>(lo, 0, src - 1);
    const int64_t last = std::clamp<int64_t>(hi, 0, src - 1);
    Taps t;
    t.first = static_cast<uint32_t>(first);
    double sum = 0;
    std::vector<double> w;
    for (int64_t x = first; x <= last; ++x) {
      const double d = std::abs((x + 0.5 - centre) / scale);
      const double v = d < 1 ? 1 - d : 0;
      w.push_back(v);
      sum += v;
    }
    if (sum <= 0) {
      // Only reachable at the very edge: take the nearest pixel.
      w.assign(w.size(), 0);
      // The nearest index is clamped into [first, last] so the write stays inside the weight
      // vector.
      const auto nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), first, last);
      w[static_cast<size_t>(nearest - first)] = 1;
      sum = 1;
    }
    for (double v : w) t.weights.push_back(static_cast<float>(v / sum));
    out[i] = std::move(t);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> resize_rgba8_triangle(std::span<const uint8_t> rgba, uint32_t sw, uint32_t sh, uint32_t dw,
                                           uint32_t dh) {
  // The byte count is compared as a 64-bit product, so a large sw x sh cannot wrap before the
  // check.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || rgba.size() != uint64_t{sw} * sh * 4) return {};
  const auto xt = axis_taps(sw, dw);
  const auto yt = axis_taps(sh, dh);
  // Horizontal pass into floats, then vertical into bytes.
  std::vector<float> mid(size_t{dw} * sh * 4);
  // The intermediate buffer has the output width but the source height, so the vertical pass
  // indexes its rows with the source row numbers stored in yt.
  for (uint32_t y = 0; y < sh; ++y) {
    const uint8_t* row = rgba.data() + size_t{y} * sw * 4;
    for (uint32_t x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const Taps& t = xt[x];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = row + (size_t{t.first} + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      std::copy(acc, acc + 4, mid.begin() + (size_t{y} * dw + x) * 4);
    }
  }
  std::vector<uint8_t> out(size_t{dw} * dh * 4);
  for (uint32_t y = 0; y < dh; ++y) {
    const Taps& t = yt[y];
    for (uint32_t x = 0; x < dw; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = mid.data() + ((size_t{t.first} + k) * dw + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      uint8_t* o = out.data() + (size_t{y} * dw + x) * 4;
      // The weights are non-negative and sum to 1, so results stay near 0..255; the clamp absorbs
      // float rounding before the narrowing cast.
      for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
  }
  return out;
}

std::vector<uint8_t> make_save_thumbnail(std::vector<uint8_t> rgba, uint32_t w, uint32_t h, uint32_t thumb_w,
                                         uint32_t thumb_h) {
  // Equal sizes return the read-back as it is, without checking its byte count.
  if (w == thumb_w && h == thumb_h) return rgba;
  if (rgba.size() != uint64_t{w} * h * 4) return rgba;
  auto resized = resize_rgba8_triangle(rgba, w, h, thumb_w, thumb_h);
  return resized.empty() ? rgba : resized;
}

}  // namespace zantho
