// WMV2 reconstruction: inverse transforms and motion compensation.
#pragma once

#include <cstdint>

#include "wmv/yuv_frame.hpp"

namespace zantho::wmv {

void wmv2_idct_put(uint8_t* dst, int stride, int16_t block[64]);
void wmv2_idct_add(uint8_t* dst, int stride, int16_t block[64]);
// The 8x8 simple inverse transform (WMV1).
void simple_idct_put(uint8_t* dst, int stride, int16_t block[64]);
void simple_idct_add(uint8_t* dst, int stride, int16_t block[64]);
// Adaptive block transform halves: 8 wide x 4 tall (rows 0-3 of the block)
// and 4 wide x 8 tall (columns 0-3), added to the picture.
void simple_idct84_add(uint8_t* dst, int stride, int16_t block[64]);
void simple_idct48_add(uint8_t* dst, int stride, int16_t block[64]);

// Half-sample prediction of one macroblock; no_rounding selects the
// round-down averages of alternate P pictures.
void motion_compensate_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y, int mx, int my,
                          bool no_rounding);
// Filtered ("mspel") prediction of one macroblock; width/height are the
// stream's own size, which bounds the source position.
void wmv2_mspel_motion_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y, int mx, int my,
                          unsigned hshift, bool no_rounding, int width, int height);
// Copies a macroblock unchanged (skipped macroblock, zero vector).
void copy_mb(WorkPicture& out, const WorkPicture& ref, int mb_x, int mb_y);

}  // namespace zantho::wmv
