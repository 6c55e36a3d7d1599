// Routing of an ASF video stream to the decoder of its fourcc.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "asf/asf_file.hpp"
#include "asf/errors.hpp"
#include "asf/vc1_stream_decoders.hpp"
#include "wmv/wmv2_decoder.hpp"
#include "wmv/yuv_frame.hpp"

namespace zantho::asf {

// WMV1 and WMV2 streams go to the WMV decoder, WMV3 and WVC1 to the VC-1 ones.
class VideoCodecDecoder {
 public:
  static Expected<VideoCodecDecoder> create(const VideoStreamInfo& stream,
                                            std::shared_ptr<const wmv::Wmv2Codes> codes = nullptr);
  Expected<std::optional<wmv::YuvFrame>> decode_frame_owned(std::span<const uint8_t> data, bool key,
                                                            uint32_t pts);
  // At the end of the stream: a picture still held back for display order.
  std::optional<wmv::YuvFrame> flush();
  // Gives back a picture handed out earlier, whose storage a later one reuses.
  void recycle(wmv::YuvFrame&& used) {
    std::visit([&](auto& c) { c->recycle(std::move(used)); }, codec_);
  }
  // The presentation time of the picture last returned, when the codec reorders.
  std::optional<uint32_t> shown_pts() const;
  wmv::Wmv2Decoder* wmv2() {
    auto* p = std::get_if<std::unique_ptr<wmv::Wmv2Decoder>>(&codec_);
    return p ? p->get() : nullptr;
  }

 private:
  // Held by pointer: the decoders are large and move once, at opening.
  using Codec = std::variant<std::unique_ptr<wmv::Wmv2Decoder>, std::unique_ptr<Wmv3Decoder>,
                             std::unique_ptr<Wvc1Decoder>>;
  explicit VideoCodecDecoder(Codec d) : codec_(std::move(d)) {}
  Codec codec_;
};

// Upper-cased fourcc text of a stream ("WMV2"), empty when not ASCII.
std::string fourcc_text(uint32_t fourcc);

}  // namespace zantho::asf
