// ASF movies and sounds (WMV1/WMV2 and VC-1 video, WMA and WMA Pro audio) for zantho-media.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <numeric>
#include <optional>

#include "media_source.hpp"
#include "movie/display_times.hpp"
#include "asf/asf_wmv2_decoder.hpp"
#include "asf/audio_decoder.hpp"

namespace zantho::media_tool {
namespace {

using namespace zantho::asf;

class AsfSource final : public MediaSource {
 public:
  AsfSource(std::optional<AsfWmv2Decoder> video, std::optional<AsfWmaDecoder> audio)
      : dec_(std::move(video)), audio_(std::move(audio)) {}

  std::optional<AudioInfo> audio_info() const override {
    if (!audio_) return std::nullopt;
    return AudioInfo{audio_->sample_rate(), audio_->channels()};
  }

  // Damaged units are skipped with a warning each; the samples around them stay.
  bool next_audio(std::vector<float>& out, std::string& error) override {
    if (!audio_) return false;
    auto block = audio_->next_frame();
    for (const auto& w : audio_->take_warnings())
      std::fprintf(stderr, "zantho-media: warning: skipped %s\n", w.to_string().c_str());
    if (!block) {
      error = block.error().to_string();
      return false;
    }
    if (!block.value()) return false;
    out.insert(out.end(), block.value()->samples.begin(), block.value()->samples.end());
    return true;
  }

  // Decodes the first pictures ahead so the time base follows the frame rate.
  bool prime(std::string& error) {
    if (!dec_) return true;
    if (!fill(error)) return false;
    if (due_.size() >= 2 && due_[1] > due_[0]) time_base_ = rate_of_gap(uint32_t(due_[1] - due_[0]));
    return true;
  }

  void drop_video() {
    dec_.reset();
    ahead_.clear();
    due_.clear();
  }

  std::pair<int, int> time_base() const override { return time_base_; }
  std::pair<uint32_t, uint32_t> sample_aspect() const override { return aspect_; }
  void set_sample_aspect(std::pair<uint32_t, uint32_t> aspect) { aspect_ = aspect; }

  const Picture* next_picture(std::string& error) override {
    if (!dec_) {
      error = "no supported video stream";
      return nullptr;
    }
    // The picture handed out last is done with: its storage takes a later one.
    if (current_) {
      dec_->recycle(std::move(*current_));
      current_.reset();
    }
    if (!fill(error) || ahead_.empty() || due_.empty()) return nullptr;
    current_ = std::move(ahead_.front());
    ahead_.pop_front();
    const int64_t due_ms = due_.front();
    due_.pop_front();
    const wmv::YuvFrame& f = current_->frame;
    shown_.width = f.width;
    shown_.height = f.height;
    shown_.planes = {PlaneView{f.y.data(), f.width, f.width, f.height},
                     PlaneView{f.u.data(), f.chroma_width(), f.chroma_width(), f.chroma_height()},
                     PlaneView{f.v.data(), f.chroma_width(), f.chroma_width(), f.chroma_height()}};
    shown_.pts = rescale_ms(due_ms, time_base_.first, time_base_.second);
    return &shown_;
  }

 private:
  // Pictures that fail one after another, not counting those the decoder
  // recognised and passed over, before the file is given up as unreadable.
  static constexpr int kMaxFailuresInARow = 16;

  // The frame rate whose picture length the gap between two pictures (whole
  // milliseconds) rounds to; otherwise the gap itself as the time base.
  static std::pair<int, int> rate_of_gap(uint32_t gap_ms) {
    int best = 0;
    double best_miss = 1.0;
    for (int rate = 1; rate <= 240; ++rate) {
      const double miss = std::fabs(1000.0 / rate - double(gap_ms));
      if (miss < best_miss) {
        best_miss = miss;
        best = rate;
      }
    }
    if (best > 0) return {1, best};
    const int g = int(std::gcd(gap_ms, 1000u));
    return {int(gap_ms) / g, 1000 / g};
  }

