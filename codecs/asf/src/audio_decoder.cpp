/*
 * Puts the two WMA codecs behind one variant and drives them from an ASF file's first WMA audio
 * stream. AudioCodecDecoder::create checks the stream's sample rate, channel count and block
 * alignment, then picks WMA Pro for format tag 0x0162 and the other decoder for every other tag;
 * its methods forward to whichever one is held. AsfWmaDecoder::next_frame reads packets, keeps the
 * chosen stream's payloads, assembles media objects and decodes each one. It turns data errors
 * into warnings until too many come in a row. At end of stream it makes one last call with empty
 * data and the last object's pts, then returns nothing.
 */
#include "asf/audio_decoder.hpp"

#include <cstdio>
#include <string>

namespace zantho::asf {
namespace {

// Copies the header fields that both WMA decoders take from the ASF stream properties.
wma::StreamParams params_of(const AudioStreamInfo& s) {
  wma::StreamParams p;
  p.format_tag = s.format_tag;
  p.channels = s.channels;
  p.sample_rate = s.sample_rate;
  p.bit_rate = s.bit_rate;
  p.block_align = s.block_align;
  p.bits_per_sample = s.bits_per_sample;
  p.extradata = s.extradata;
  return p;
}

// The largest superframe or packet either codec takes (its bit reservoir).
constexpr uint32_t kMaxBlockAlign = 32768;

}  // namespace

Expected<AudioCodecDecoder> AudioCodecDecoder::create(const AudioStreamInfo& s) {
  if (s.sample_rate == 0) return DecoderError::invalid("WMA sample rate is 0");
  // Accepts 1 to 8 channels.
  if (s.channels == 0 || s.channels > 8)
    return DecoderError::unsupported("WMA channel count " + std::to_string(s.channels) + " (1 to 8 supported)");
  if (s.block_align == 0) return DecoderError::invalid("WMA block_align is 0");
  // For example, a block_align of 40000 is rejected and one of 32768 is accepted.
  if (s.block_align > kMaxBlockAlign)
    return DecoderError::invalid("WMA block_align " + std::to_string(s.block_align) + " exceeds " +
                                 std::to_string(kMaxBlockAlign) + " bytes");
  // Any other tag reaches WmaDecoder; open only passes 0x0160, 0x0161 or 0x0162.
  if (s.format_tag == 0x0162) {
    auto d = wma::WmaProDecoder::create(params_of(s));
    if (!d) return d.error();
    return AudioCodecDecoder(std::move(d.value()));
  }
  auto d = wma::WmaDecoder::create(params_of(s));
  if (!d) return d.error();
  return AudioCodecDecoder(std::move(d.value()));
}

Expected<std::optional<wma::AudioBlock>> AudioCodecDecoder::decode_packet(std::span<const uint8_t> data, uint32_t pts) {
  // The same call is forwarded to whichever codec the variant holds.
  return std::visit([&](auto& c) { return c.decode_packet(data, pts); }, codec_);
}

uint32_t AudioCodecDecoder::sample_rate() const {
  return std::visit([](const auto& c) { return c.sample_rate(); }, codec_);
}

uint16_t AudioCodecDecoder::channels() const {
  return std::visit([](const auto& c) { return c.channels(); }, codec_);
}

Expected<AsfWmaDecoder> AsfWmaDecoder::open(std::unique_ptr<ByteSource> reader) {
  auto file = AsfFile::open(*reader);
  if (!file) return file.error();
  const AudioStreamInfo* chosen = nullptr;
  // Collects the tags of the streams passed over, for the error message when none match; tags
  // 0x0001 and 0x0055 give "(format tag 0x0001, 0x0055)".
  std::string others;
  for (const auto& a : file->audio_streams) {
    if (a.format_tag == 0x0160 || a.format_tag == 0x0161 || a.format_tag == 0x0162) {
      chosen = &a;
      break;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "%s0x%04x", others.empty() ? "" : ", ", a.format_tag);
    others += tag;
  }
  if (!chosen) {
    std::string msg = "No supported WMA (0x0160/0x0161/0x0162) audio stream found";
    if (!others.empty()) msg += " (format tag " + others + ")";
    return DecoderError::unsupported(msg);
  }
  if (auto st = reader->seek(file->data_start); !st) return st.error();
  auto codec = AudioCodecDecoder::create(*chosen);
  if (!codec) return codec.error();
  // A copy, because chosen points into file, which is moved into the decoder below.
  const AudioStreamInfo stream = *chosen;
  return AsfWmaDecoder(std::move(reader), std::move(file.value()), std::move(codec.value()), stream);
}

DecoderError AsfWmaDecoder::reword(const DecoderError& e, size_t object_len, uint32_t pts) const {
  // I/O and end-of-stream errors pass through unchanged; only data and unsupported errors get the
  // stream details prefixed.
  if (e.kind != DecoderError::Kind::InvalidData && e.kind != DecoderError::Kind::Unsupported) return e;
  char head[128];
  std::snprintf(head, sizeof head, "WMA tag=0x%04x block_align=%u media_object_len=%zu pts_ms=%u: ", format_tag_,
                unsigned(block_align_), object_len, pts);
  return DecoderError{e.kind, head + e.message};
}

Expected<std::optional<wma::AudioBlock>> AsfWmaDecoder::next_frame() {
  for (;;) {
    // After the final flush call, every call returns an empty result.
    if (flushed_) return std::optional<wma::AudioBlock>{};
    if (queue_.empty()) {
      auto packet = file_.read_packet(*reader_);
      if (!packet) {
        if (packet.error().kind != DecoderError::Kind::EndOfStream) return packet.error();
        flushed_ = true;
        // Empty data asks the codec for whatever it still holds; that result is returned without
        // rewording or a pts overwrite.
        return codec_.decode_packet({}, last_pts_);
      }
      for (auto& p : packet.value())
        if (p.stream_number == stream_number_) queue_.push_back(std::move(p));
      continue;
    }
    AsfPayload payload = std::move(queue_.front());
    queue_.pop_front();
    auto object = assembler_.push(std::move(payload));
    if (!object) continue;
    // Kept so the flush at end of stream has a time to pass.
    last_pts_ = object->pts;
    auto block = codec_.decode_packet(object->data, object->pts);
    if (!block) {
      const DecoderError e = reword(block.error(), object->data.size(), object->pts);
      // Only data and unsupported errors are recoverable; any other kind ends decoding.
      if (e.kind != DecoderError::Kind::InvalidData && e.kind != DecoderError::Kind::Unsupported) return e;
      // The damaged object costs only its own samples.
      if (++failures_in_row_ >= kMaxFailuresInRow) return e;
      // Below kMaxFailuresInRow consecutive failures, the error is only recorded as a warning and
      // the next object is tried; the count resets once an object decodes.
      warnings_.push_back(e);
      continue;
    }
    if (!block.value()) continue;
    wma::AudioBlock& b = *block.value();
    // A block that dropped some units is still returned, and its skip reason is recorded as a
    // warning.
    if (b.skipped_units > 0) {
      warnings_.push_back(reword(DecoderError::invalid(b.skip_reason), object->data.size(), object->pts));
      failures_in_row_ = 0;
    } else {
      failures_in_row_ = 0;
    }
    // The media object's pts replaces whatever time the codec set.
    b.pts = object->pts;
    return block;
  }
}

}  // namespace zantho::asf
