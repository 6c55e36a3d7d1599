/*
 * Decodes WMV video from an ASF file one picture at a time. AsfWmv2Decoder::open picks the video
 * stream. next_frame keeps that stream's payloads, joins them into frame objects and passes each
 * one through VideoCodecDecoder to Wmv2Decoder. For WMV2, Wmv2Decoder searches offsets 0 to 16 for
 * a fitting frame header, remembers the first offset it settles on and reports all-skipped
 * pictures as repeats.
 */
#include "wmv_player/wmv2_decoder.hpp"

#include <cctype>

namespace zantho::wmv {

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
    // Only WMV2 takes the stream's extradata; a WMV1 decoder is built without it.
    d.mb_->wmv2_set_extradata(extradata);
  }
  return d;
}

Expected<std::optional<YuvFrame>> Wmv2Decoder::decode_frame_owned(std::span<const uint8_t> data, bool key,
                                                                  uint32_t) {
  last_repeat_ = false;
  if (data.empty()) return std::optional<YuvFrame>{};
  if (variant_ == Variant::Wmv1) {
    auto st = mb_->decode_wmv1_frame(data);
    if (!st) return st.error();
    YuvFrame out;
    mb_->output(out);
    return std::optional<YuvFrame>(std::move(out));
  }
  std::optional<size_t> best_offset;
  Wmv2FrameHeader best;
  int64_t best_score = -1;
  // A key object accepts only intra headers, which score 2. An all-skipped P header scores 1, and
  // other P headers score what probing their payload gives. The remembered offset gets 64 more: if
  // it is 3 and probes at 10 it scores 74, so offset 5 probing at 70 still loses.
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
      // Strictly greater, so on a tie the earlier candidate stays, and the remembered offset is
      // tried first.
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
  // If no offset gave a header, there is no picture and nothing is remembered.
  if (!best_offset) return std::optional<YuvFrame>{};
  if (!offset_) offset_ = best_offset;
  if (best.all_skipped) {
    YuvFrame out;
    // Repeating needs a previous picture to copy; without one the object is reported as not
    // decoded.
    if (!mb_->wmv2_copy_ref(out)) return DecoderError::not_decoded("WMV2: P picture without a reference");
    last_repeat_ = true;
    return std::optional<YuvFrame>(std::move(out));
  }
  auto st = mb_->decode_wmv2_frame(data.subspan(*best_offset), best);
  if (!st) return st.error();
  YuvFrame out;
  mb_->output(out);
  return std::optional<YuvFrame>(std::move(out));
}

std::string fourcc_text(uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(fourcc >> (8 * i));
    // Bytes run from lowest to highest, so 0x32564D57 reads as W, M, V, 2. A byte of 0x80 or more
    // gives empty text, and lower case is raised so "wmv2" matches too.
    if (c >= 0x80) return {};
    s.push_back(char(std::toupper(c)));
  }
  return s;
}

Expected<VideoCodecDecoder> VideoCodecDecoder::create(const VideoStreamInfo& stream,
                                                      std::shared_ptr<const Wmv2Codes> codes) {
  const std::string cc = fourcc_text(stream.fourcc);
  if (cc == "WMV3" || cc == "WVC1")
    return DecoderError::unsupported("VC-1 (" + cc + ") video is not decoded yet");
  auto variant = cc == "WMV1" ? Wmv2Decoder::Variant::Wmv1 : Wmv2Decoder::Variant::Wmv2;
  auto d = Wmv2Decoder::create(stream.width, stream.height, stream.extradata, variant, std::move(codes));
  if (!d) return d.error();
  return VideoCodecDecoder(std::move(d.value()));
}

Expected<std::optional<YuvFrame>> VideoCodecDecoder::decode_frame_owned(std::span<const uint8_t> data, bool key,
                                                                        uint32_t pts) {
  return std::get<Wmv2Decoder>(codec_).decode_frame_owned(data, key, pts);
}

Expected<AsfWmv2Decoder> AsfWmv2Decoder::open(std::unique_ptr<ByteSource> reader,
                                              std::shared_ptr<const Wmv2Codes> codes) {
  auto file = AsfFile::open(*reader);
  if (!file) return file.error();
  const VideoStreamInfo* chosen = nullptr;
  for (const auto& v : file->video_streams) {
    const std::string cc = fourcc_text(v.fourcc);
    // The first stream in file order with any of these four fourccs is taken, so if that stream is
    // WMV3 or WVC1, create below refuses it.
    if (cc == "WMV1" || cc == "WMV2" || cc == "WMV3" || cc == "WVC1") {
      chosen = &v;
      break;
    }
  }
  if (!chosen) return DecoderError::unsupported("No supported WMV1/WMV2/WMV3/WVC1 video stream found");
  if (auto st = reader->seek(file->data_start); !st) return st.error();
  auto codec = VideoCodecDecoder::create(*chosen, std::move(codes));
  if (!codec) return codec.error();
  // Copied before file is moved, since chosen points into file's stream list.
  VideoStreamInfo stream = *chosen;
  return AsfWmv2Decoder(std::move(reader), std::move(file.value()), std::move(codec.value()), std::move(stream));
}

Expected<std::optional<DecodedPicture>> AsfWmv2Decoder::next_frame() {
  for (;;) {
    if (ended_) return std::optional<DecodedPicture>{};
    if (queue_.empty()) {
      auto packet = file_.read_packet(*reader_);
      if (!packet) {
        // Packets are read only when the queue is empty, so every queued payload is decoded before
        // the end is reported.
        if (packet.error().kind == DecoderError::Kind::EndOfStream) {
          ended_ = true;
          continue;
        }
        return packet.error();
      }
      for (auto& p : packet.value())
        if (p.stream_number == stream_.stream_number) queue_.push_back(std::move(p));
      continue;
    }
    AsfPayload payload = std::move(queue_.front());
    // Popped before decoding, so after an error the next call resumes with the following payload.
    queue_.pop_front();
    auto frame = assembler_.push(std::move(payload));
    if (!frame) continue;
    auto pic = codec_.decode_frame_owned(frame->data, frame->key, frame->pts);
    if (!pic) return pic.error();
    if (!pic.value()) continue;
    DecodedPicture out;
    out.frame = std::move(*pic.value());
    out.pts = frame->pts;
    out.key = frame->key;
    out.repeat = codec_.wmv2() && codec_.wmv2()->last_was_repeat();
    return std::optional<DecodedPicture>(std::move(out));
  }
}

}  // namespace zantho::wmv