  // Decodes ahead until the next two pictures' display times are known (ASF
  // stamps pictures in decode order; the player times them the same way).
  bool fill(std::string& error) {
    while (due_.size() < 2 && !ended_) {
      auto p = pull(error);
      if (!error.empty()) return false;
      if (!p) {
        ended_ = true;
        break;
      }
      times_.push(int64_t(p->pts) * 1000);
      ahead_.push_back(std::move(*p));
      while (auto t = times_.pop(false)) due_.push_back(*t / 1000);
    }
    if (ended_)
      while (auto t = times_.pop(true)) due_.push_back(*t / 1000);
    return true;
  }

  // Next shown picture: pictures that only repeat the previous one are not
  // shown again (ffmpeg drops them the same way).
  std::optional<DecodedPicture> pull(std::string& error) {
    int failures = 0;
    for (;;) {
      auto r = dec_->next_frame();
      if (!r) {
        // Keep going: later pictures decode again.
        skip(r.error().to_string());
        if (r.error().kind != DecoderError::Kind::NotDecoded && ++failures >= kMaxFailuresInARow) {
          error = std::to_string(failures) + " pictures failed in a row; the file is not read on";
          return std::nullopt;
        }
        continue;
      }
      if (!r.value()) return std::nullopt;
      if (r.value()->repeat) {
        dec_->recycle(std::move(*r.value()));
        continue;
      }
      return std::move(*r.value());
    }
  }

  std::optional<AsfWmv2Decoder> dec_;
  std::optional<AsfWmaDecoder> audio_;
  std::deque<DecodedPicture> ahead_;  // decoded, in display order
  DisplayTimes times_;                // their stamps, in microseconds
  std::deque<int64_t> due_;           // display times (ms) of ahead_'s first pictures
  bool ended_ = false;
  std::optional<DecodedPicture> current_;
  Picture shown_;
  std::pair<int, int> time_base_{1, 1000};
  std::pair<uint32_t, uint32_t> aspect_{0, 1};
};

bool probe_asf(std::span<const uint8_t> head, const std::string&) {
  static constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  return head.size() >= 16 && std::memcmp(head.data(), kHeaderGuid, 16) == 0;
}

std::unique_ptr<MediaSource> open_asf(const std::string& path, std::string& error) {
  // Video and audio each read the file through their own source; a file
  // with only one of them still opens.
  std::optional<AsfWmv2Decoder> video;
  std::optional<AsfWmaDecoder> audio;
  std::string video_error, audio_error;
  if (auto file = FileSource::open(path); !file) {
    error = file.error().to_string();
    return nullptr;
  } else if (auto dec = AsfWmv2Decoder::open(std::move(file.value())); dec) {
    video.emplace(std::move(dec.value()));
  } else {
    video_error = dec.error().to_string();
  }
  if (auto file = FileSource::open(path); file) {
    if (auto dec = AsfWmaDecoder::open(std::move(file.value())); dec) audio.emplace(std::move(dec.value()));
    else audio_error = dec.error().to_string();
  }
  if (!video && !audio) {
    error = video_error + "; " + audio_error;
    return nullptr;
  }
  const bool has_audio = audio.has_value();
  std::pair<uint32_t, uint32_t> aspect{0, 1};
  if (video && video->stream().aspect_x > 0) aspect = {video->stream().aspect_x, video->stream().aspect_y};
  auto source = std::make_unique<AsfSource>(std::move(video), std::move(audio));
  source->set_sample_aspect(aspect);
  if (!source->prime(error)) {
    if (!has_audio) return nullptr;
    // Pictures that do not decode leave the sound usable.
    source->drop_video();
    error.clear();
  }
  return source;
}

}  // namespace
}  // namespace zantho::media_tool

ZANTHO_MEDIA_OPENER(asf_opener, "asf", &zantho::media_tool::probe_asf, &zantho::media_tool::open_asf)
