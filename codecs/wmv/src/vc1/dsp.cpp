#include "vc1/dsp.hpp"

#include <cstdlib>

#include "lowered_average.hpp"

namespace zantho::wmv::vc1 {

namespace {
// Smoothing arithmetic wraps on hostile values instead of overflowing.
inline int32_t w32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

inline void smooth(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int r1, int r2) {
  const int64_t A = a, B = b, C = c, D = d;
  const int64_t d1 = A - D, d2 = A - D + B - C;
  a = w32(8 * A - d1 + r1) >> 3;
  b = w32(8 * B - d2 + r2) >> 3;
  c = w32(8 * C + d2 + r1) >> 3;
  d = w32(8 * D + d1 + r2) >> 3;
}
}  // namespace

void h_s_overlap(int32_t left[64], int32_t right[64]) {
  int r1 = 4, r2 = 3;
  for (int i = 0; i < 8; ++i) {
    smooth(left[8 * i + 6], left[8 * i + 7], right[8 * i], right[8 * i + 1], r1, r2);
    r1 = 7 - r1;
    r2 = 7 - r2;
  }
}

void v_s_overlap(int32_t top[64], int32_t bottom[64]) {
  int r1 = 4, r2 = 3;
  for (int i = 0; i < 8; ++i) {
    smooth(top[48 + i], top[56 + i], bottom[i], bottom[8 + i], r1, r2);
    r1 = 7 - r1;
    r2 = 7 - r2;
  }
}

namespace {
// One line across an edge; true when the line counts as filtered.
inline bool filter_line(uint8_t* s, ptrdiff_t st, int pq) {
  const int xm4 = s[-4 * st], xm3 = s[-3 * st], xm2 = s[-2 * st], xm1 = s[-st];
  const int x0 = s[0], x1 = s[st], x2 = s[2 * st], x3 = s[3 * st];
  int a0 = (2 * (xm2 - x1) - 5 * (xm1 - x0) + 4) >> 3;
  const int a0_sign = a0 >> 31;
  a0 = (a0 ^ a0_sign) - a0_sign;
  if (a0 >= pq) return false;
  const int a1 = std::abs((2 * (xm4 - xm1) - 5 * (xm3 - xm2) + 4) >> 3);
  const int a2 = std::abs((2 * (x0 - x3) - 5 * (x1 - x2) + 4) >> 3);
  if (!(a1 < a0 || a2 < a0)) return false;
  int clip = xm1 - x0;
  const int clip_sign = clip >> 31;
  clip = ((clip ^ clip_sign) - clip_sign) >> 1;
  if (!clip) return false;
  const int a3 = a1 < a2 ? a1 : a2;
  int d = 5 * (a3 - a0);
  int d_sign = d >> 31;
  d = ((d ^ d_sign) - d_sign) >> 3;
  d_sign ^= a0_sign;
  if (!(d_sign ^ clip_sign)) {
    d = d < clip ? d : clip;
    d = (d ^ d_sign) - d_sign;
    s[-st] = clamp255(xm1 - d);
    s[0] = clamp255(x0 + d);
  }
  return true;
}
}  // namespace

void loop_filter_edge(uint8_t* plane, ptrdiff_t pos, ptrdiff_t along, ptrdiff_t across, int len, int pquant) {
  for (int i = 0; i + 3 < len; i += 4) {
    uint8_t* s = plane + pos + along * i;
    if (filter_line(s + 2 * along, across, pquant)) {
      filter_line(s, across, pquant);
      filter_line(s + along, across, pquant);
      filter_line(s + 3 * along, across, pquant);
    }
  }
}

void apply_ic(YuvFrame& f, uint8_t lumscale, uint8_t lumshift) {
  int scale, shift;
  if (lumscale == 0) {
    scale = -64;
    shift = lumshift < 32 ? 64 * (255 - 2 * lumshift) : 64 * (383 - 2 * lumshift);
  } else {
    scale = lumscale + 32;
    shift = lumshift < 32 ? 64 * lumshift : 64 * (lumshift - 64);
  }
  uint8_t luty[256], lutuv[256];
  for (int i = 0; i < 256; ++i) {
    luty[i] = clamp255((scale * i + shift + 32) >> 6);
    lutuv[i] = clamp255((scale * (i - 128) + 128 * 64 + 32) >> 6);
  }
  for (auto& v : f.y) v = luty[v];
  for (auto& v : f.u) v = lutuv[v];
  for (auto& v : f.v) v = lutuv[v];
}

void reduce_range(YuvFrame& f) {
  for (auto* p : {&f.y, &f.u, &f.v})
    for (auto& v : *p) v = uint8_t((v >> 1) + 64);
}

void bilinear_block(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, int ss, int sw, int sh, int x, int y, int w,
                    int h, int fx, int fy, int f, bool rnd) {
  const int wa = (f - fx) * (f - fy), wb = fx * (f - fy), wc = (f - fx) * fy, wd = fx * fy;
  const int m = (f == 8 && rnd) ? 28 : f * f / 2 - (rnd ? 1 : 0);
  const int shift = f == 8 ? 6 : 4;
  const bool inside = x >= 0 && y >= 0 && x + w < sw && y + h < sh;
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      int p00, p01, p10, p11;
      if (inside) {
        const uint8_t* s = src + ptrdiff_t(y + i) * ss + (x + j);
        p00 = s[0];
        p01 = s[1];
        p10 = s[ss];
        p11 = s[ss + 1];
      } else {
        auto at = [&](int xx, int yy) {
          xx = xx < 0 ? 0 : (xx >= sw ? sw - 1 : xx);
          yy = yy < 0 ? 0 : (yy >= sh ? sh - 1 : yy);
          return int(src[ptrdiff_t(yy) * ss + xx]);
        };
        p00 = at(x + j, y + i);
        p01 = at(x + j + 1, y + i);
        p10 = at(x + j, y + i + 1);
        p11 = at(x + j + 1, y + i + 1);
      }
      dst[ptrdiff_t(i) * ds + j] = clamp255((wa * p00 + wb * p01 + wc * p10 + wd * p11 + m) >> shift);
    }
  }
}

