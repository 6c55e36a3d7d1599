// Sample-level services of the VC-1 frame decoder: overlap smoothing, the
// in-loop deblocking filter, intensity compensation and interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wmv/yuv_frame.hpp"

namespace zantho::wmv::vc1 {

inline uint8_t clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Adds an 8x8 residual to the picture, clamped to 0..255; residuals of any
// size stay defined.
void add_block_clamped(uint8_t* dst, ptrdiff_t stride, const int32_t block[64]);
// Writes an 8x8 block plus `bias` (0 or 128), clamped to 0..255; values of
// any size stay defined.
void put_block_clamped(uint8_t* dst, ptrdiff_t stride, const int32_t block[64], int bias);

// Smooths the vertical edge between horizontally adjacent blocks.
void h_s_overlap(int32_t left[64], int32_t right[64]);
// Smooths the horizontal edge between vertically adjacent blocks.
void v_s_overlap(int32_t top[64], int32_t bottom[64]);

// Deblocks `len` lines of one edge: `pos` is the first sample after the edge,
// `along` steps along the edge, `across` steps across it.
void loop_filter_edge(uint8_t* plane, ptrdiff_t pos, ptrdiff_t along, ptrdiff_t across, int len, int pquant);
// One horizontal edge in segments of eight columns: `s` is the first sample
// below the edge; segment k (columns 8k .. 8k+7) takes its columns 0-3 when
// bit 0 of lanes[k] is set and 4-7 on bit 1.
void loop_filter_row_segments(uint8_t* s, ptrdiff_t stride, const uint8_t* lanes, int count, int pquant);
// The vertical edges of a strip of eight rows starting at `s`, block k by
// block k from the left: first the edge right of the block (column 8k+8,
// none for the last block) by boundary[k], then the one inside it (column
// 8k+4) by inner[k] (may be null); bit 0 takes rows 0-3, bit 1 rows 4-7.
void loop_filter_strip(uint8_t* s, ptrdiff_t stride, const uint8_t* boundary, const uint8_t* inner, int count,
                       int pquant);

// dst = (dst + src + 1) >> 1 over a w x h block (w a multiple of 8).
void average_into(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int w, int h);

// Rewrites a picture by LUMSCALE and LUMSHIFT.
void apply_ic(YuvFrame& f, uint8_t lumscale, uint8_t lumshift);
// Every sample becomes (x >> 1) + 64.
void reduce_range(YuvFrame& f);

// A width x height block at integer position (x, y) plus fraction (fx, fy)
// of 1/f samples, bilinear; coordinates outside the plane are clamped.
void bilinear_block(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, int src_stride, int src_w, int src_h,
                    int x, int y, int w, int h, int fx, int fy, int f, bool rnd);
// The bicubic interpolation of quarter-sample luma (fractions 0..3).
void bicubic_block(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, int src_stride, int src_w, int src_h,
                   int x, int y, int size, int fx, int fy, int rnd);

}  // namespace zantho::wmv::vc1
