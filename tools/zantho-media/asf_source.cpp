// ASF movies (WMV1/WMV2 video) for zantho-media.
#include <cmath>
#include <cstring>
#include <deque>

#include "media_source.hpp"
#include "asf/asf_wmv2_decoder.hpp"

namespace zantho::media_tool {
namespace {

using namespace zantho::asf;

class AsfSource final : public MediaSource {
 public:
  explicit AsfSource(AsfWmv2Decoder d) : dec_(std::move(d)) {}

  // Decodes the first pictures ahead so the time base follows the frame rate.
  bool prime(std::string& error) {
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

  std::pair<int, int> time_base() const override { return {1, den_}; }

  std::optional<Picture> next_picture(std::string& error) override {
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
      auto r = dec_.next_frame();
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

  AsfWmv2Decoder dec_;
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
  auto file = FileSource::open(path);
  if (!file) {
    error = file.error().to_string();
    return nullptr;
  }
  auto dec = AsfWmv2Decoder::open(std::move(file.value()));
  if (!dec) {
    error = dec.error().to_string();
    return nullptr;
  }
  auto source = std::make_unique<AsfSource>(std::move(dec.value()));
  if (!source->prime(error)) return nullptr;
  return source;
}

}  // namespace
}  // namespace zantho::media_tool

ZANTHO_MEDIA_OPENER(asf_opener, "asf", &zantho::media_tool::probe_asf, &zantho::media_tool::open_asf)
