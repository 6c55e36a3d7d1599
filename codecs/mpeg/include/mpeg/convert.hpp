// Colour conversion of decoded pictures for display.
#pragma once

#include <cstdint>
#include <span>

#include "mpeg/video/frame.hpp"

namespace zantho::mpeg2 {

// Limited-range YCbCr to packed RGBA of the displayed area
// (display_width x display_height; the coded padding rows and columns are
// cropped), with the matrix the frame states. `out` must hold
// display_width * display_height * 4 bytes; returns false (writing nothing)
// when it does not.
bool frame_to_rgba_limited(const Frame& frame, std::span<uint8_t> out);

// The same with BT.601 whatever the frame states.
bool frame_to_rgba_bt601_limited(const Frame& frame, std::span<uint8_t> out);

}  // namespace zantho::mpeg2
