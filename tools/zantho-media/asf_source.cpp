// ASF movies and sounds (WMV1/WMV2 and VC-1 video, WMA and WMA Pro audio) for zantho-media.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "media_source.hpp"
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
    for (int i = 0; i < 2; ++i) {
      auto p = pull(error);
      if (!error.empty()) return false;
      if (!p) break;
      ahead_.push_back(std::move(*p));
    }
    if (ahead_.size() == 2 && ahead_[1].pts > ahead_[0].pts) {
      double fps = 1000.0 / double(ahead_[1].pts - ahead_[0].pts);
      den_ = std::max(1, int(std::lround(fps)));
    }
    return true;
  }

  void drop_video() {
    dec_.reset();
    ahead_.clear();
  }

  std::pair<int, int> time_base() const override { return {1, den_}; }

  std::optional<Picture> next_picture(std::string& error) override {
    if (!dec_) {
      error = "no supported video stream";
      return std::nullopt;
    }
    std::optional<DecodedPicture> p;
    if (!ahead_.empty()) {
      p = std::move(ahead_.front());
      ahead_.pop_front();
    } else {
      p = pull(error);
    }
    if (!p) {
      if (error.empty() && not_decoded_ > 0)
        error = std::to_string(not_decoded_) + " pictures not decoded (" + first_not_decoded_ + ")";
      return std::nullopt;
    }
    Picture out;
    out.width = p->frame.width;
    out.height = p->frame.height;
    out.planar420.reserve(p->frame.y.size() + 2 * p->frame.u.size());
    out.planar420.insert(out.planar420.end(), p->frame.y.begin(), p->frame.y.end());
    out.planar420.insert(out.planar420.end(), p->frame.u.begin(), p->frame.u.end());
    out.planar420.insert(out.planar420.end(), p->frame.v.begin(), p->frame.v.end());
    return out;
  }

 private:
  // Next shown picture: pictures that only repeat the previous one are not
  // shown again (ffmpeg drops them the same way).
  std::optional<DecodedPicture> pull(std::string& error) {
    for (;;) {
      auto r = dec_->next_frame();
      if (!r && r.error().kind == DecoderError::Kind::NotDecoded) {
        // Keep going: later key pictures decode again.
        if (not_decoded_++ == 0) first_not_decoded_ = r.error().message;
        continue;
      }
      if (!r) {
        error = r.error().to_string();
        return std::nullopt;
      }
      if (!r.value()) return std::nullopt;
      if (r.value()->repeat) continue;
      return std::move(*r.value());
    }
  }

  std::optional<AsfWmv2Decoder> dec_;
  std::optional<AsfWmaDecoder> audio_;
  std::deque<DecodedPicture> ahead_;
  int den_ = 1000;
  size_t not_decoded_ = 0;
  std::string first_not_decoded_;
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
  auto source = std::make_unique<AsfSource>(std::move(video), std::move(audio));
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
