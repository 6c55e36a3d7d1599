/*
 * Splits a stream of MPEG audio bytes into frames and passes each frame to a decoding backend,
 * stamping the resulting sample blocks with a millisecond clock. push appends bytes and records
 * each packet's time stamp at the byte offset where the packet starts. drain then locates frames
 * with MpaHeader::parse, accepting a candidate only when the following header continues it.
 * frame_out decodes one frame and advances the clock. finish drains once more with the last frame
 * allowed to end the data, then drops all buffered bytes and stamps.
 */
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
  // The sync word is eleven bits: all of the first byte and the top three bits of the second.
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  int version = (b[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer_bits = (b[1] >> 1) & 3;
  int bitrate_index = b[2] >> 4;
  int rate_index = (b[2] >> 2) & 3;
  // Rejects the reserved version and layer, the free-format and invalid bitrate indexes, and the
  // reserved rate index, so every table lookup below stays in range.
  if (version == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3)
    return std::nullopt;
  int layer = 4 - layer_bits;
  bool mpeg1 = version == 3;
  // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it, so index 0 gives 22050 or 11025.
  uint32_t rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  uint32_t kbps = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrate_index];
  uint32_t pad = (b[2] >> 1) & 1;
  uint32_t len;
  // Example: MPEG-1 layer 3 at 128 kbit/s and 44100 Hz without padding gives 144000 * 128 / 44100
  // = 417 bytes. Layer 1 counts its padding in 4-byte slots.
  if (layer == 1)
    len = (12000 * kbps / rate + pad) * 4;
  else if (layer == 2 || mpeg1)
    len = 144000 * kbps / rate + pad;
  else
    len = 72000 * kbps / rate + pad;
  if (len <= 3) return std::nullopt;
  return MpaHeader{len, MpaLayer(layer), rate};
}

codec::Status<std::string> MpaAudioDecoder::push(std::span<const uint8_t> data, std::optional<uint64_t> pts,
                                                 std::vector<AudioBlock>& out) {
  // 90 kHz ticks become milliseconds, so 180000 gives 2000. The stamp points at the offset where
  // this packet's bytes begin.
  if (pts) stamps_.push_back({pending_.size(), int64_t(*pts * 1000 / 90000)});
  pending_.insert(pending_.end(), data.begin(), data.end());
  return drain(false, out);
}

codec::Status<std::string> MpaAudioDecoder::finish(std::vector<AudioBlock>& out) {
  auto st = drain(true, out);
  pending_.clear();
  stamps_.clear();
  return st;
}

codec::Status<std::string> MpaAudioDecoder::frame_out(size_t pos, uint32_t len, std::vector<AudioBlock>& out) {
  // The latest time stamp of a packet that began at or before the frame.
  size_t used = 0;
  while (used < stamps_.size() && stamps_[used].first <= pos) clock_ms_ = stamps_[used++].second;
  // Stamps at or before this frame are used up; later ones belong to the frames that follow.
  stamps_.erase(stamps_.begin(), stamps_.begin() + ptrdiff_t(used));
  const std::span<const uint8_t> frame(pending_.data() + pos, len);
  if (!backend_tried_) {
    backend_tried_ = true;
    // The backend is made once, for the layer of the first frame. parse succeeds here because
    // drain already accepted these same four header bytes.
    if (factory_) backend_ = factory_(MpaHeader::parse(frame)->layer);
  }
  // Without a backend, frames are consumed and dropped.
  if (!backend_) return codec::Ok{};
  samples_.clear();
  MpaDecoded r = backend_->decode_frame(frame, samples_);
  // A bad frame is skipped; only Failed stops the drain.
  if (r.status == MpaDecoded::Status::BadFrame) return codec::Ok{};
  if (r.status == MpaDecoded::Status::Failed) return r.message;
  // Example: 1152 samples at 44100 Hz add 26 ms. The block pushed below carries the advanced
  // clock.
  if (r.sample_rate != 0 && r.frames != 0)
    clock_ms_ = clock_ms_.value_or(0) + int64_t(r.frames * 1000 / r.sample_rate);
  if (!samples_.empty()) out.push_back({samples_, r.sample_rate, r.channels, clock_ms_});
  return codec::Ok{};
}

codec::Status<std::string> MpaAudioDecoder::drain(bool at_end, std::vector<AudioBlock>& out) {
  size_t pos = 0;
  std::optional<std::string> failure;
  while (pending_.size() - pos >= 4) {
    std::span<const uint8_t> rest(pending_.data() + pos, pending_.size() - pos);
    auto header = MpaHeader::parse(rest);
    bool frame = false;
    // A candidate counts only when a whole next header follows and continues it, which rejects
    // sync patterns that occur by chance inside frame data.
    if (header && header->frame_len + 4 <= rest.size()) {
      auto next = MpaHeader::parse(rest.subspan(header->frame_len));
      frame = next && header->continued_by(*next);
    } else if (header && !at_end) {
      break;  // wait for the frame and the header after it
    } else if (header) {
      // At the end no header follows, so the last frame must fill exactly what is left.
      frame = header->frame_len == rest.size();  // the stream's last frame
    }
    if (!frame) {
      // Every other case slides one byte forward to resynchronise.
      ++pos;
      continue;
    }
    auto st = frame_out(pos, header->frame_len, out);
    pos += header->frame_len;
    // The bytes of the failed frame are still consumed.
    if (!st) {
      failure = st.error();
      break;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(pos));
  // Stamps of bytes let go fall to the front; of those only the latest counts.
  size_t passed = 0;
  for (auto& stamp : stamps_) {
    if (stamp.first <= pos) ++passed;
    stamp.first = stamp.first > pos ? stamp.first - pos : 0;
  }
  // Stamps stay in offset order, so those rebased to 0 lead; all but the last of them are erased,
  // leaving frame_out the latest.
  if (passed > 1) stamps_.erase(stamps_.begin(), stamps_.begin() + ptrdiff_t(passed - 1));
  if (failure) return *failure;
  return codec::Ok{};
}

}  // namespace zantho::mpeg2
