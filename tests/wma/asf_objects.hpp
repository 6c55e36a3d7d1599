// The audio media objects of an ASF file, for feeding the codecs directly.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"
#include "wma/audio_block.hpp"

namespace zantho::wma::test {

// objects[i] and pts[i] belong together: one whole audio object and its timestamp. params come
// from the file's first audio stream.
struct AudioObjects {
  StreamParams params;
  std::vector<std::vector<uint8_t>> objects;
  std::vector<uint32_t> pts;
};

// Opens the file, takes the first audio stream and seeks to the data start. It then reads packets
// and feeds that stream's payloads into a FrameAssembler, which returns a frame only once it is
// complete. A failed open, no audio stream or a failed seek gives nullopt.
inline std::optional<AudioObjects> audio_objects(const std::filesystem::path& path) {
  auto src = asf::FileSource::open(path.string());
  if (!src) return std::nullopt;
  auto file = asf::AsfFile::open(*src.value());
  if (!file || file->audio_streams.empty()) return std::nullopt;
  const auto& a = file->audio_streams[0];
  AudioObjects out;
  out.params = StreamParams{a.format_tag, a.channels, a.sample_rate, a.bit_rate, a.block_align, a.bits_per_sample, a.extradata};
  if (!src.value()->seek(file->data_start)) return std::nullopt;
  asf::FrameAssembler assembler;
  for (;;) {
    auto packet = file->read_packet(*src.value());
    // A failed packet read ends the loop rather than the call, so everything gathered so far is
    // still returned.
    if (!packet) break;
    for (auto& p : packet.value()) {
      if (p.stream_number != a.stream_number) continue;
      auto f = assembler.push(std::move(p));
      if (!f) continue;
      out.objects.push_back(std::move(f->data));
      out.pts.push_back(f->pts);
    }
  }
  return out;
}

}  // namespace zantho::wma::test
