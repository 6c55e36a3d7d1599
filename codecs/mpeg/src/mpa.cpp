#include "mpeg/mpa.hpp"

namespace zantho::mpeg2 {

namespace {
// kbit/s by [MPEG-1?][layer - 1][index] (ISO/IEC 11172-3, 13818-3).
constexpr uint16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr uint32_t kRates[3] = {44100, 48000, 32000};
}  // namespace

std::optional<MpaHeader> MpaHeader::parse(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  int version = (b[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer_bits = (b[1] >> 1) & 3;
  int bitrate_index = b[2] >> 4;
  int rate_index = (b[2] >> 2) & 3;
  if (version == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return std::nullopt;
  int layer = 4 - layer_bits;
  bool mpeg1 = version == 3;
  uint32_t rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  uint32_t kbps = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrate_index];
  uint32_t pad = (b[2] >> 1) & 1;
  uint32_t len;
  if (layer == 1)
    len = (12000 * kbps / rate + pad) * 4;
  else if (layer == 2 || mpeg1)
    len = 144000 * kbps / rate + pad;
  else
    len = 72000 * kbps / rate + pad;
  if (len <= 3) return std::nullopt;
  return MpaHeader{len, MpaLayer(layer)};
}

codec::Status<std::string> MpaAudioDecoder::push(std::span<const uint8_t> data,
                                                 std::optional<uint64_t> pts,
                                                 std::vector<AudioBlock>& out) {
  if (pts) clock_ms_ = int64_t(*pts * 1000 / 90000);
  pending_.insert(pending_.end(), data.begin(), data.end());
  size_t pos = 0;
  std::optional<std::string> failure;
  while (pending_.size() - pos >= 4) {
    std::span<const uint8_t> rest(pending_.data() + pos, pending_.size() - pos);
    auto header = MpaHeader::parse(rest);
    if (!header) {
      ++pos;
      continue;
    }
    if (header->frame_len > rest.size()) break;
    std::span<const uint8_t> frame = rest.first(header->frame_len);
    pos += header->frame_len;
    if (!backend_tried_) {
      backend_tried_ = true;
      if (factory_) backend_ = factory_(header->layer);
    }
    if (!backend_) continue;
    samples_.clear();
    MpaDecoded r = backend_->decode_frame(frame, samples_);
    if (r.status == MpaDecoded::Status::BadFrame) continue;
    if (r.status == MpaDecoded::Status::Failed) {
      failure = r.message;
      break;
    }
    if (r.sample_rate != 0 && r.frames != 0)
      clock_ms_ = clock_ms_.value_or(0) + int64_t(r.frames * 1000 / r.sample_rate);
    if (!samples_.empty()) out.push_back({samples_, r.sample_rate, r.channels, clock_ms_});
  }
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(pos));
  if (failure) return *failure;
  return codec::Ok{};
}

}  // namespace zantho::mpeg2
