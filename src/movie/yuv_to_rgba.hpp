// Limited-range YUV 4:2:0 (BT.601 or BT.709) to packed RGBA, scaled (nearest
// neighbour) to the size it is shown at in the same pass and written straight
// into the buffer that goes to the picture slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/colour_matrix.hpp"

namespace zantho {

using codec::ColourMatrix;

enum class ChromaLayout : uint8_t {
  Planar,       // separate U and V planes of ceil(w/2) x ceil(h/2)
  Interleaved,  // NV12: one plane of U, V pairs, `u` points at it
};

// A decoded picture's planes as the decoder holds them. A row needs width luma
// bytes and its chroma row inside the given lengths; rows that do not fit come
// out zero, so no read leaves a plane.
struct YuvPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* y = nullptr;
  size_t y_stride = 0;
  size_t y_len = 0;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;  // Planar only
  size_t c_stride = 0;
  size_t c_len = 0;  // of each chroma plane
  ChromaLayout layout = ChromaLayout::Planar;
  // Luma below this counts as this (the MPEG pictures' converter takes 16).
  uint8_t luma_floor = 0;
  ColourMatrix matrix = ColourMatrix::Bt601;
};

// Converts `in` to dw x dh RGBA in `out` (resized to dw * dh * 4, every byte
// written; sizes below 1 count as 1). Source pixel (x * w / dw, y * h / dh)
// gives destination pixel (x, y), as rgba_scale_nearest picks them.
void yuv420_to_rgba(const YuvPicture& in, uint32_t dw, uint32_t dh, std::vector<uint8_t>& out);

namespace yuv_rows {

// One row of `width` pixels; pixel x takes chroma sample x / 2 at
// u[(x / 2) * chroma_step] and v[(x / 2) * chroma_step].
using RowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t chroma_step, uint32_t width,
                       uint8_t luma_floor, ColourMatrix matrix, uint8_t* rgba);

void convert_row_plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, size_t chroma_step, uint32_t width,
                       uint8_t luma_floor, ColourMatrix matrix, uint8_t* rgba);
// The vector rows where the machine has them (same results as the plain
// row); none where it has not.
RowFn sse2_row();
RowFn avx2_row();
// What yuv420_to_rgba uses.
RowFn best_row();

}  // namespace yuv_rows

}  // namespace zantho
