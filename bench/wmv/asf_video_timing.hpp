// Our side of the ASF video benchmarks: the ASF reader and the decoder its
// video stream routes to, every picture of the file.
#pragma once

#include <cstdio>
#include <filesystem>

#include "asf/asf_wmv2_decoder.hpp"
#include "support/ffmpeg_peer.hpp"

namespace zantho::bench {

// CPU milliseconds to open the file and decode every picture, or -1.
inline double asf_video_decode_ms(const std::filesystem::path& file, int& pictures) {
  const double start = cpu_ms();
  auto src = asf::FileSource::open(file.string());
  if (!src) return -1;
  auto dec = asf::AsfWmv2Decoder::open(std::move(src.value()));
  if (!dec) {
    std::fprintf(stderr, "open: %s\n", dec.error().to_string().c_str());
    return -1;
  }
  pictures = 0;
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      std::fprintf(stderr, "decode: %s\n", r.error().to_string().c_str());
      return -1;
    }
    if (!r.value()) break;
    ++pictures;
  }
  return cpu_ms() - start;
}

}  // namespace zantho::bench
