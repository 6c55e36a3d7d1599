// Motion compensation of WMV1/WMV2 macroblocks. Reference reads outside the
// (macroblock-aligned) plane repeat its border samples.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "wmv2_dsp.hpp"

namespace zantho::wmv {
namespace {

// Clamping before the narrowing cast keeps the negative taps of the mspel filter from wrapping
// around, so an undershoot becomes 0 and an overshoot becomes 255.
inline uint8_t clip_u8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// A w x h source area at (x, y): the plane itself when the area lies inside,
// else a copy with clamped coordinates in `buf` (stride w).
const uint8_t* emulated_edge_mc(const Plane& p, int x, int y, int w, int h, uint8_t* buf, int& stride) {
  // Fast path: the area lies wholly inside the plane, so the caller reads the plane in place,
  // stepping by the plane width from one row to the next.
  if (x >= 0 && y >= 0 && x + w <= p.width && y + h <= p.height) {
    stride = p.width;
    return p.row(y) + x;
  }
  // `buf` must hold w*h bytes. The callers pass 17*17 for 16+1 squares and 19*19 for the mspel
  // fetch; chroma uses only 9*9 of its buffer.
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) buf[j * w + i] = p.at(x + i, y + j);
  // The caller indexes the copy exactly as it would index the plane, just with a stride of w.
  stride = w;
  return buf;
}

// Bilinear half-sample block: dxy bit 0 = horizontal half, bit 1 = vertical.
// No-rounding pictures take the exact (a + b) >> 1 and (a + b + c + d + 1) >> 2.
template <int W>
void mc_luma(uint8_t* d, int ds, const uint8_t* a, int ss, int dxy, bool no_rnd) {
  // Normal rounding adds half the divisor; no-rounding adds one less. For a=3, b=4, normal
  // rounding gives (7+1)>>1=4 and no-rounding gives 7>>1=3. For four samples summing to 6, normal
  // gives 8>>2=2 and no-rounding gives 7>>2=1.
  const int r1 = no_rnd ? 0 : 1;
  const int r2 = no_rnd ? 1 : 2;
  switch (dxy) {
    case 0:
      // A full-sample copy reads only W rows and W columns, even though the fetched source covers
      // W+1 of each.
      for (int j = 0; j < W; ++j, d += ds, a += ss) std::memcpy(d, a, W);
      break;
    case 1:
      for (int j = 0; j < W; ++j, d += ds, a += ss)
        for (int i = 0; i < W; ++i) d[i] = uint8_t((a[i] + a[i + 1] + r1) >> 1);
      break;
    case 2:
      for (int j = 0; j < W; ++j, d += ds, a += ss)
        for (int i = 0; i < W; ++i) d[i] = uint8_t((a[i] + a[i + ss] + r1) >> 1);
      break;
    // Handles dxy 3, with both halves set, and also any other value.
    default:
      for (int j = 0; j < W; ++j, d += ds, a += ss)
        for (int i = 0; i < W; ++i) d[i] = uint8_t((a[i] + a[i + 1] + a[i + ss] + a[i + ss + 1] + r2) >> 2);
      break;
  }
}

void predict_hpel(Plane& dst_plane, const Plane& ref, int dx, int dy, int sx, int sy, int size, int dxy,
                  bool no_rnd) {
  uint8_t buf[17 * 17];
  int ss = 0;
  // One extra row and column are fetched because the half-sample cases read one sample to the
  // right of and one below each output.
  const uint8_t* src = emulated_edge_mc(ref, sx, sy, size + 1, size + 1, buf, ss);
  if (size == 16) mc_luma<16>(dst_plane.row(dy) + dx, dst_plane.width, src, ss, dxy, no_rnd);
  else mc_luma<8>(dst_plane.row(dy) + dx, dst_plane.width, src, ss, dxy, no_rnd);
}

// The (-1, 9, 9, -1)/16 filter.
inline uint8_t mspel_tap(int p, int q, int r, int s) { return clip_u8((9 * (q + r) - (p + s) + 8) >> 4); }

// Horizontal filter of h rows of 8 samples (src points at the first output's left tap + 1).
void wmv2_mspel8_h_lowpass(uint8_t* dst, int ds, const uint8_t* src, int ss, int h) {
  // Output i sits halfway between src[i] and src[i+1]. Each row is read from one sample left of it
  // to two samples right of it.
  for (int j = 0; j < h; ++j, dst += ds, src += ss)
    for (int i = 0; i < 8; ++i) dst[i] = mspel_tap(src[i - 1], src[i], src[i + 1], src[i + 2]);
}
// Always produces 8 rows. The loop runs column by column and reads rows -1 through 9 of the
// source.
void wmv2_mspel8_v_lowpass(uint8_t* dst, int ds, const uint8_t* src, int ss) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      dst[j * ds + i] = mspel_tap(src[(j - 1) * ss + i], src[j * ss + i], src[(j + 1) * ss + i],
                                  src[(j + 2) * ss + i]);
}
// Always rounds up and ignores the picture's no-rounding setting.
void put_pixels8_l2_8(uint8_t* dst, int ds, const uint8_t* a, int as, const uint8_t* b, int bs) {
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) dst[j * ds + i] = uint8_t((a[j * as + i] + b[j * bs + i] + 1) >> 1);
}

