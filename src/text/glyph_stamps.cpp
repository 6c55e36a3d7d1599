#include "text/glyph_stamps.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zantho {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are unpacked from little-endian words");

// The helpers below pass vectors by value; they are internal and inlined, so no call
// crosses the ABI boundary the compilers' note about AVX arguments is about.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

constexpr int kLanes = 8;
// Sixteen pixels a step: the blends of one pixel form one long chain (a division
// each), so two groups of eight side by side keep the vector units busy.
constexpr int kStep = 2 * kLanes;
using I8 = int32_t __attribute__((vector_size(4 * kLanes)));
using U8 = uint32_t __attribute__((vector_size(4 * kLanes)));
using F8 = float __attribute__((vector_size(4 * kLanes)));
using B8 = uint8_t __attribute__((vector_size(kLanes)));

// floor(x / 255), exact for 0 <= x < 2^24 - 1.
inline I8 div255(I8 x) {
  const I8 y = x + 1;
  return (y + ((y + (x >> 8)) >> 8)) >> 8;
}

// where mask is all ones take a, else b.
inline I8 select(I8 mask, I8 a, I8 b) { return (a & mask) | (b & ~mask); }

inline bool all_lanes(I8 mask) {
  uint64_t w[sizeof mask / 8];
  std::memcpy(w, &mask, sizeof mask);
  uint64_t all = ~uint64_t{0};
  for (uint64_t v : w) all &= v;
  return all == ~uint64_t{0};
}

struct Pixels {
  I8 r, g, b, a;
};

// The single-stamp blend of TextItem::draw_glyph_mask, written without branches:
// m = c * A / 255; nothing changes where m is 0; otherwise the alpha becomes
// t = m + round((255 - m) * a / 255) and each channel
// min((m * colour + round((255 - m) * a * p / 255) + t / 2) / t, 255). At a = 0 or
// m = 255 this is the source colour at alpha m, as the scalar form's shortcut gives.
// With Grey, the stamp's colour and every pixel have equal red, green and blue, which
// then stay equal: the one channel is worked out once (white text on a black outline
// and shadow is the common case).
template <bool Grey>
inline void blend(Pixels& px, I8 coverage, ColorItem colour) {
  const I8 m = div255(coverage * int32_t{colour.a});
  const I8 keep = m == 0;
  if (all_lanes(keep | (px.a == 0) | (m == 255))) {
    // Nothing shows through anywhere the stamp draws: no division needed.
    const I8 a = select(keep, px.a, m);
    px.r = select(keep, px.r, I8{} + colour.r);
    px.g = select(keep, px.g, I8{} + colour.g);
    px.b = select(keep, px.b, I8{} + colour.b);
    px.a = a;
    return;
  }
  const I8 e = (255 - m) * px.a;
  const I8 t = m + div255(e + 127);
  const I8 half = t >> 1;
  // Where nothing changes t may be 0; divide by 1 there instead.
  const F8 tf = __builtin_convertvector(t | (keep & 1), F8);
  auto channel = [&](I8 p, int32_t c) {
    const I8 n = m * c + div255(e * p + 127) + half;  // below 2^16, so the float quotient truncates exactly
    I8 q = __builtin_convertvector(__builtin_convertvector(n, F8) / tf, I8);
    q = select(q > 255, I8{} + 255, q);
    return select(keep, p, q);
  };
  px.r = channel(px.r, colour.r);
  if constexpr (Grey) {
    px.g = px.b = px.r;
  } else {
    px.g = channel(px.g, colour.g);
    px.b = channel(px.b, colour.b);
  }
  px.a = select(keep, px.a, t);
}

inline bool is_grey(const Pixels& px) {
  const I8 d = (px.r ^ px.g) | (px.g ^ px.b);
  uint64_t w[sizeof d / 8];
  std::memcpy(w, &d, sizeof d);
  uint64_t any = 0;
  for (uint64_t v : w) any |= v;
  return any == 0;
}

// One step of sixteen pixels through every stamp.
template <bool Grey>
inline void blend_step(Pixels& lo, Pixels& hi, const uint8_t* padded, size_t pitch, int64_t u, int64_t v,
                       const int64_t* base_x, const int64_t* base_y, const GlyphStamp* stamps, size_t count) {
  for (size_t s = 0; s < count; ++s) {
    const uint8_t* c = padded + static_cast<size_t>(v - base_y[s]) * pitch + static_cast<size_t>(u - base_x[s]);
    B8 bytes[2];
    std::memcpy(bytes, c, sizeof bytes);
    uint64_t words[2];
    std::memcpy(words, c, sizeof words);
    if ((words[0] | words[1]) == 0) continue;  // no coverage: nothing changes
    blend<Grey>(lo, __builtin_convertvector(bytes[0], I8), stamps[s].colour);
    blend<Grey>(hi, __builtin_convertvector(bytes[1], I8), stamps[s].colour);
  }
}

inline Pixels unpack(const uint8_t* p) {
  U8 w;
  std::memcpy(&w, p, sizeof w);
  const U8 lo = U8{} + 255;
  return {(I8)(w & lo), (I8)((w >> 8) & lo), (I8)((w >> 16) & lo), (I8)(w >> 24)};
}

