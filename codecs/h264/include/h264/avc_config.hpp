// The AVC decoder configuration record ("avcC") of an MP4 H.264 track: its
// parameter sets and the length of the prefix before each NAL unit. An avc3
// track's record may hold no parameter sets: its samples carry them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/decoder_error.hpp"

namespace zantho::h264 {

struct AvcConfig {
  std::vector<uint8_t> avcc;  // the whole record, as the file has it
  std::vector<std::vector<uint8_t>> sps;  // NAL units, header byte first
  std::vector<std::vector<uint8_t>> pps;
  uint32_t nal_length_size = 4;  // 1..4
  // The first SPS's picture size, cropped; 0 until it is read. The sample
  // entry's width and height are only a hint and not kept.
  uint32_t width = 0;
  uint32_t height = 0;
};

// Bytes after the last PPS are ignored.
codec::DecoderResult<AvcConfig> parse_avcc(std::span<const uint8_t> record);

}  // namespace zantho::h264
