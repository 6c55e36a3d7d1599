/*
 * Opens an ASF file, picks its first video stream whose fourcc is WMV1, WMV2, WMV3 or WVC1, and
 * hands out its pictures one at a time. next_frame reads ASF packets into a queue, keeping only
 * that stream's payloads, and feeds them to the assembler until a whole frame is ready. Each frame
 * then goes to the codec wrapper. At end of stream it asks the codec once for the picture it still
 * holds back for display order, and after that it returns only empty results.
 */
#include "asf/asf_wmv2_decoder.hpp"

namespace zantho::asf {

Expected<AsfWmv2Decoder> AsfWmv2Decoder::open(std::unique_ptr<ByteSource> reader,
                                              std::shared_ptr<const wmv::Wmv2Codes> codes) {
  // AsfFile::open parses the headers from the reader and leaves its position past them, hence the
  // seek to data_start below.
  auto file = AsfFile::open(*reader);
  if (!file) return file.error();
  const VideoStreamInfo* chosen = nullptr;
  // Streams are tried in header order; the first supported one wins and any later ones are
  // ignored.
  for (const auto& v : file->video_streams) {
    const std::string cc = fourcc_text(v.fourcc);
    if (cc == "WMV1" || cc == "WMV2" || cc == "WMV3" || cc == "WVC1") {
      chosen = &v;
      break;
    }
  }
  if (!chosen) return DecoderError::unsupported("No supported WMV1/WMV2/WMV3/WVC1 video stream found");
  if (auto st = reader->seek(file->data_start); !st) return st.error();
  auto codec = VideoCodecDecoder::create(*chosen, std::move(codes));
  if (!codec) return codec.error();
  // A copy, because chosen points into file's stream list, which is moved into the decoder below.
  VideoStreamInfo stream = *chosen;
  return AsfWmv2Decoder(std::move(reader), std::move(file.value()), std::move(codec.value()), std::move(stream));
}

Expected<std::optional<DecodedPicture>> AsfWmv2Decoder::next_frame() {
  for (;;) {
    if (ended_) {
      // The picture held back for display order comes out once at the end.
      if (flushed_) return std::optional<DecodedPicture>{};
      flushed_ = true;
      auto last = codec_.flush();
      if (!last) return std::optional<DecodedPicture>{};
      DecodedPicture out;
      out.frame = std::move(*last);
      // Falls back to 0 when the codec reports no shown time.
      out.pts = codec_.shown_pts().value_or(0);
      return std::optional<DecodedPicture>(std::move(out));
    }
    if (queue_.empty()) {
      auto packet = file_.read_packet(*reader_);
      if (!packet) {
        // End of stream is not returned as an error; it switches to the flush path on the next
        // loop pass.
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
    queue_.pop_front();
    auto frame = assembler_.push(std::move(payload));
    // The assembler yields nothing until a frame's last fragment has arrived.
    if (!frame) continue;
    // Counts every assembled frame, including those that yield no picture, so the error message
    // numbers frames from 0 in coded order.
    const uint64_t number = coded_pictures_++;
    auto pic = codec_.decode_frame_owned(frame->data, frame->key, frame->pts);
    if (!pic)
      return DecoderError{pic.error().kind, "picture " + std::to_string(number) + " at " +
                                                std::to_string(frame->pts) + " ms: " + pic.error().message};
    // No picture for this frame, for example when the codec holds it back or the data was empty.
    if (!pic.value()) continue;
    DecodedPicture out;
    out.frame = std::move(*pic.value());
    // The codec's shown pts belongs to the picture actually returned, which can differ from this
    // frame when pictures are held back; the frame's own pts is used only when the codec reports
    // none.
    out.pts = codec_.shown_pts().value_or(frame->pts);
    out.key = frame->key;
    // Only the WMV1/WMV2 codec reports repeated pictures; for the others repeat stays false.
    out.repeat = codec_.wmv2() && codec_.wmv2()->last_was_repeat();
    return std::optional<DecodedPicture>(std::move(out));
  }
}

}  // namespace zantho::asf
