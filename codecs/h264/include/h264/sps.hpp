// The picture size an H.264 sequence parameter set gives, read before any
// decoder sees it: the movie's size and its limit come from the stream, not
// from the container.
#pragma once

#include <cstdint>
#include <span>

#include "common/decoder_error.hpp"

namespace zantho::h264 {

// The longest side a movie picture may have.
constexpr uint32_t kMaxPictureSide = 8192;

struct PictureSize {
  uint32_t coded_width = 0, coded_height = 0;  // whole macroblocks
  uint32_t width = 0, height = 0;              // after cropping
};

// `nal` is the SPS NAL unit, header byte first, with its emulation prevention
// bytes.
codec::DecoderResult<PictureSize> read_sps_picture_size(std::span<const uint8_t> nal);

// Refuses a size past kMaxPictureSide, coded or cropped.
codec::DecoderStatus check_picture_size(const PictureSize& size);

}  // namespace zantho::h264