inline void pack(const Pixels& px, uint8_t* p) {
  const U8 w = (U8)px.r | ((U8)px.g << 8) | ((U8)px.b << 16) | ((U8)px.a << 24);
  std::memcpy(p, &w, sizeof w);
}

// ThreadSanitizer instruments the clone resolver, which runs before its runtime
// is up, so that build keeps one version.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define ZANTHO_STAMP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZANTHO_STAMP_CLONES
#endif

// Rows [v0, v1) and columns [u0, u1) of the raster; stamp s reads the padded mask at
// column u - base_x[s] of row v - base_y[s].
ZANTHO_STAMP_CLONES void sweep(uint8_t* raster, uint32_t raster_w, int64_t u0, int64_t u1, int64_t v0, int64_t v1,
                               const uint8_t* padded, size_t pitch, const int64_t* base_x, const int64_t* base_y,
                               const GlyphStamp* stamps, size_t count) {
  bool grey_stamps = true;
  for (size_t s = 0; s < count; ++s)
    grey_stamps &= stamps[s].colour.r == stamps[s].colour.g && stamps[s].colour.g == stamps[s].colour.b;
  for (int64_t v = v0; v < v1; ++v) {
    uint8_t* row = raster + static_cast<size_t>(v) * raster_w * 4;
    for (int64_t u = u0; u < u1; u += kStep) {
      const auto n = static_cast<size_t>(std::min<int64_t>(kStep, u1 - u));
      uint8_t* dst = row + static_cast<size_t>(u) * 4;
      alignas(32) uint8_t tail[kStep * 4] = {};
      uint8_t* io = n == kStep ? dst : tail;
      if (n != kStep) std::memcpy(tail, dst, n * 4);
      Pixels lo = unpack(io), hi = unpack(io + kLanes * 4);
      if (grey_stamps && is_grey(lo) && is_grey(hi))
        blend_step<true>(lo, hi, padded, pitch, u, v, base_x, base_y, stamps, count);
      else
        blend_step<false>(lo, hi, padded, pitch, u, v, base_x, base_y, stamps, count);
      pack(lo, io);
      pack(hi, io + kLanes * 4);
      if (n != kStep) std::memcpy(dst, tail, n * 4);
    }
  }
}

}  // namespace

void draw_glyph_stamps(std::vector<uint8_t>& raster, uint32_t raster_w, uint32_t raster_h, int32_t x, int32_t y,
                       const uint8_t* mask, uint32_t mask_w, uint32_t mask_h, std::span<const GlyphStamp> stamps) {
  if (mask_w == 0 || mask_h == 0 || stamps.empty()) return;
  int64_t lo_x = stamps[0].dx, hi_x = lo_x, lo_y = stamps[0].dy, hi_y = lo_y;
  for (const GlyphStamp& s : stamps) {
    lo_x = std::min<int64_t>(lo_x, s.dx);
    hi_x = std::max<int64_t>(hi_x, s.dx);
    lo_y = std::min<int64_t>(lo_y, s.dy);
    hi_y = std::max<int64_t>(hi_y, s.dy);
  }
  // The pixels any stamp covers, clipped to the raster.
  const int64_t u0 = std::max<int64_t>(0, int64_t{x} + lo_x);
  const int64_t u1 = std::min<int64_t>(raster_w, int64_t{x} + hi_x + mask_w);
  const int64_t v0 = std::max<int64_t>(0, int64_t{y} + lo_y);
  const int64_t v1 = std::min<int64_t>(raster_h, int64_t{y} + hi_y + mask_h);
  if (u0 >= u1 || v0 >= v1) return;

  // The mask inside a zero border wide enough that every stamp reads a whole row of
  // lanes for every covered pixel without a bounds check.
  const int64_t span_x = hi_x - lo_x, span_y = hi_y - lo_y;
  const size_t pitch = static_cast<size_t>(mask_w + 2 * span_x + kStep);
  std::vector<uint8_t> padded(pitch * static_cast<size_t>(mask_h + 2 * span_y), 0);
  for (uint32_t i = 0; i < mask_h; ++i)
    std::memcpy(padded.data() + (static_cast<size_t>(i + span_y) * pitch + static_cast<size_t>(span_x)),
                mask + static_cast<size_t>(i) * mask_w, mask_w);

  // Raster pixel (u, v) is mask pixel (u - x - dx, v - y - dy) of stamp s, which sits
  // span further in the padded copy.
  std::vector<int64_t> base(2 * stamps.size());
  for (size_t s = 0; s < stamps.size(); ++s) {
    base[s] = int64_t{x} + stamps[s].dx - span_x;
    base[stamps.size() + s] = int64_t{y} + stamps[s].dy - span_y;
  }
  sweep(raster.data(), raster_w, u0, u1, v0, v1, padded.data(), pitch, base.data(), base.data() + stamps.size(),
        stamps.data(), stamps.size());
}

}  // namespace zantho