// 8x8 mspel prediction by sub-position d; src points at the block origin and
// may be read from one sample above/left to two below/right.
void wmv2_put_mspel_pixels(uint8_t* dst, int ds, const uint8_t* src, int ss, int d) {
  // halfh holds 11 horizontally filtered rows of 8 samples. Starting at row -1, these give the
  // vertical filter its rows -1 through 9.
  uint8_t half[64], halfv[64], halfhv[64], halfh[88];
  switch (d) {
    case 0:
      for (int j = 0; j < 8; ++j) std::memcpy(dst + j * ds, src + j * ss, 8);
      break;
    // Averaging the full sample with the horizontal half sample gives the quarter position. Case 3
    // averages with src + 1 instead and gives the three-quarter position.
    case 1: wmv2_mspel8_h_lowpass(half, 8, src, ss, 8); put_pixels8_l2_8(dst, ds, src, ss, half, 8); break;
    case 2: wmv2_mspel8_h_lowpass(dst, ds, src, ss, 8); break;
    case 3: wmv2_mspel8_h_lowpass(half, 8, src, ss, 8); put_pixels8_l2_8(dst, ds, src + 1, ss, half, 8); break;
    case 4: wmv2_mspel8_v_lowpass(dst, ds, src, ss); break;
    case 5:
      // Because halfh starts one row above the block, halfh + 8 is row 0. Rows -1, 8 and 9 then
      // stay within the 88 bytes.
      wmv2_mspel8_h_lowpass(halfh, 8, src - ss, ss, 11);
      // Averages the vertical half sample at the integer columns with the centre sample, which is
      // filtered both ways.
      wmv2_mspel8_v_lowpass(halfv, 8, src, ss);
      wmv2_mspel8_v_lowpass(halfhv, 8, halfh + 8, 8);
      put_pixels8_l2_8(dst, ds, halfv, 8, halfhv, 8);
      break;
    case 6:
      wmv2_mspel8_h_lowpass(halfh, 8, src - ss, ss, 11);
      wmv2_mspel8_v_lowpass(dst, ds, halfh + 8, 8);
      break;
    default:
      wmv2_mspel8_h_lowpass(halfh, 8, src - ss, ss, 11);
      // Same as case 5, but the vertical half sample is taken one column to the right.
      wmv2_mspel8_v_lowpass(halfv, 8, src + 1, ss);
      wmv2_mspel8_v_lowpass(halfhv, 8, halfh + 8, 8);
      put_pixels8_l2_8(dst, ds, halfv, 8, halfhv, 8);
      break;
  }
}

}  // namespace

// A zero-vector copy with no edge handling. It needs planes whose sizes are whole macroblocks,
// with chroma at half resolution in both directions.
void copy_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y) {
  for (int j = 0; j < 16; ++j)
    std::memcpy(out.y.row(16 * mb_y + j) + 16 * mb_x, ref.y.row(16 * mb_y + j) + 16 * mb_x, 16);
  for (int j = 0; j < 8; ++j) {
    std::memcpy(out.u.row(8 * mb_y + j) + 8 * mb_x, ref.u.row(8 * mb_y + j) + 8 * mb_x, 8);
    std::memcpy(out.v.row(8 * mb_y + j) + 8 * mb_x, ref.v.row(8 * mb_y + j) + 8 * mb_x, 8);
  }
}

