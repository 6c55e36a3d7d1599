// Whole VC-1 pictures through the picture decoder.
// Input: width = 16 * (1 + byte 0 % 4) - (byte 2 & 15), height = 16 * (1 +
// byte 1 % 4) - (byte 2 >> 4); byte 3 bit 0 picks Advanced (then the sequence
// is a fixed progressive header whose entry-point flags come from byte 4),
// else bytes 4-7 are a STRUCT_C; then pictures, each a big-endian u16 length
// and that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wmv/vc1_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::wmv::vc1;
  if (size < 8) return 0;
  const uint32_t width = 16u * (1u + data[0] % 4u) - (data[2] & 15u);
  const uint32_t height = 16u * (1u + data[1] % 4u) - (data[2] >> 4);
  SequenceHeader seq;
  if (data[3] & 1) {
    seq.profile = Profile::Advanced;
    seq.max_b_frames = 7;
    seq.res_rtm_flag = true;
    seq.coded_width = width;
    seq.coded_height = height;
    const uint8_t f = data[4];
    seq.loop_filter = f & 1;
    seq.fast_uvmc = f & 2;
    seq.extended_mv = f & 4;
    seq.dquant = (f >> 3) & 3;
    seq.vstransform = f & 32;
    seq.overlap = f & 64;
    seq.quantizer = data[5] & 3;
    seq.pulldown = data[5] & 4;
    seq.finterpflag = data[5] & 8;
  } else {
    auto s = SequenceHeader::parse(std::span<const uint8_t>(data + 4, 4));
    if (!s) return 0;
    seq = *s;
  }
  auto dec = PictureDecoder::create(seq, width, height);
  if (!dec) return 0;
  size_t pos = 8;
  while (pos + 2 <= size) {
    size_t n = (size_t(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    n = std::min(n, size - pos);
    auto r = (*dec)->decode(std::span<const uint8_t>(data + pos, n), 0);
    if (r && r.value() && (r.value()->width != width || r.value()->height != height)) __builtin_trap();
    pos += n;
  }
  if (auto f = (*dec)->flush(); f && (f->width != width || f->height != height)) __builtin_trap();
  return 0;
}
