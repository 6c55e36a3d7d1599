// Media objects straight into the WMA Pro decoder.
// Input: byte 0 % 8 + 1 = channels (a mask of that many low bits, LFE
// included from 4 channels on); byte 1 % 6 picks the sample rate; byte 2 = the
// decode flags; bytes 3-4 = block align (little-endian); byte 5 = bits per
// sample % 33; then objects, each a big-endian u16 length and that many
// bytes; a final flush.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wma/pro_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::wma;
  if (size < 6) return 0;
  static constexpr uint32_t kRates[6] = {8000, 16000, 22050, 44100, 48000, 96000};
  const unsigned channels = data[0] % 8u + 1u;
  const uint32_t mask = (1u << channels) - 1u;
  StreamParams p;
  p.format_tag = 0x0162;
  p.channels = uint16_t(channels);
  p.sample_rate = kRates[data[1] % 6];
  p.bit_rate = 96000;
  p.block_align = uint16_t(data[3] | (data[4] << 8));
  const unsigned bits = data[5] % 33u;
  p.extradata.assign(18, 0);
  p.extradata[0] = uint8_t(bits);
  for (int i = 0; i < 4; ++i) p.extradata[2 + size_t(i)] = uint8_t(mask >> (8 * i));
  p.extradata[14] = data[2];
  auto dec = WmaProDecoder::create(p);
  if (!dec) return 0;
  size_t pos = 6;
  while (pos + 2 <= size) {
    size_t n = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    n = std::min(n, size - pos);
    if (n == 0) continue;
    auto r = dec->decode_packet(std::span<const uint8_t>(data + pos, n), uint32_t(pos));
    if (r && r.value() && r.value()->samples.size() % channels != 0) __builtin_trap();
    pos += n;
  }
  auto f = dec->decode_packet({}, 0);
  if (!f || !f.value()) __builtin_trap();
  return 0;
}
