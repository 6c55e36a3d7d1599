/*
 * Ties the demuxer, the MPEG video decoder and the MPEG audio decoder together. push feeds bytes
 * to the demuxer and routes each packet it gives out: video to the Decoder, audio to the
 * MpaAudioDecoder. The pictures and audio blocks that come back are returned as events in the
 * order they were produced. A video error is kept as a warning until it is taken, and only
 * kMaxVideoFailures failing calls in a row end the run; an audio library error ends it at once.
 * finish drains the demuxer, then the audio, then the video.
 */
#include "mpeg/av.hpp"

namespace zantho::mpeg2 {

std::string AvError::message() const {
  switch (kind) {
    case Kind::Video: return "video decode error: " + video.message();
    case Kind::Audio: return "audio decode error: " + text;
    case Kind::Library: return "audio library error: " + text;
  }
  return {};
}

std::string AvError::debug() const {
  switch (kind) {
    case Kind::Video: return "Video(" + video.debug() + ")";
    case Kind::Audio: return "Audio(\"" + text + "\")";
    case Kind::Library: return "Library(\"" + text + "\")";
  }
  return {};
}

MpegAvPipeline::MpegAvPipeline(MpegAudioBackendFactory audio) : audio_(std::move(audio)) {}

// Takes and clears the warning, so each one is reported once.
std::optional<DecodeError> MpegAvPipeline::take_video_warning() {
  auto w = warning_;
  warning_.reset();
  return w;
}

void MpegAvPipeline::note_warning(const DecodeError& e) {
  // The slice row and picture type are added when the decoder reports where a slice error
  // happened.
  warning_ = e;
  if (auto place = video_.last_slice_error())
    warning_text_ = "Video slice decode error (row=" + std::to_string(place->row) +
                    " pict_type=" + std::to_string(place->picture_coding_type) + "): " + e.message();
  else
    warning_text_ = "Video decode error: " + e.message();
}

codec::Status<AvError> MpegAvPipeline::note_video(Expected<Frames, DecodeError> r,
                                                  std::vector<MpegAvEvent>& out, bool& failed) {
  // `failed` tells video_packet to try again. A success resets the count, so video_failures_
  // counts consecutive failing calls only.
  failed = !r.ok();
  if (r.ok()) {
    video_failures_ = 0;
    for (auto& f : *r) out.push_back({std::move(f), std::nullopt});
    return Ok{};
  }
  // A damaged unit costs its picture; only a run of failures ends the movie.
  note_warning(r.error());
  if (++video_failures_ >= kMaxVideoFailures) return AvError{AvError::Kind::Video, r.error(), {}};
  return Ok{};
}

codec::Status<AvError> MpegAvPipeline::video_packet(std::span<const uint8_t> data,
                                                    std::optional<uint64_t> pts,
                                                    std::vector<MpegAvEvent>& out) {
  std::optional<int64_t> p;
  if (pts) p = int64_t(*pts);
  video_bytes_ += data.size();
  bool failed = false;
  if (auto st = note_video(video_.decode_shared(data, p), out, failed); !st) return st;
  // After a failing unit, go on with the units already buffered behind it.
  while (failed) {
    if (auto st = note_video(video_.decode_shared({}), out, failed); !st) return st;
  }
  return Ok{};
}

Expected<std::vector<MpegAvEvent>, AvError> MpegAvPipeline::push(std::span<const uint8_t> bytes) {
  packets_.clear();
  demuxer_.push_into(bytes, std::nullopt, packets_);
  return route_packets();
}

Expected<std::vector<MpegAvEvent>, AvError> MpegAvPipeline::route_packets() {
  std::vector<MpegAvEvent> out;
  for (const Packet& pkt : packets_) {
    if (!pkt.is_audio) {
      if (auto st = video_packet(pkt.data, pkt.pts, out); !st) return unexpected(st.error());
      continue;
    }
    // blocks_ is a scratch vector reused for every audio packet; its blocks are moved into events.
    blocks_.clear();
    auto pushed = audio_.push(pkt.data, pkt.pts, blocks_);
    for (auto& b : blocks_) out.push_back({nullptr, std::move(b)});
    if (!pushed) return unexpected(AvError{AvError::Kind::Library, {}, pushed.error()});
  }
  return out;
}

// Runs in this order: the demuxer's last packets, the audio decoder's last frame, then the video
// flush. A flush error only becomes a warning, and the events gathered so far are still returned.
Expected<std::vector<MpegAvEvent>, AvError> MpegAvPipeline::finish() {
  packets_.clear();
  demuxer_.finish_into(packets_);
  auto routed = route_packets();
  if (!routed.ok()) return routed;
  std::vector<MpegAvEvent> out = std::move(*routed);
  blocks_.clear();
  auto last = audio_.finish(blocks_);
  for (auto& b : blocks_) out.push_back({nullptr, std::move(b)});
  if (!last) return unexpected(AvError{AvError::Kind::Library, {}, last.error()});
  auto r = video_.flush_shared();
  if (!r.ok()) {
    note_warning(r.error());
    return out;
  }
  for (auto& f : *r) out.push_back({std::move(f), std::nullopt});
  return out;
}

}  // namespace zantho::mpeg2
