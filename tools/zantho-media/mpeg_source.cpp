// MPEG program, transport and video elementary streams through our own
// demuxer and decoder; the MPEG audio through the platform's decoder.
#include <cstring>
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

// Reads the file in 64 KiB chunks through the pipeline and queues what comes
// out. Pictures are queued until pictures are asked for, sound until sound is.
class MpegReader {
 public:
  explicit MpegReader(std::ifstream in)
      : in_(std::move(in)), pipeline_([](mpeg2::MpaLayer l) { return platform::make_mpeg_audio_decoder(l); }) {}

  // Reads until the sequence header gives the frame rate (or the file ends,
  // or its program map names no MPEG-1/2 video).
  void learn_frame_rate() {
    std::string ignored;
    while (pipeline_.video_decoder().horizontal_size() == 0 && !done_ && pumped_ < kProbeLimit &&
           foreign_video().empty())
      pump(ignored);
  }

  // Reads until the first block of sound shows its format (or the file ends,
  // or its program map names no MPEG audio).
  const std::optional<AudioInfo>& learn_audio_format() {
    std::string ignored;
    while (!audio_format_ && !done_ && pumped_ < kProbeLimit && no_mpeg_audio().empty()) pump(ignored);
    return audio_format_;
  }

  // Why a transport stream's pictures or sound are not ours to decode, once
  // its program map says so ("its video is H.264, not MPEG-1/2 video", "its
  // sound is AAC, not MPEG audio"); else empty.
  std::string foreign_video() const { return map() ? map()->why_no_video() : ""; }
  std::string no_mpeg_audio() const { return map() ? map()->why_no_audio() : ""; }

  const mpeg2::MpegAvPipeline& pipeline() const { return pipeline_; }

  const Picture* next_picture(std::string& error) {
    keep_audio_ = false;
    audio_.clear();
    // The picture handed out last goes back to the decoder's pool.
    current_.reset();
    if (std::string why = foreign_video(); !why.empty()) {
      error = why;
      return nullptr;
    }
    while (frames_.empty() && !done_)
      if (!pump(error)) return nullptr;
    if (frames_.empty()) {
      // A file that gives no picture at all is not a movie, whatever the cause.
      if (pictures_ == 0 && error.empty()) {
        error = "no picture decoded";
        if (!last_warning_.empty()) error += " (" + last_warning_ + ")";
      }
      return nullptr;
    }
    current_ = std::move(frames_.front());
    frames_.pop_front();
    ++pictures_;
    shown_ = view_of(*current_);
    return &shown_;
  }

  bool next_audio(std::vector<float>& out, std::string& error) {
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
  static constexpr size_t kProbeLimit = size_t(64) << 20;

  // Planes of the displayed area in the picture's own chroma format (4:2:2
  // stays 4:2:2, as ffmpeg's framemd5 hashes it), read where the decoder keeps them.
  static Picture view_of(const mpeg2::Frame& f) {
    Picture p;
    p.width = f.display_width;
    p.height = f.display_height;
    uint32_t cw = (p.width + (1u << f.chroma_h_shift()) - 1) >> f.chroma_h_shift();
    uint32_t ch = (p.height + (1u << f.chroma_v_shift()) - 1) >> f.chroma_v_shift();
    p.planes = {PlaneView{f.y.data(), f.y_stride, p.width, p.height}, PlaneView{f.cb.data(), f.cb_stride, cw, ch},
                PlaneView{f.cr.data(), f.cr_stride, cw, ch}};
    return p;
  }

  const std::optional<mpeg2::ProgramMap>& map() const { return pipeline_.program_map(); }

  bool pump(std::string& error) {
    in_.read(reinterpret_cast<char*>(chunk_.data()), std::streamsize(chunk_.size()));
    std::span<const uint8_t> chunk(chunk_.data(), size_t(in_.gcount()));
    pumped_ += chunk.size();
    auto r = chunk.empty() ? pipeline_.finish() : pipeline_.push(chunk);
    if (chunk.empty()) done_ = true;
    if (pipeline_.take_video_warning()) last_warning_ = pipeline_.video_warning_text();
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
  std::vector<uint8_t> chunk_ = std::vector<uint8_t>(64 * 1024);
  mpeg2::MpegAvPipeline pipeline_;
  std::deque<mpeg2::FramePtr> frames_;
  mpeg2::FramePtr current_;
  Picture shown_;
  std::deque<std::vector<float>> audio_;
  std::optional<AudioInfo> audio_format_;
  std::string last_warning_;
  bool keep_video_ = true, keep_audio_ = true, done_ = false;
  size_t pumped_ = 0, pictures_ = 0;
};

class MpegSource final : public MediaSource {
 public:
  explicit MpegSource(std::ifstream in) : reader_(std::make_unique<MpegReader>(std::move(in))) {
    reader_->learn_frame_rate();
  }

  std::pair<int, int> time_base() const override {
    auto [num, den] = reader_->pipeline().video_decoder().frame_rate();
    if (num == 0) return {1, 25};
    return {int(den), int(num)};
  }

  const Picture* next_picture(std::string& error) override { return reader_->next_picture(error); }

  // Asked only by those who want the sound: reading ahead to the first block of
  // it (the pictures on the way stay queued) is left until then, so a picture
  // run never holds the whole movie in memory to learn a format it does not use.
  std::optional<AudioInfo> audio_info() const override { return reader_->learn_audio_format(); }
  std::string no_audio_reason() const override {
    std::string why = reader_->no_mpeg_audio();
    return why.empty() ? MediaSource::no_audio_reason() : why;
  }

  bool next_audio(std::vector<float>& out, std::string& error) override { return reader_->next_audio(out, error); }

 private:
  std::unique_ptr<MpegReader> reader_;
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
