// The picture size an H.264 sequence parameter set gives, read before any
// decoder sees it: the movie's size and its limit come from the stream, not
// from the sample entry.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.hpp"

namespace zantho {

// The longest side a movie picture may have.
constexpr uint32_t kMaxH264PictureSide = 8192;

struct H264PictureSize {
  uint32_t coded_width = 0, coded_height = 0;  // whole macroblocks
  uint32_t width = 0, height = 0;              // after cropping
};

// `nal` is the SPS NAL unit, header byte first, with its emulation prevention
// bytes.
Result<H264PictureSize> read_sps_picture_size(std::span<const uint8_t> nal);

// Refuses a size past kMaxH264PictureSide, coded or cropped.
Status check_h264_picture_size(const H264PictureSize& size);

}  // namespace zantho