void motion_compensate_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y, int mx, int my,
                          bool no_rounding) {
  if (out.y.width == 0 || out.y.height == 0) return;
  // For mx=5 and my=-3, dxy is 3 and the integer offset is (2, -2): the arithmetic shift floors
  // -1.5 down to -2, and the half sample adds 0.5.
  int dxy = ((my & 1) << 1) | (mx & 1);
  predict_hpel(out.y, ref.y, 16 * mb_x, 16 * mb_y, 16 * mb_x + (mx >> 1), 16 * mb_y + (my >> 1), 16, dxy,
               no_rounding);
  // The luma half-sample vector is divided by 4 for chroma. Any remainder turns into a chroma half
  // sample: mx=5 and mx=6 both give offset 1 with a half, while mx=4 gives offset 1 with no half.
  int cdxy = ((my & 3) ? 2 : 0) | ((mx & 3) ? 1 : 0);
  int cx = 8 * mb_x + (mx >> 2), cy = 8 * mb_y + (my >> 2);
  predict_hpel(out.u, ref.u, 8 * mb_x, 8 * mb_y, cx, cy, 8, cdxy, no_rounding);
  predict_hpel(out.v, ref.v, 8 * mb_x, 8 * mb_y, cx, cy, 8, cdxy, no_rounding);
}

void wmv2_mspel_motion_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y, int mx, int my,
                          unsigned hshift, bool no_rounding, int width, int height) {
  if (out.y.width == 0 || out.y.height == 0) return;
  int d = 2 * (2 * (my & 1) + (mx & 1)) + int(hshift);
  // The origin is limited to [-16, width]. A block at either limit lies wholly past the edge of
  // the picture.
  int sx = std::clamp(16 * mb_x + (mx >> 1), -16, width);
  int sy = std::clamp(16 * mb_y + (my >> 1), -16, height);
  // At a limit, the block covers only repeated border samples. Clearing bits 0–1 (hshift and the
  // horizontal half) or bit 2 (the vertical half) drops filtering that has nothing to vary along.
  if (sx <= -16 || sx >= width) d &= ~3;
  if (sy <= -16 || sy >= height) d &= ~4;
  uint8_t buf[19 * 19];
  int ss = 0;
  // The fetch starts one sample up and to the left. Adding ss + 1 moves src to the block origin,
  // so src[-1] and src[-ss] stay inside buf.
  const uint8_t* src = emulated_edge_mc(ref.y, sx - 1, sy - 1, 19, 19, buf, ss) + ss + 1;
  uint8_t* dst = out.y.row(16 * mb_y) + 16 * mb_x;
  const int ds = out.y.width;
  // Each of the four 8x8 quadrants uses the same sub-position d.
  wmv2_put_mspel_pixels(dst, ds, src, ss, d);
  wmv2_put_mspel_pixels(dst + 8, ds, src + 8, ss, d);
  wmv2_put_mspel_pixels(dst + 8 * ds, ds, src + 8 * ss, ss, d);
  wmv2_put_mspel_pixels(dst + 8 * ds + 8, ds, src + 8 * ss + 8, ss, d);

  int cd = ((mx & 3) ? 1 : 0) | ((my & 3) ? 2 : 0);
  int cx = std::clamp(8 * mb_x + (mx >> 2), -8, width >> 1);
  // Only the upper limit clears a chroma half bit; a block clamped to -8 keeps its filtering.
  if (cx == (width >> 1)) cd &= ~1;
  int cy = std::clamp(8 * mb_y + (my >> 2), -8, height >> 1);
  if (cy == (height >> 1)) cd &= ~2;
  predict_hpel(out.u, ref.u, 8 * mb_x, 8 * mb_y, cx, cy, 8, cd, no_rounding);
  predict_hpel(out.v, ref.v, 8 * mb_x, 8 * mb_y, cx, cy, 8, cd, no_rounding);
}

}  // namespace zantho::wmv
