// MPEG program, transport and video elementary streams through our own
// demuxer and decoder; the MPEG audio through the platform's decoder.
#include <deque>
#include <fstream>

#include "media_source.hpp"
#include "mpeg/av.hpp"
#include "platform/libav/mpeg_audio_decoder.hpp"

namespace zantho::media_tool {
namespace {

bool ends_with(const std::string& s, const char* suffix) {
  std::string t = suffix;
  if (s.size() < t.size()) return false;
  for (size_t i = 0; i < t.size(); ++i)
    if (std::tolower(uint8_t(s[s.size() - t.size() + i])) != t[i]) return false;
  return true;
}

bool probe_mpeg(std::span<const uint8_t> head, const std::string& path) {
  for (const char* ext : {".mpg", ".mpeg", ".m1v", ".m2v", ".mpv", ".ts", ".m2ts", ".vob"})
    if (ends_with(path, ext)) return true;
  if (head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && (head[3] == 0xBA || head[3] == 0xB3))
    return true;
  return head.size() >= 564 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47;
}

class MpegSource final : public MediaSource {
 public:
  explicit MpegSource(std::ifstream in)
      : in_(std::move(in)), pipeline_([](mpeg2::MpaLayer l) { return platform::make_mpeg_audio_decoder(l); }) {
    // Learn the audio format (and the frame rate) before anyone asks.
    std::string ignored;
    while (!audio_format_ && !done_ && pumped_ < (64u << 20)) pump(ignored);
  }

  std::pair<int, int> time_base() const override {
    auto [num, den] = pipeline_.video_decoder().frame_rate();
    if (num == 0) return {1, 25};
    return {int(den), int(num)};
  }

  std::optional<Picture> next_picture(std::string& error) override {
    keep_audio_ = false;
    audio_.clear();
    while (frames_.empty() && !done_)
      if (!pump(error)) return std::nullopt;
    if (frames_.empty()) return std::nullopt;
    mpeg2::FramePtr f = std::move(frames_.front());
    frames_.pop_front();
    return to_picture(*f);
  }

  std::optional<AudioInfo> audio_info() const override {
    if (!audio_format_) return std::nullopt;
    return audio_format_;
  }

  bool next_audio(std::vector<float>& out, std::string& error) override {
    keep_video_ = false;
    frames_.clear();
    while (audio_.empty() && !done_)
      if (!pump(error)) return false;
    if (audio_.empty()) return false;
    out.insert(out.end(), audio_.front().begin(), audio_.front().end());
    audio_.pop_front();
    return true;
  }

 private:
  // Planes of the displayed area in the picture's own chroma format (4:2:2
  // stays 4:2:2, as ffmpeg's framemd5 hashes it).
  static Picture to_picture(const mpeg2::Frame& f) {
    Picture p;
    p.width = f.display_width;
    p.height = f.display_height;
    uint32_t cw = (p.width + (1u << f.chroma_h_shift()) - 1) >> f.chroma_h_shift();
    uint32_t ch = (p.height + (1u << f.chroma_v_shift()) - 1) >> f.chroma_v_shift();
    for (uint32_t y = 0; y < p.height; ++y) {
      const uint8_t* row = f.y.data() + size_t(y) * f.y_stride;
      p.planar420.insert(p.planar420.end(), row, row + p.width);
    }
    for (const auto* plane : {&f.cb, &f.cr}) {
      uint32_t stride = plane == &f.cb ? f.cb_stride : f.cr_stride;
      for (uint32_t y = 0; y < ch; ++y) {
        const uint8_t* row = plane->data() + size_t(y) * stride;
        p.planar420.insert(p.planar420.end(), row, row + cw);
      }
    }
    return p;
  }

  bool pump(std::string& error) {
    std::vector<uint8_t> chunk(64 * 1024);
    in_.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
    chunk.resize(size_t(in_.gcount()));
    pumped_ += chunk.size();
    auto r = chunk.empty() ? pipeline_.finish() : pipeline_.push(chunk);
    if (chunk.empty()) done_ = true;
    if (!r.ok()) {
      error = r.error().message();
      done_ = true;
      return false;
    }
    for (auto& e : *r) {
      if (e.video) {
        if (keep_video_) frames_.push_back(std::move(e.video));
      } else if (e.audio) {
        if (!audio_format_) audio_format_ = AudioInfo{e.audio->sample_rate, e.audio->channels};
        if (keep_audio_) audio_.push_back(std::move(e.audio->samples));
      }
    }
    return true;
  }

  std::ifstream in_;
  mpeg2::MpegAvPipeline pipeline_;
  std::deque<mpeg2::FramePtr> frames_;
  std::deque<std::vector<float>> audio_;
  std::optional<AudioInfo> audio_format_;
  bool keep_video_ = true, keep_audio_ = true, done_ = false;
  size_t pumped_ = 0;
};

std::unique_ptr<MediaSource> open_mpeg(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open file";
    return nullptr;
  }
  return std::make_unique<MpegSource>(std::move(in));
}

}  // namespace
}  // namespace zantho::media_tool

ZANTHO_MEDIA_OPENER(mpeg_opener, "mpeg", &zantho::media_tool::probe_mpeg, &zantho::media_tool::open_mpeg)
