// What the WMA decoders take and give: the stream description and one
// block of decoded samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantho::wma {

// The audio stream as the container declares it.
struct StreamParams {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint32_t bit_rate = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  std::vector<uint8_t> extradata;
};

// The samples of one decode call: interleaved f32, channel after channel
// within each sample position.
struct AudioBlock {
  std::vector<float> samples;
  uint32_t pts = 0;  // milliseconds
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  // Damaged units skipped in this call (their samples are missing), with the
  // first one's reason; the samples before and after them are kept.
  uint32_t skipped_units = 0;
  std::string skip_reason;
};

}  // namespace zantho::wma
