#include "asf/video_decoder.hpp"

#include <cctype>

namespace zantho::asf {

std::string fourcc_text(uint32_t fourcc) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(fourcc >> (8 * i));
    if (c >= 0x80) return {};
    s.push_back(char(std::toupper(c)));
  }
  return s;
}

Expected<VideoCodecDecoder> VideoCodecDecoder::create(const VideoStreamInfo& stream,
                                                      std::shared_ptr<const wmv::Wmv2Codes> codes) {
  const std::string cc = fourcc_text(stream.fourcc);
  if (cc == "WMV3" || cc == "WVC1")
    return DecoderError::unsupported("VC-1 (" + cc + ") video is not decoded yet");
  auto variant = cc == "WMV1" ? wmv::Wmv2Decoder::Variant::Wmv1 : wmv::Wmv2Decoder::Variant::Wmv2;
  auto d = wmv::Wmv2Decoder::create(stream.width, stream.height, stream.extradata, variant, std::move(codes));
  if (!d) return d.error();
  return VideoCodecDecoder(std::move(d.value()));
}

Expected<std::optional<wmv::YuvFrame>> VideoCodecDecoder::decode_frame_owned(std::span<const uint8_t> data,
                                                                              bool key, uint32_t pts) {
  return std::get<wmv::Wmv2Decoder>(codec_).decode_frame_owned(data, key, pts);
}

}  // namespace zantho::asf
