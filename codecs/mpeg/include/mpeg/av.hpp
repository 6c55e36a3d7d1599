// The MPEG A/V pipeline: demuxer, video decoder and audio framing together,
// turning file bytes into pictures and blocks of sound.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mpeg/demux.hpp"
#include "mpeg/mpa.hpp"
#include "mpeg/video/decoder.hpp"

namespace zantho::mpeg2 {

struct AvError {
  enum class Kind { Video, Audio, Library };
  Kind kind = Kind::Video;
  DecodeError video;  // for Video
  std::string text;   // for Audio and Library

  // "video decode error: {}", "audio decode error: {}", "audio library error: {}".
  std::string message() const;
  std::string debug() const;
};

struct MpegAvEvent {
  FramePtr video;                    // a picture, or
  std::optional<AudioBlock> audio;  // a block of sound
};

class MpegAvPipeline {
 public:
  // Consecutive failing video units tolerated before the pipeline gives up.
  static constexpr int kMaxVideoFailures = 16;

  explicit MpegAvPipeline(MpegAudioBackendFactory audio = {});

  // One chunk of the file; events in decoding order (pictures in display order).
  Expected<std::vector<MpegAvEvent>, AvError> push(std::span<const uint8_t> bytes);
  // End of the file: the pictures and the sound still held.
  Expected<std::vector<MpegAvEvent>, AvError> finish();

  // The most recent video error that was skipped over, cleared on read, and
  // its log text: "Video slice decode error (row={} pict_type={}): {}" for a
  // slice, else "Video decode error: {}".
  std::optional<DecodeError> take_video_warning();
  std::string video_warning_text() const { return warning_text_; }
  const Decoder& video_decoder() const { return video_; }
  // Bytes of video packets handed to the decoder so far.
  uint64_t video_bytes() const { return video_bytes_; }
  Demuxer::Kind container() const { return demuxer_.kind(); }
  // A transport stream's program map once read (see Demuxer::program_map).
  const std::optional<ProgramMap>& program_map() const { return demuxer_.program_map(); }

 private:
  Expected<std::vector<MpegAvEvent>, AvError> route_packets();
  codec::Status<AvError> video_packet(std::span<const uint8_t> data, std::optional<uint64_t> pts,
                                      std::vector<MpegAvEvent>& out);
  void note_warning(const DecodeError& e);
  codec::Status<AvError> note_video(Expected<Frames, DecodeError> r, std::vector<MpegAvEvent>& out,
                                    bool& failed);

  MpaAudioDecoder audio_;
  Decoder video_;
  Demuxer demuxer_;
  std::vector<Packet> packets_;
  std::vector<AudioBlock> blocks_;
  int video_failures_ = 0;
  uint64_t video_bytes_ = 0;
  std::optional<DecodeError> warning_;
  std::string warning_text_;
};

}  // namespace zantho::mpeg2
