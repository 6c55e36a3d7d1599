/*
 * Chooses and drives the codec for an ASF video stream by its fourcc: WMV3 and WVC1 get their VC-1
 * based decoders, and every other fourcc gets the WMV1/WMV2 decoder. The choice is held in a
 * variant of owning pointers. Decoding forwards to whichever codec is held, while flush and
 * shown_pts reach only the two VC-1 based decoders and give nothing for the WMV1/WMV2 one.
 */
#include "asf/video_decoder.hpp"

#include <cctype>

namespace zantho::asf {

// Takes the low byte as the first character, so 0x33564D57 gives "WMV3". Any byte of 0x80 or above
// gives an empty string, and lower-case letters are upper-cased, so "wvc1" matches too.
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
  if (cc == "WMV3") {
    auto d = Wmv3Decoder::create(stream.width, stream.height, stream.extradata);
    if (!d) return d.error();
    return VideoCodecDecoder(Codec(std::make_unique<Wmv3Decoder>(std::move(d.value()))));
  }
  if (cc == "WVC1") {
    auto d = Wvc1Decoder::create(stream.width, stream.height, stream.extradata);
    if (!d) return d.error();
    return VideoCodecDecoder(Codec(std::make_unique<Wvc1Decoder>(std::move(d.value()))));
  }
  // Only "WMV1" picks the Wmv1 variant; any other fourcc reaching here, including an unknown one,
  // decodes as WMV2.
  auto variant = cc == "WMV1" ? wmv::Wmv2Decoder::Variant::Wmv1 : wmv::Wmv2Decoder::Variant::Wmv2;
  // The shared code tables are passed only to this decoder.
  auto d = wmv::Wmv2Decoder::create(stream.width, stream.height, stream.extradata, variant, std::move(codes));
  if (!d) return d.error();
  return VideoCodecDecoder(Codec(std::make_unique<wmv::Wmv2Decoder>(std::move(d.value()))));
}

Expected<std::optional<wmv::YuvFrame>> VideoCodecDecoder::decode_frame_owned(std::span<const uint8_t> data,
                                                                              bool key, uint32_t pts) {
  return std::visit([&](auto& c) { return c->decode_frame_owned(data, key, pts); }, codec_);
}

std::optional<wmv::YuvFrame> VideoCodecDecoder::flush() {
  if (auto* d = std::get_if<std::unique_ptr<Wmv3Decoder>>(&codec_)) return (*d)->flush();
  if (auto* d = std::get_if<std::unique_ptr<Wvc1Decoder>>(&codec_)) return (*d)->flush();
  return std::nullopt;
}

std::optional<uint32_t> VideoCodecDecoder::shown_pts() const {
  if (auto* d = std::get_if<std::unique_ptr<Wmv3Decoder>>(&codec_)) return (*d)->shown_pts();
  if (auto* d = std::get_if<std::unique_ptr<Wvc1Decoder>>(&codec_)) return (*d)->shown_pts();
  return std::nullopt;
}

}  // namespace zantho::asf
