// Writes H.264 sequence parameter sets field by field, for tests that need one
// of a chosen size or layout: profiles with chroma fields, scaling lists,
// picture order types, field pictures and cropping.
#pragma once

#include <cstdint>
#include <vector>

namespace zantho::test::h264 {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit((value >> i) & 1u);
  }
  void flag(bool b) { bit(b ? 1 : 0); }
  // Exp-Golomb codes.
  void ue(uint32_t value) {
    const uint64_t v = uint64_t(value) + 1;
    unsigned len = 0;
    while ((v >> len) > 1) ++len;
    bits(0, len);
    for (unsigned i = len + 1; i-- > 0;) bit(unsigned(v >> i) & 1u);
  }
  void se(int32_t value) { ue(value > 0 ? uint32_t(value) * 2 - 1 : uint32_t(-int64_t(value)) * 2); }
  // The stop bit, zeros to the byte, and emulation prevention bytes.
  Bytes finish() {
    bit(1);
    while (fill_ != 0) bit(0);
    Bytes out;
    int zeros = 0;
    for (uint8_t b : rbsp_) {
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void bit(unsigned b) {
    if (fill_ == 0) rbsp_.push_back(0);
    rbsp_.back() = uint8_t(rbsp_.back() | (b << (7 - fill_)));
    fill_ = (fill_ + 1) % 8;
  }
  Bytes rbsp_;
  unsigned fill_ = 0;
};

struct SpsFields {
  uint8_t profile = 66;  // 100 and the like write the chroma fields
  uint8_t level = 30;
  uint32_t chroma_format = 1;
  bool separate_planes = false;
  bool scaling_lists = false;  // one list that stops early, one of 16, one of 64
  uint32_t poc_type = 0;
  int32_t poc_offset = -3;  // of non-reference pictures, with picture order type 1
  uint32_t width_mbs = 11;
  uint32_t height_units = 7;  // macroblock rows, or pairs of them for field pictures
  bool frames_only = true;
  uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
};

// The NAL unit (header byte 0x67) of an SPS with these fields.
inline Bytes sps(const SpsFields& f) {
  BitWriter w;
  w.bits(f.profile, 8);
  w.bits(0, 8);  // constraint flags
  w.bits(f.level, 8);
  w.ue(0);  // id
  if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244) {
    w.ue(f.chroma_format);
    if (f.chroma_format == 3) w.flag(f.separate_planes);
    w.ue(0);  // bit depths
    w.ue(0);
    w.flag(false);
    w.flag(f.scaling_lists);
    if (f.scaling_lists) {
      const unsigned lists = f.chroma_format == 3 ? 12 : 8;
      for (unsigned i = 0; i < lists; ++i) {
        const bool present = i == 0 || i == 1 || i == 6;
        w.flag(present);
        if (i == 0) w.se(-8);  // the next scale 0: the list ends at once
        if (i == 1)
          for (int j = 0; j < 16; ++j) w.se(1);
        if (i == 6)
          for (int j = 0; j < 64; ++j) w.se(j % 2 ? -3 : 3);
      }
    }
  }
  w.ue(0);  // log2 of the largest frame number, less 4
  w.ue(f.poc_type);
  if (f.poc_type == 0) w.ue(2);
  if (f.poc_type == 1) {
    w.flag(false);
    w.se(f.poc_offset);
    w.se(2);
    w.ue(3);
    for (int32_t offset : {1, -1, 5}) w.se(offset);
  }
  w.ue(4);  // reference frames
  w.flag(false);
  w.ue(f.width_mbs - 1);
  w.ue(f.height_units - 1);
  w.flag(f.frames_only);
  if (!f.frames_only) w.flag(true);
  w.flag(true);  // direct 8x8 inference
  const bool crop = f.crop_left || f.crop_right || f.crop_top || f.crop_bottom;
  w.flag(crop);
  if (crop) {
    w.ue(f.crop_left);
    w.ue(f.crop_right);
    w.ue(f.crop_top);
    w.ue(f.crop_bottom);
  }
  w.flag(false);  // no VUI
  Bytes out{0x67};
  const Bytes body = w.finish();
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace zantho::test::h264
