// VC-1 inverse transforms: the integer transforms and, for Simple/Main
// streams without RES_FASTTX, the fixed-point DCT family.
#pragma once

#include <cstdint>

namespace zantho::wmv::vc1 {

// Transform types: 0 8x8, 1 8x4 bottom, 2 8x4 top, 3 8x4 both, 4 4x8 right,
// 5 4x8 left, 6 4x8 both, 7 4x4 (quarters where coded). Values above 7 are 8x8.
void apply_wmv3_idct(int32_t block[64], uint8_t type, bool integer);
void apply_idct(int32_t block[64], uint8_t type);

void idct8x8(int32_t block[64]);
// The same, one column and row at a time (what the SSE2 forms are checked
// against, as are the _plain forms of the halves below).
void idct8x8_plain(int32_t block[64]);
void inv_trans_8x4_part(int32_t block[64], int first_row);
void inv_trans_4x8_part(int32_t block[64], int first_col);
void inv_trans_8x4_part_plain(int32_t block[64], int first_row);
void inv_trans_4x8_part_plain(int32_t block[64], int first_col);
void inv_trans_4x4_part(int32_t block[64], int first_row, int first_col);

void simple_idct_8x8(int16_t block[64]);
void simple_idct_84(int16_t block[64], int first_row);
void simple_idct_48(int16_t block[64], int first_col);
void simple_idct_44(int16_t block[64], int first_row, int first_col);

}  // namespace zantho::wmv::vc1
