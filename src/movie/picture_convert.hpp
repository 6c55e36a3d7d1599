// Scaling of converted pictures to the movie's target size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zantho {

// Nearest-neighbour scaling of packed RGBA; sizes below 1 count as 1. The
// source must hold sw x sh pixels (a shorter one leaves the rest black).
void rgba_scale_nearest(std::span<const uint8_t> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                        std::vector<uint8_t>& out);

// A float sample to 16 bits: clamped to -1..1, times 32767, rounded half away
// from zero; NaN gives 0.
int16_t sample_to_pcm16(float x);

}  // namespace zantho
