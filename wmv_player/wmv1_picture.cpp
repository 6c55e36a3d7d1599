// WMV1 picture layer (placeholder until its syntax is verified).
#include "wmv_player/macroblock_decoder.hpp"

namespace zantho::wmv {

Status MacroblockDecoder::decode_wmv1_frame(std::span<const uint8_t>) {
  return DecoderError::unsupported("WMV1 video is not supported");
}

}  // namespace zantho::wmv
