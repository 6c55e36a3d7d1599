// The 8x8 inverse DCT (integer "simple" transform: rows with an 11-bit shift,
// then columns with a 20-bit shift). The coefficient block, in raster order,
// is used as work space.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantho::mpeg2 {

void simple_idct_put(uint8_t* dest, ptrdiff_t stride, int16_t* block);
void simple_idct_add(uint8_t* dest, ptrdiff_t stride, int16_t* block);
// The same, a row and then a column at a time: what the SSE2 forms are
// checked against.
void simple_idct_put_plain(uint8_t* dest, ptrdiff_t stride, int16_t* block);
void simple_idct_add_plain(uint8_t* dest, ptrdiff_t stride, int16_t* block);

}  // namespace zantho::mpeg2
