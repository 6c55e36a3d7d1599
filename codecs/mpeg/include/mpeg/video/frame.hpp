// One decoded picture: planar 8-bit Y, Cb, Cr at the coded size (whole
// macroblocks), with the display size of its sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/colour_matrix.hpp"

namespace zantho::mpeg2 {

struct Frame {
  std::optional<int64_t> pts;  // 90 kHz units
  std::vector<uint8_t> y, cb, cr;
  uint32_t width = 0;   // coded size: macroblock counts x 16
  uint32_t height = 0;
  uint32_t y_stride = 0;
  uint32_t cb_stride = 0;
  uint32_t cr_stride = 0;
  uint8_t chroma_index = 0;  // 0 4:2:0, 1 4:2:2, 2 4:4:4
  // The sequence's horizontal_size and vertical_size: what is shown.
  uint32_t display_width = 0;
  uint32_t display_height = 0;
  // What the sequence display extension states; MPEG-1 states nothing.
  codec::ColourMatrix matrix = codec::ColourMatrix::Bt601;

  // Luma 0 and both chroma planes 128; display size = coded size and the
  // matrix BT.601 until set.
  static Frame create(uint32_t width, uint32_t height, uint8_t chroma_index);
  // Back to what create() makes, keeping the planes' storage when it is large enough.
  void reset(uint32_t width, uint32_t height, uint8_t chroma_index);
  // The fields as reset() sets them, the planes sized to match but holding
  // whatever they held (for a writer that sets every sample itself).
  void reshape(uint32_t width, uint32_t height, uint8_t chroma_index);

  int chroma_h_shift() const { return chroma_index < 2 ? 1 : 0; }
  int chroma_v_shift() const { return chroma_index == 0 ? 1 : 0; }
  uint32_t chroma_width() const { return width >> chroma_h_shift(); }
  uint32_t chroma_height() const { return height >> chroma_v_shift(); }
};

using FramePtr = std::shared_ptr<const Frame>;

}  // namespace zantho::mpeg2
