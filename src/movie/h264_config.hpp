// The AVC decoder configuration record ("avcC") of an MP4 H.264 track: its
// parameter sets and the length of the prefix before each NAL unit.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace zantho {

struct H264Config {
  std::vector<uint8_t> avcc;  // the whole record
  std::vector<std::vector<uint8_t>> sps;
  std::vector<std::vector<uint8_t>> pps;
  uint32_t nal_length_size = 4;  // 1..4
  uint32_t width = 0;            // the track's, not the parameter sets'
  uint32_t height = 0;

  // Bytes after the last PPS are ignored.
  static Result<H264Config> parse_from_avcc(uint32_t width, uint32_t height, std::span<const uint8_t> record);
};

}  // namespace zantho
