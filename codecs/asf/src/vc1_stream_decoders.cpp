/*
 * Builds the WMV3 and WVC1 video decoders on a shared VC-1 picture decoder. Each create parses the
 * sequence header from the stream's extradata, reconciles it with the ASF width and height, and
 * refuses features the picture decoder does not implement. WMV3 payloads go to the picture decoder
 * whole. WVC1 payloads are split at start codes: entry points update the live sequence header, and
 * frame data is unescaped before decoding. An empty payload yields no picture and no error.
 */
#include "asf/vc1_stream_decoders.hpp"

#include <string>
#include <vector>

namespace zantho::asf {

using wmv::vc1::SequenceHeader;

namespace {
constexpr uint32_t kSizeLimit = 0xFFFFFFF0u;
constexpr const char* kInterlaced = "VC-1 Advanced interlaced pictures are not implemented by the native decoder";
constexpr const char* kRangeMapping = "VC-1 Advanced range mapping is not implemented by the native decoder";
}  // namespace

Expected<Wmv3Decoder> Wmv3Decoder::create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata) {
  auto seq = SequenceHeader::parse(extradata);
  if (!seq) return seq.error();
  if (width > kSizeLimit) return DecoderError::invalid("WMV3 width overflow");
  if (height > kSizeLimit) return DecoderError::invalid("WMV3 height overflow");
  // The ASF dimensions replace both the coded and the display sizes from the parsed header.
  seq->coded_width = seq->display_width = width;
  seq->coded_height = seq->display_height = height;
  auto pictures = wmv::vc1::PictureDecoder::create(*seq, width, height);
  if (!pictures) return pictures.error();
  Wmv3Decoder d;
  d.pictures_ = std::move(pictures.value());
  return d;
}

Expected<std::optional<wmv::YuvFrame>> Wmv3Decoder::decode_frame_owned(std::span<const uint8_t> data, bool,
                                                                        uint32_t pts) {
  if (data.empty()) return std::optional<wmv::YuvFrame>{};
  return pictures_->decode(data, pts);
}

Expected<Wvc1Decoder> Wvc1Decoder::create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata) {
  auto seq = SequenceHeader::parse_wvc1(extradata);
  if (!seq) return seq.error();
  if (seq->interlace) return DecoderError::unsupported(kInterlaced);
  if (seq->range_mapy || seq->range_mapuv) return DecoderError::unsupported(kRangeMapping);
  // An ASF size of 0 keeps the header's size; a nonzero one may be smaller but not larger. For
  // example, coded 1920x1088 with ASF 1920x1080 shows 1920x1080, while an ASF width of 2000 is
  // rejected.
  if (width != 0 && width > seq->coded_width)
    return DecoderError::invalid("WVC1 ASF width " + std::to_string(width) + " exceeds coded width " +
                                 std::to_string(seq->coded_width));
  if (height != 0 && height > seq->coded_height)
    return DecoderError::invalid("WVC1 ASF height " + std::to_string(height) + " exceeds coded height " +
                                 std::to_string(seq->coded_height));
  if (width != 0) seq->display_width = width;
  if (height != 0) seq->display_height = height;
  if (seq->coded_width > kSizeLimit) return DecoderError::invalid("WVC1 width overflow");
  if (seq->coded_height > kSizeLimit) return DecoderError::invalid("WVC1 height overflow");
  // The picture decoder gets the display size; the coded size stays in the sequence header.
  auto pictures = wmv::vc1::PictureDecoder::create(*seq, seq->display_width, seq->display_height);
  if (!pictures) return pictures.error();
  Wvc1Decoder d;
  d.pictures_ = std::move(pictures.value());
  return d;
}

Expected<std::optional<wmv::YuvFrame>> Wvc1Decoder::decode_frame_owned(std::span<const uint8_t> data, bool,
                                                                        uint32_t pts) {
  if (data.empty()) return std::optional<wmv::YuvFrame>{};
  std::vector<uint8_t> frame;
  auto first = marker_at(data, 0);
  if (!first) {
    // With no start code anywhere, the whole payload is one frame's data.
    frame = wmv::vc1::vc1_unescape_buffer(data);
  } else {
    // Bytes before the first start code are a frame without its start code
    // (ASF payloads carry the picture directly, sometimes followed by an
    // end-of-sequence code).
    bool have_frame = *first > 0;
    if (have_frame) frame = wmv::vc1::vc1_unescape_buffer(data.subspan(0, *first));
    size_t pos = *first;
    for (;;) {
      // The code reads each start code as four bytes whose last byte is its type.
      const uint8_t type = data[pos + 3];
      const size_t start = pos + 4;
      auto next = marker_at(data, start);
      // A unit runs up to the next start code or to the end of the payload.
      const size_t end = next ? *next : data.size();
      // The length clamps at zero when nothing follows the type byte.
      auto unit = data.subspan(start, end > start ? end - start : 0);
      switch (type) {
        case 0x0D:
          // A later frame unit replaces any earlier frame data, so the last one wins.
          frame = wmv::vc1::vc1_unescape_buffer(unit);
          have_frame = true;
          break;
        case 0x0E: {
          SequenceHeader& seq = pictures_->sequence();
          const uint32_t old_w = seq.coded_width, old_h = seq.coded_height;
          // The entry point is applied to a copy, so a rejected one leaves the live header
          // untouched.
          SequenceHeader changed = seq;
          auto st = changed.apply_wvc1_entry_point(wmv::vc1::vc1_unescape_buffer(unit));
          if (!st) return st.error();
          // A new coded size would need a fresh picture decoder, so it is refused here.
          if (changed.coded_width != old_w || changed.coded_height != old_h)
            return DecoderError::unsupported("in-band WVC1 coded-size change " + std::to_string(old_w) + "x" +
                                             std::to_string(old_h) + " -> " + std::to_string(changed.coded_width) +
                                             "x" + std::to_string(changed.coded_height) +
                                             " requires decoder reinitialization");
          if (changed.interlace) return DecoderError::unsupported(kInterlaced);
          if (changed.range_mapy || changed.range_mapuv) return DecoderError::unsupported(kRangeMapping);
          seq = changed;
          break;
        }
        case 0x0F: return DecoderError::unsupported("in-band VC-1 Advanced sequence changes are not supported");
        case 0x0C: return DecoderError::unsupported("VC-1 Advanced field start codes require interlaced decoding");
        case 0x0B:
          return DecoderError::unsupported("VC-1 Advanced slice start codes are not implemented by the native decoder");
        // Other start code types, such as an end-of-sequence code, are skipped.
        default: break;
      }
      if (!next) break;
      pos = *next;
    }
    // A payload with start codes but no frame data before or among them is an error, not an empty
    // picture.
    if (!have_frame) return DecoderError::invalid("WVC1 access unit has no VC-1 frame start code");
  }
  // Unescaped frame data that comes out empty yields no picture.
  if (frame.empty()) return std::optional<wmv::YuvFrame>{};
  return pictures_->decode(frame, pts);
}

}  // namespace zantho::asf
