// Media objects straight into the WMA version 1/2 decoder.
// Input: byte 0 bit 0 = version 1, bit 1 = stereo; byte 1 % 8 picks the sample
// rate; byte 2 = the codec flags of the extradata; bytes 3-4 = block align
// (little-endian); byte 5 picks the bit rate; then objects, each a big-endian
// u16 length and that many bytes; a final flush.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wma/wma_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::wma;
  if (size < 6) return 0;
  static constexpr uint32_t kRates[8] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 4000};
  static constexpr uint32_t kBitRates[8] = {8000, 16000, 24000, 32000, 48000, 64000, 128000, 192000};
  StreamParams p;
  p.format_tag = (data[0] & 1) ? 0x0160 : 0x0161;
  p.channels = (data[0] & 2) ? 2 : 1;
  p.sample_rate = kRates[data[1] % 8];
  p.bit_rate = kBitRates[data[5] % 8];
  p.block_align = uint16_t(data[3] | (data[4] << 8));
  if (p.format_tag == 0x0160) p.extradata = {0, 0, data[2], 0};
  else p.extradata = {0, 0, 0, 0, data[2], 0};
  auto dec = WmaDecoder::create(p);
  if (!dec) return 0;
  size_t pos = 6;
  while (pos + 2 <= size) {
    size_t n = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    n = std::min(n, size - pos);
    if (n == 0) continue;
    auto r = dec->decode_packet(std::span<const uint8_t>(data + pos, n), uint32_t(pos));
    if (r && r.value() && r.value()->samples.size() % p.channels != 0) __builtin_trap();
    pos += n;
  }
  auto f = dec->decode_packet({}, 0);
  if (!f || !f.value()) __builtin_trap();  // the first flush always has the last overlap
  return 0;
}
