// Picture data straight into the WMV1/WMV2 decoder.
// Input: width = 4 * (byte 0 % 64) + (byte 2 >> 2) % 4, height = 4 * (byte 1 %
// 64) + (byte 2 >> 4) % 4; byte 2 bit 0 = WMV1, bit 1 = key flag of every
// object; bytes 3-6 = extradata; then objects,
// each a big-endian u16 length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "wmv/wmv2_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::wmv;
  if (size < 7) return 0;
  const uint32_t width = 4u * (data[0] % 64u) + ((data[2] >> 2) & 3u);
  const uint32_t height = 4u * (data[1] % 64u) + ((data[2] >> 4) & 3u);
  const auto variant = (data[2] & 1) ? Wmv2Decoder::Variant::Wmv1 : Wmv2Decoder::Variant::Wmv2;
  const bool key = data[2] & 2;
  // One read-only set of code structures for every input keeps runs fast.
  static const auto codes = std::make_shared<const Wmv2Codes>(Wmv2Codes::build());
  auto dec = Wmv2Decoder::create(width, height, std::span<const uint8_t>(data + 3, 4), variant, codes);
  if (!dec) return 0;
  size_t pos = 7;
  while (pos + 2 <= size) {
    size_t n = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    n = std::min(n, size - pos);
    auto r = dec->decode_frame_owned(std::span<const uint8_t>(data + pos, n), key, 0);
    if (r && r.value() && (r.value()->width != width || r.value()->height != height)) __builtin_trap();
    pos += n;
  }
  return 0;
}
