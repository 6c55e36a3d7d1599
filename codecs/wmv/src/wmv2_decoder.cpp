/*
 * Wraps a MacroblockDecoder that holds all picture state. create checks the size and builds that
 * decoder, passing it extradata only for the WMV2 variant. WMV1 data goes straight to the WMV1
 * picture decoder. For WMV2, each frame is searched for a header at byte offsets 0-16; the first
 * offset chosen is remembered and favoured in later frames. Every decoded or repeated picture is
 * handed out through take_output.
 */
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {

// Moves the spare frame out and leaves an empty one behind, then lets the macroblock decoder fill
// the moved frame with the current picture.
YuvFrame Wmv2Decoder::take_output() {
  YuvFrame out = std::move(spare_);
  spare_ = YuvFrame{};
  mb_->output(out);
  return out;
}

Expected<Wmv2Decoder> Wmv2Decoder::create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata,
                                          Variant variant, std::shared_ptr<const Wmv2Codes> codes) {
  if (width == 0 || height == 0 || width > MacroblockDecoder::kMaxDimension ||
      height > MacroblockDecoder::kMaxDimension)
    return DecoderError::invalid("WMV2: picture size " + std::to_string(width) + "x" + std::to_string(height) +
                                 " out of range");
  Wmv2Decoder d;
  d.variant_ = variant;
  d.mb_ = std::make_unique<MacroblockDecoder>(width, height, std::move(codes));
  if (variant == Variant::Wmv2) {
    d.mb_->wmv2_set_extradata(extradata);
  }
  return d;
}

Expected<std::optional<YuvFrame>> Wmv2Decoder::decode_frame_owned(std::span<const uint8_t> data, bool key,
                                                                  uint32_t) {
  last_repeat_ = false;
  // Empty input yields no picture and no error.
  if (data.empty()) return std::optional<YuvFrame>{};
  if (variant_ == Variant::Wmv1) {
    auto st = mb_->decode_wmv1_frame(data);
    if (!st) return st.error();
    return std::optional<YuvFrame>(take_output());
  }
  std::optional<size_t> best_offset;
  Wmv2FrameHeader best;
  int64_t best_score = -1;
  // For a key frame only intra headers count, scoring 2. An all-skipped header scores 1, and any
  // other header is scored by a trial decode. The remembered offset gains 64, and it is tried
  // first, so the strict comparison also lets it win ties.
  auto consider = [&](size_t off) {
    if (off >= data.size()) return;
    for (const auto& h : Wmv2FrameHeader::parse_candidates(data.subspan(off), mb_->mb_w(), mb_->mb_h())) {
      int64_t score;
      if (key) {
        if (h.inter) continue;
        score = 2;
      } else if (h.all_skipped) {
        score = 1;
      } else {
        score = mb_->probe_wmv2_payload(data.subspan(off), h);
      }
      if (offset_ && *offset_ == off) score += 64;
      if (score > best_score) {
        best_score = score;
        best = h;
        best_offset = off;
      }
    }
  };
  if (offset_) consider(*offset_);
  for (size_t off = 0; off <= 16; ++off)
    if (!offset_ || off != *offset_) consider(off);
  if (!best_offset) return std::optional<YuvFrame>{};
  if (!offset_) offset_ = best_offset;
  // An all-skipped picture outputs the reference again and sets last_repeat_; it still needs a
  // reference picture.
  if (best.all_skipped) {
    if (!mb_->has_reference()) return DecoderError::not_decoded("WMV2: P picture without a reference");
    last_repeat_ = true;
    return std::optional<YuvFrame>(take_output());
  }
  auto st = mb_->decode_wmv2_frame(data.subspan(*best_offset), best);
  if (!st) return st.error();
  return std::optional<YuvFrame>(take_output());
}

}  // namespace zantho::wmv
