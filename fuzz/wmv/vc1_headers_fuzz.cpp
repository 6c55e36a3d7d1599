// VC-1 sequence, entry-point and picture headers from arbitrary bytes.
// Input: byte 0 picks the syntax (bit 0 Advanced); the rest is, for Simple/Main,
// a STRUCT_C (4 bytes) then a picture; for Advanced, WVC1 extradata up to the
// first byte 0xFF, then an entry point and a picture split at the next 0xFF.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wmv/vc1_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zantho::wmv::vc1;
  if (size < 5) return 0;
  std::span<const uint8_t> in(data + 1, size - 1);
  if (!(data[0] & 1)) {
    auto seq = SequenceHeader::parse(in.subspan(0, 4));
    if (!seq) return 0;
    (void)PictureHeader::parse(in.subspan(4), *seq, 0, 1 + data[0] % 8, 1 + (data[0] >> 3) % 8);
    return 0;
  }
  auto cut = std::find(in.begin(), in.end(), 0xFF);
  std::span<const uint8_t> extradata(in.begin(), cut);
  std::span<const uint8_t> rest = cut == in.end() ? std::span<const uint8_t>() : std::span<const uint8_t>(cut + 1, in.end());
  (void)find_vc1_marker(in, 0);
  (void)vc1_unescape_buffer(in);
  auto seq = SequenceHeader::parse_wvc1(extradata);
  if (!seq) return 0;
  auto cut2 = std::find(rest.begin(), rest.end(), 0xFF);
  (void)seq->apply_wvc1_entry_point(std::span<const uint8_t>(rest.begin(), cut2));
  std::span<const uint8_t> pic = cut2 == rest.end() ? std::span<const uint8_t>() : std::span<const uint8_t>(cut2 + 1, rest.end());
  (void)PictureHeader::parse(pic, *seq, 0, 1 + data[0] % 8, 1 + (data[0] >> 3) % 8);
  return 0;
}
