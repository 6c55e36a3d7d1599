// Limited-range BT.601 YUV 4:2:0 to packed RGBA, for decoders that give
// semi-planar (NV12) or planar pictures with row strides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zantho {

// NV12: a luma plane and one plane of interleaved U, V pairs at half size.
// A row needs w luma bytes and 2 x ceil(w/2) chroma bytes inside the given
// lengths; rows that do not fit stay zero, so no read leaves a plane.
std::vector<uint8_t> nv12_to_rgba_strided(uint32_t width, uint32_t height, size_t luma_stride, size_t chroma_stride,
                                          const uint8_t* luma, size_t luma_len, const uint8_t* chroma,
                                          size_t chroma_len);

// Planar 4:2:0 (separate U and V planes of ceil(w/2) x ceil(h/2)), same formula.
std::vector<uint8_t> yuv420p_to_rgba_strided(uint32_t width, uint32_t height, const uint8_t* y, size_t y_stride,
                                             size_t y_len, const uint8_t* u, const uint8_t* v, size_t c_stride,
                                             size_t c_len);

}  // namespace zantho
