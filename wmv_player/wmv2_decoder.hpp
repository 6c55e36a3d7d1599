// Stream decoders and the pull-model video entry type over an ASF file.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "wmv_player/asf_file.hpp"
#include "wmv_player/byte_source.hpp"
#include "wmv_player/macroblock_decoder.hpp"
#include "wmv_player/yuv_frame.hpp"

namespace zantho::wmv {

// WMV1 and WMV2 streams. WMV2 pictures are found by probing header offsets
// 0..16 (the first winner is remembered); WMV1 pictures start at offset 0.
class Wmv2Decoder {
 public:
  enum class Variant { Wmv1, Wmv2 };
  // `codes` may share one read-only set of code structures between decoders.
  static Expected<Wmv2Decoder> create(uint32_t width, uint32_t height, std::span<const uint8_t> extradata,
                                      Variant variant = Variant::Wmv2,
                                      std::shared_ptr<const Wmv2Codes> codes = nullptr);
  // The decoded picture, none when the object holds no picture to show, or an
  // error (NotDecoded for pictures this decoder does not reconstruct).
  Expected<std::optional<YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key, uint32_t pts);
  // True when the last decoded object repeated the previous picture (a P
  // picture with every macroblock skipped).
  bool last_was_repeat() const { return last_repeat_; }
  const MacroblockDecoder& macroblocks() const { return *mb_; }
  MacroblockDecoder& macroblocks() { return *mb_; }
  std::optional<size_t> remembered_offset() const { return offset_; }

 private:
  Wmv2Decoder() = default;
  std::unique_ptr<MacroblockDecoder> mb_;
  Variant variant_ = Variant::Wmv2;
  std::optional<size_t> offset_;
  bool last_repeat_ = false;
};

// Routing of a video stream by its fourcc. WMV3 and WVC1 are not decoded yet.
class VideoCodecDecoder {
 public:
  static Expected<VideoCodecDecoder> create(const VideoStreamInfo& stream,
                                            std::shared_ptr<const Wmv2Codes> codes = nullptr);
  Expected<std::optional<YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key, uint32_t pts);
  Wmv2Decoder* wmv2() { return std::get_if<Wmv2Decoder>(&codec_); }

 private:
  explicit VideoCodecDecoder(Wmv2Decoder d) : codec_(std::move(d)) {}
  std::variant<Wmv2Decoder> codec_;
};

// Upper-cased fourcc text of a stream ("WMV2"), empty when not ASCII.
std::string fourcc_text(uint32_t fourcc);

struct DecodedPicture {
  YuvFrame frame;
  uint32_t pts = 0;
  bool key = false;
  bool repeat = false;  // all-skipped picture: a copy of the previous one
};

class AsfWmv2Decoder {
 public:
  static Expected<AsfWmv2Decoder> open(std::unique_ptr<ByteSource> reader,
                                       std::shared_ptr<const Wmv2Codes> codes = nullptr);
  // The next picture in decode order; none at the end of the file.
  Expected<std::optional<DecodedPicture>> next_frame();
  const AsfFile& file() const { return file_; }
  const VideoStreamInfo& stream() const { return stream_; }

 private:
  AsfWmv2Decoder(std::unique_ptr<ByteSource> r, AsfFile f, VideoCodecDecoder c, VideoStreamInfo s)
      : reader_(std::move(r)), file_(std::move(f)), codec_(std::move(c)), stream_(std::move(s)) {}
  std::unique_ptr<ByteSource> reader_;
  AsfFile file_;
  VideoCodecDecoder codec_;
  VideoStreamInfo stream_;
  std::deque<AsfPayload> queue_;
  FrameAssembler assembler_;
  bool ended_ = false;
};

}  // namespace zantho::wmv
