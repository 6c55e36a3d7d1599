#include "h264/sps.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bit_reader.hpp"

namespace zantho::h264 {
namespace {

codec::DecoderError bad(std::string text) { return codec::DecoderError::invalid(std::move(text)); }

std::string size_text(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// The NAL unit's payload without its header byte and with each 0x03 that
// follows two zero bytes taken out.
std::vector<uint8_t> unescape(std::span<const uint8_t> nal) {
  std::vector<uint8_t> out;
  out.reserve(nal.size());
  int zeros = 0;
  for (size_t i = 1; i < nal.size(); ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Fixed-width and Exp-Golomb fields; a read past the end, or a code longer
// than 32 bits, makes the reader fail and read zeros from then on.
class FieldReader {
 public:
  explicit FieldReader(std::span<const uint8_t> data) : bits_(data) {}
  bool ok() const { return ok_; }

  uint32_t u(unsigned n) {
    auto v = ok_ ? bits_.read_bits(n) : std::nullopt;
    if (!v) ok_ = false;
    return v.value_or(0);
  }
  uint32_t ue() {
    unsigned zeros = 0;
    while (ok_ && u(1) == 0)
      if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + u(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return k & 1u ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }

 private:
  codec::BitReader bits_;
  bool ok_ = true;
};

bool has_chroma_fields(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

void skip_scaling_list(FieldReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) next = (last + r.se() % 256 + 512) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

codec::DecoderResult<PictureSize> read_sps_picture_size(std::span<const uint8_t> nal) {
  if (nal.empty() || (nal[0] & 0x1Fu) != 7) return bad("not an SPS");
  const std::vector<uint8_t> rbsp = unescape(nal);
  FieldReader r(rbsp);
  const uint32_t profile = r.u(8);
  r.u(16);  // constraint flags, level
  if (r.ue() > 31) return bad("SPS id out of range");
  uint32_t chroma_format = 1;
  bool separate_planes = false;
  if (has_chroma_fields(profile)) {
    chroma_format = r.ue();
    if (chroma_format > 3) return bad("SPS chroma format " + std::to_string(chroma_format) + " is unknown");
    if (chroma_format == 3) separate_planes = r.u(1) != 0;
    r.ue();  // bit depths
    r.ue();
    r.u(1);
    if (r.u(1)) {
      const int lists = chroma_format == 3 ? 12 : 8;
      for (int i = 0; i < lists && r.ok(); ++i)
        if (r.u(1)) skip_scaling_list(r, i < 6 ? 16 : 64);
    }
  }
  r.ue();  // log2 of the largest frame number
  const uint32_t poc_type = r.ue();
  if (poc_type == 0) {
    r.ue();
  } else if (poc_type == 1) {
    r.u(1);
    r.se();
    r.se();
    const uint32_t cycle = r.ue();
    if (cycle > 255) return bad("SPS picture order cycle too long");
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
  } else if (poc_type > 2) {
    return bad("SPS picture order type " + std::to_string(poc_type) + " is unknown");
  }
  r.ue();  // reference frames
  r.u(1);
  const uint64_t width_mbs = uint64_t(r.ue()) + 1;
  const uint64_t height_units = uint64_t(r.ue()) + 1;
  const bool frames_only = r.u(1) != 0;
  if (!frames_only) r.u(1);
  r.u(1);
  uint64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (r.u(1)) {
    crop_left = r.ue();
    crop_right = r.ue();
    crop_top = r.ue();
    crop_bottom = r.ue();
  }
  if (!r.ok()) return bad("unreadable SPS");

  PictureSize size;
  const uint64_t coded_w = width_mbs * 16, coded_h = height_units * 16 * (frames_only ? 1 : 2);
  // Kept in 32 bits: anything that large is refused by the size check anyway.
  size.coded_width = uint32_t(std::min<uint64_t>(coded_w, UINT32_MAX));
  size.coded_height = uint32_t(std::min<uint64_t>(coded_h, UINT32_MAX));
  // Cropping counts in chroma samples, and in field rows for field pictures.
  const bool has_chroma = chroma_format != 0 && !separate_planes;
  const uint64_t unit_x = has_chroma && chroma_format != 3 ? 2 : 1;
  const uint64_t unit_y = (has_chroma && chroma_format == 1 ? 2 : 1) * (frames_only ? 1 : 2);
  const uint64_t cut_x = (crop_left + crop_right) * unit_x, cut_y = (crop_top + crop_bottom) * unit_y;
  if (cut_x >= coded_w || cut_y >= coded_h)
    return bad("SPS crops its " + size_text(size.coded_width, size.coded_height) + " picture away");
  size.width = uint32_t(std::min<uint64_t>(coded_w - cut_x, UINT32_MAX));
  size.height = uint32_t(std::min<uint64_t>(coded_h - cut_y, UINT32_MAX));
  return size;
}

codec::DecoderStatus check_picture_size(const PictureSize& size) {
  // The decoder holds whole macroblocks, so the coded size is what must fit.
  if (size.coded_width > kMaxPictureSide || size.coded_height > kMaxPictureSide)
    return bad("H.264 picture size " + size_text(size.coded_width, size.coded_height) + " is out of range");
  if (size.width == 0 || size.height == 0)
    return bad("H.264 picture size " + size_text(size.width, size.height) + " is out of range");
  return codec::Ok{};
}

}  // namespace zantho::h264
