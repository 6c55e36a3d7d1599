// MPEG audio framing, and the seam to the MPEG audio decoder that the engine's
// platform layer provides (this library decodes no audio itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/expected.hpp"

namespace zantho::mpeg2 {

enum class MpaLayer { I = 1, II = 2, III = 3 };

struct MpaHeader {
  uint32_t frame_len = 0;  // whole frame, header included
  MpaLayer layer = MpaLayer::II;
  uint32_t sample_rate = 0;  // names the version too: each version has rates of its own

  static std::optional<MpaHeader> parse(std::span<const uint8_t> bytes);
  // Whether `next` can follow this header in one stream (as libavcodec's
  // parser asks it): the same version, layer and sample rate.
  bool continued_by(const MpaHeader& next) const { return next.layer == layer && next.sample_rate == sample_rate; }
};

// One decoded frame's worth of sound.
struct MpaDecoded {
  enum class Status { Ok, BadFrame, Failed };
  Status status = Status::Ok;
  std::string message;  // for Failed: the library's message
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  size_t frames = 0;  // samples per channel appended
};

// An MPEG audio (layers I to III) decoder. Implemented outside this library.
class MpegAudioBackend {
 public:
  virtual ~MpegAudioBackend() = default;
  // Decodes one complete frame and appends its samples, interleaved f32.
  virtual MpaDecoded decode_frame(std::span<const uint8_t> frame, std::vector<float>& out) = 0;
};

// Creates the backend for the stream's layer; nullptr when none is available.
using MpegAudioBackendFactory = std::function<std::unique_ptr<MpegAudioBackend>(MpaLayer)>;

struct AudioBlock {
  std::vector<float> samples;  // interleaved
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  std::optional<int64_t> clock_ms;  // audio position after this block
};

class MpaAudioDecoder {
 public:
  explicit MpaAudioDecoder(MpegAudioBackendFactory factory) : factory_(std::move(factory)) {}

  // Frames the packet's bytes and decodes every frame that is followed by the
  // header of a frame of the same stream: bytes that are not MPEG audio (AAC
  // carried under an MPEG audio stream id, say) show a frame header here and
  // there, but seldom one whose next header follows where its length says. A
  // library failure other than a bad frame is the error, with the library's
  // message. The packet's time stamp sets the clock at the first frame that
  // starts in it.
  codec::Status<std::string> push(std::span<const uint8_t> data, std::optional<uint64_t> pts,
                                  std::vector<AudioBlock>& out);
  // End of the stream: the last frame is decoded when the stream ends exactly
  // where it does; the bytes held are let go.
  codec::Status<std::string> finish(std::vector<AudioBlock>& out);
  // The audio position after the last frame decoded.
  std::optional<int64_t> clock_ms() const { return clock_ms_; }

 private:
  codec::Status<std::string> frame_out(size_t pos, uint32_t len, std::vector<AudioBlock>& out);
  codec::Status<std::string> drain(bool at_end, std::vector<AudioBlock>& out);

  MpegAudioBackendFactory factory_;
  std::unique_ptr<MpegAudioBackend> backend_;
  bool backend_tried_ = false;
  std::vector<uint8_t> pending_;
  // Time stamps (in ms) by the offset in pending_ of the packet that carried them.
  std::vector<std::pair<size_t, int64_t>> stamps_;
  std::vector<float> samples_;
  std::optional<int64_t> clock_ms_;
};

}  // namespace zantho::mpeg2
