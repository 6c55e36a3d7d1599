// The pull-model video entry type over an ASF file: pictures of its first
// WMV or VC-1 video stream in display order (VC-1 anchors are held back one
// picture, as the standard's one-picture delay does).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"
#include "asf/errors.hpp"
#include "asf/video_decoder.hpp"
#include "wmv/macroblock_decoder.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::asf {

struct DecodedPicture {
  wmv::YuvFrame frame;
  uint32_t pts = 0;
  bool key = false;
  bool repeat = false;  // all-skipped picture: a copy of the previous one
};

class AsfWmv2Decoder {
 public:
  static Expected<AsfWmv2Decoder> open(std::unique_ptr<ByteSource> reader,
                                       std::shared_ptr<const wmv::Wmv2Codes> codes = nullptr);
  // The next picture in display order; none at the end of the file.
  Expected<std::optional<DecodedPicture>> next_frame();
  // Gives back a picture handed out earlier: a later picture is written into
  // its storage, so a caller that returns each one after use decodes without
  // fresh picture memory.
  void recycle(DecodedPicture&& used) { codec_.recycle(std::move(used.frame)); }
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
  uint64_t coded_pictures_ = 0;  // handed to the codec so far, to name a damaged one
  bool ended_ = false;
  bool flushed_ = false;
};

}  // namespace zantho::asf