void halfpel_no_round_block(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, int ss, int sw, int sh, int x, int y,
                            int size, bool horizontal) {
  const int n = size + 1;
  const uint8_t* s = src + ptrdiff_t(y) * ss + x;
  ptrdiff_t stride = ss;
  uint8_t buf[17 * 17];
  if (x < 0 || y < 0 || x + n > sw || y + n > sh) {
    // Coordinates outside the plane repeat its border samples.
    for (int i = 0; i < n; ++i) {
      const int yy = y + i < 0 ? 0 : (y + i >= sh ? sh - 1 : y + i);
      for (int j = 0; j < n; ++j) {
        const int xx = x + j < 0 ? 0 : (x + j >= sw ? sw - 1 : x + j);
        buf[i * n + j] = src[ptrdiff_t(yy) * ss + xx];
      }
    }
    s = buf;
    stride = n;
  }
  if (horizontal) lowered_average_h(dst, ds, s, stride, size, size);
  else lowered_average_v(dst, ds, s, stride, size, size);
}

namespace {
inline int tap(int frac, int a, int b, int c, int d) {
  switch (frac) {
    case 1: return -4 * a + 53 * b + 18 * c - 3 * d;
    case 2: return -a + 9 * b + 9 * c - d;
    default: return -3 * a + 18 * b + 53 * c - 4 * d;
  }
}
}  // namespace

void bicubic_block(uint8_t* dst, ptrdiff_t ds, const uint8_t* src, int ss, int sw, int sh, int x, int y, int size,
                   int fx, int fy, int rnd) {
  // The source window: rows y-1 .. y+size+1, columns x-1 .. x+size+1.
  const int win = size + 3;
  uint8_t buf[19 * 19];
  for (int i = 0; i < win; ++i) {
    int yy = y - 1 + i;
    yy = yy < 0 ? 0 : (yy >= sh ? sh - 1 : yy);
    const uint8_t* row = src + ptrdiff_t(yy) * ss;
    for (int j = 0; j < win; ++j) {
      int xx = x - 1 + j;
      xx = xx < 0 ? 0 : (xx >= sw ? sw - 1 : xx);
      buf[i * win + j] = row[xx];
    }
  }
  auto P = [&](int i, int j) { return int(buf[(i + 1) * win + (j + 1)]); };
  if (!fx && !fy) {
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j) dst[i * ds + j] = uint8_t(P(i, j));
    return;
  }
  auto shift_of = [](int frac) { return frac == 2 ? 1 : 5; };
  if (fy && !fx) {
    const int sh2 = fy == 2 ? 4 : 6;
    const int r = (fy == 2 ? 8 : 32) - (1 - rnd);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        dst[i * ds + j] = clamp255((tap(fy, P(i - 1, j), P(i, j), P(i + 1, j), P(i + 2, j)) + r) >> sh2);
    return;
  }
  if (fx && !fy) {
    const int sh2 = fx == 2 ? 4 : 6;
    const int r = (fx == 2 ? 8 : 32) - rnd;
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        dst[i * ds + j] = clamp255((tap(fx, P(i, j - 1), P(i, j), P(i, j + 1), P(i, j + 2)) + r) >> sh2);
    return;
  }
  const int sh1 = (shift_of(fx) + shift_of(fy)) >> 1;
  const int r1 = (1 << (sh1 - 1)) + rnd - 1;
  int16_t tmp[16 * 19];
  const int tw = size + 3;
  for (int i = 0; i < size; ++i)
    for (int j = -1; j < size + 2; ++j)
      tmp[i * tw + (j + 1)] =
          int16_t((tap(fy, P(i - 1, j), P(i, j), P(i + 1, j), P(i + 2, j)) + r1) >> sh1);
  const int r2 = 64 - rnd;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) {
      const int16_t* t = tmp + i * tw + (j + 1);
      dst[i * ds + j] = clamp255((tap(fx, t[-1], t[0], t[1], t[2]) + r2) >> 7);
    }
}

}  // namespace zantho::wmv::vc1
