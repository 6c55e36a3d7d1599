// Stream ids of the audio backend: music channels, sound-effect channels and
// the movie soundtrack each own a fixed range.
#pragma once

#include <cstdint>

namespace zantho::AudioStreamId {

constexpr uint32_t bgm(uint32_t channel) { return channel; }
constexpr uint32_t se(uint32_t channel) { return 4096 + channel; }
constexpr uint32_t kMovie = 8192;

}  // namespace zantho::AudioStreamId
