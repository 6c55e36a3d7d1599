// Half-sample motion-compensated prediction of one macroblock region from a
// reference frame or one of its fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2 {

// Copies a (w x h) area at (x, y) of a plane into `scratch`; samples outside
// the plane repeat its edge samples. An empty plane or area copies nothing.
void emulated_edge_mc(uint8_t* scratch, const uint8_t* plane, ptrdiff_t scratch_stride,
                      ptrdiff_t plane_stride, int w, int h, int x, int y, int plane_w, int plane_h);

// One block of prediction from `src` (which holds a column and a row beyond
// the block where dxy asks for them): dxy bit 0 half-sample horizontal, bit 1
// vertical; `average` rounds the prediction into what `dst` holds. The plain
// form, a sample at a time, is what the vector form is checked against.
void predict_block(int dxy, bool average, uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                   ptrdiff_t src_stride, int bw, int bh);
void predict_block_plain(int dxy, bool average, uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src,
                         ptrdiff_t src_stride, int bw, int bh);

class MotionCompensator {
 public:
  // Which lines of a frame a prediction reads or writes: the whole frame, or
  // the top (0) or bottom (1) field.
  static constexpr int kFrame = -1;

  // Predicts luma, Cb and Cr of one region: `luma_h` lines (16 or 8) starting
  // at line `y0` of the destination's frame or field `dst_parity`, from the
  // reference's frame or field `ref_parity`, with the vector (mx, my) in
  // half samples (vertical in the units of the reference lines).
  void mpeg_motion(Frame& dst, int dst_parity, const Frame& ref, int ref_parity, int mb_x, int y0,
                   int mx, int my, int luma_h, bool average);

 private:
  struct Plane {
    const uint8_t* data;
    ptrdiff_t stride;
    int width;
    int height;
  };
  void mc_plane(uint8_t* dst, ptrdiff_t dst_stride, const Plane& ref, int x, int y, int dxy, int bw,
                int bh, bool average);

  std::array<uint8_t, 17 * 17> scratch_{};
};

}  // namespace zantho::mpeg2
