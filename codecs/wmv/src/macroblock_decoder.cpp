// Construction of the WMV1/WMV2 decoder record, extradata, and the
// picture-header candidates and plausibility probe.
#include "wmv/macroblock_decoder.hpp"

#include "tables/wmv_tables.hpp"

#include <algorithm>

namespace zantho::wmv {
namespace {

// Builds the run-level decoder for one list: a code tree, the run, level and last tables, the
// largest level seen per (last, run) and the largest run per (last, level), and a direct lookup
// table for short codes.
Wmv2Rl build_rl(const tables::RlList& list) {
  Wmv2Rl rl;
  rl.tree = VlcTree::from_codes(list.codes);
  rl.run = list.run;
  rl.level = list.level;
  rl.n = list.n;
  rl.last = list.last;
  for (size_t i = 0; i < list.n; ++i) {
    unsigned run = list.run[i], level = list.level[i];
    // Entries at or above list.last fall in the last-coefficient half; pairs whose run or level
    // exceeds 64 are left out of the maxima.
    int last = i >= list.last ? 1 : 0;
    if (run > 64 || level > 64) continue;
    rl.max_level[last][run] = std::max<uint8_t>(rl.max_level[last][run], uint8_t(level));
    rl.max_run[last][level] = std::max<uint8_t>(rl.max_run[last][level], uint8_t(run));
  }
  // Each fast entry is indexed by the next kFastBits bits. A code of length L fills the
  // 2^(kFastBits - L) entries that share its prefix, so a 3-bit code with kFastBits 9 fills 64
  // entries. Codes longer than kFastBits, with a symbol at or above n, or with level 0 get no
  // entry and stay zero.
  rl.fast.assign(size_t(1) << Wmv2Rl::kFastBits, {});
  for (const auto& c : list.codes) {
    const size_t sym = size_t(c.symbol);
    if (sym >= list.n || c.length == 0 || c.length > Wmv2Rl::kFastBits || list.level[sym] == 0) continue;
    const unsigned shift = Wmv2Rl::kFastBits - c.length;
    for (size_t k = 0; k < (size_t(1) << shift); ++k)
      rl.fast[(size_t(c.code) << shift) + k] =
          Wmv2Rl::Fast{c.length, list.run[sym], list.level[sym], uint8_t(sym >= list.last ? 1 : 0)};
  }
  return rl;
}

}  // namespace

Wmv2Codes Wmv2Codes::build() {
  Wmv2Codes c;
  {
    c.intra_mb = VlcTree::from_codes(tables::intra_mb);
    c.dc[0][0] = VlcTree::from_codes(tables::dc_set0_luma);
    c.dc[0][1] = VlcTree::from_codes(tables::dc_set0_chroma);
    c.dc[1][0] = VlcTree::from_codes(tables::dc_set1_luma);
    c.dc[1][1] = VlcTree::from_codes(tables::dc_set1_chroma);
    c.inter_mb[0] = VlcTree::from_codes(tables::inter_mb_0);
    c.inter_mb[1] = VlcTree::from_codes(tables::inter_mb_1);
    c.inter_mb[2] = VlcTree::from_codes(tables::inter_mb_2);
    c.inter_mb[3] = VlcTree::from_codes(tables::inter_mb_3);
    c.mv[0] = VlcTree::from_codes(tables::mv_0);
    c.mv[1] = VlcTree::from_codes(tables::mv_1);
    for (int i = 0; i < 6; ++i) c.rl[i] = build_rl(tables::rl_lists[i]);
  }
  return c;
}

// Without a shared code set the decoder builds its own. codes_ refers to the object held by
// codes_holder_, so it lives as long as the decoder does.
MacroblockDecoder::MacroblockDecoder(uint32_t width, uint32_t height, std::shared_ptr<const Wmv2Codes> codes)
    : codes_holder_(codes ? std::move(codes) : std::make_shared<const Wmv2Codes>(Wmv2Codes::build())),
      codes_(*codes_holder_),
      width_(width), height_(height) {
  // Sizes round up to whole macroblocks: a 100 x 50 picture has 7 x 4. Per-macroblock state
  // follows from that count, with 4 coded-block entries and 6 DC and AC entries per macroblock; DC
  // entries start at 1024. By default a slice spans the whole picture.
  mb_w_ = (width + 15) / 16;
  mb_h_ = (height + 15) / 16;
  slice_height_ = std::max<uint32_t>(mb_h_, 1);
  const size_t n = size_t(mb_w_) * mb_h_;
  skip_map_.assign(n, 0);
  mvs_.assign(n, {0, 0});
  coded_block_.assign(4 * n, 0);
  dc_store_.assign(6 * n, 1024);
  ac_store_.assign(6 * n, {});
  intra_serial_.assign(n, 0);
  cur_.allocate(int(mb_w_), int(mb_h_));
  // The reference starts as a copy of the blank work picture (Y 16, U and V 128).
  ref_ = cur_;
}

// Uses the first 25 bits of the first four bytes: 5 skipped bits, 11 bits of bit rate in units of
// 1024, six one-bit flags, then a 3-bit slice code. Returns loop_filter_flag; extradata under four
// bytes returns false and changes no setting.
bool MacroblockDecoder::wmv2_set_extradata(std::span<const uint8_t> extradata) {
  if (extradata.size() < 4) return false;
  BitReader br(extradata.first(4));
  br.skip(5);                      // frame rate
  wmv1_bit_rate = br.get(11) * 1024;
  mspel_flag = br.get1();
  loop_filter_flag = br.get1();
  abt_flag = br.get1();
  j_type_flag = br.get1();
  top_left_mv_flag = br.get1();
  per_mb_rl_flag = br.get1();
  unsigned code = br.get(3);
  // A nonzero slice code divides the macroblock rows: 30 rows with code 4 give slices of 7 rows. A
  // code larger than the row count gives 0, and code 0 keeps the default.
  if (code != 0) slice_height_ = code > mb_h_ ? 0 : mb_h_ / code;
  return loop_filter_flag;
}

// Reads the fixed header prefix and returns at most one candidate. Empty data, an intra header
// under two bytes, or a zero quantiser give none. Intra headers take 1 + 7 skipped + 5 = 13 bits
// and inter headers 1 + 5 = 6. header_bits stops before the inter skip type, so the probe reads
// that type again.
std::vector<Wmv2FrameHeader> Wmv2FrameHeader::parse_candidates(std::span<const uint8_t> data, uint32_t mb_w,
                                                               uint32_t mb_h) {
  if (data.empty()) return {};
  BitReader br(data);
  Wmv2FrameHeader h;
  h.inter = br.get1();
  if (!h.inter) {
    if (data.size() < 2) return {};
    br.skip(7);
    h.qscale = uint8_t(br.get(5));
    h.header_bits = 13;
  } else {
    h.qscale = uint8_t(br.get(5));
    h.header_bits = 6;
  }
  if (h.qscale == 0) return {};
  if (h.inter) {
    unsigned skip_type = br.get(2);
    // For skip types 2 and 3, the flags after the 2-bit type (from bit 8) are read: mb_h of them
    // for type 2 and mb_w for type 3, in chunks of at most 25. all_skipped is set only when every
    // flag is 1. With 30 flags the chunks are 25 and 5, each compared with 2^n - 1. A stream too
    // short for the flags gives no candidate.
    if (skip_type == 2 || skip_type == 3) {
      BitReader sk(data, 8);
      uint32_t run = skip_type == 3 ? mb_w : mb_h;
      bool all = true;
      while (run > 0) {
        unsigned block = std::min<uint32_t>(run, 25);
        auto bits = sk.read_bits(block);
        if (!bits) return {};
        if (*bits + 1 != (1u << block)) {
          all = false;
          break;
        }
        run -= block;
      }
      h.all_skipped = all;
    }
  }
  return {h};
}

// Decodes the start of the first macroblock after the header to judge whether the payload fits it.
// Returns 1 when every code it reads decodes and 0 when a code tree finds no match. A J-type intra
// picture or a skipped first macroblock stops early with 1.
int64_t MacroblockDecoder::probe_wmv2_payload(std::span<const uint8_t> data, const Wmv2FrameHeader& h) const {
  BitReader br(data, h.header_bits);
  auto dc_magnitude = [&](unsigned table, bool chroma) -> bool {
    auto m = codes_.dc[table][chroma ? 1 : 0].decode(br);
    if (!m) return false;
    // Magnitude 119 is followed by 9 more bits, any other nonzero magnitude by 1 bit, and zero by
    // none.
    if (*m == 119) {
      br.skip(8);
      br.skip(1);
    } else if (*m != 0) {
      br.skip(1);
    }
    return true;
  };
  if (!h.inter) {
    if (j_type_flag && br.get1()) return 1;
    bool per_mb = per_mb_rl_flag ? br.get1() : false;
    if (!per_mb) {
      br.decode012();
      br.decode012();
    }
    unsigned dc_table = br.get1();
    auto code = codes_.intra_mb.decode(br);
    if (!code) return 0;
    br.get1();
    if (per_mb && *code != 0) br.decode012();
    for (int b = 0; b < 6; ++b)
      if (!dc_magnitude(dc_table, b >= 4)) return 0;
    return 1;
  }
  unsigned skip_type = br.get(2);
  bool first_skipped = false;
  if (skip_type == 1) {
    first_skipped = br.get1();
  } else if (skip_type >= 2) {
    first_skipped = br.get1();
    if (!first_skipped) first_skipped = br.get1();
  }
  unsigned cbp_index = br.decode012();
  // The inter CBP tree depends on the quantiser band and the decode012 value. qscale 15 is row 1,
  // where value 0 selects tree 1 and value 1 selects tree 0.
  unsigned row = (h.qscale > 10) + (h.qscale > 20);
  static constexpr unsigned kCbpMap[3][3] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
  unsigned cbp_table = kCbpMap[row][cbp_index];
  if (mspel_flag) br.get1();
  if (abt_flag && br.get1()) br.decode012();
  bool per_mb = per_mb_rl_flag ? br.get1() : false;
  if (!per_mb) br.decode012();
  unsigned dc_table = br.get1();
  unsigned mv_table = br.get1();
  // A skipped first macroblock leaves nothing more to check.
  if (first_skipped) return 1;
  auto code = codes_.inter_mb[cbp_table].decode(br);
  if (!code) return 0;
  // With bit 0x40 of the code set, only a motion vector follows. Whether it decodes does not
  // change the result; symbol 0 is followed by 12 bits.
  if (*code & 0x40) {
    auto mv = codes_.mv[mv_table].decode(br);
    if (mv && *mv == 0) br.skip(12);
    return 1;
  }
  br.get1();
  if (per_mb && (*code & 0x3f)) br.decode012();
  // Otherwise only the first luma DC magnitude is checked.
  if (!dc_magnitude(dc_table, false)) return 0;
  return 1;
}

namespace {

// Copies the visible part of a plane without filling the target first.
void crop_plane(const Plane& p, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(size_t(w) * h);
  // When the allocated width equals the visible width, the rows are already contiguous and one
  // copy of w*h bytes does.
  if (uint32_t(p.width) == w) {
    out.insert(out.end(), p.data.begin(), p.data.begin() + std::ptrdiff_t(size_t(w) * h));
    return;
  }
  for (uint32_t y = 0; y < h; ++y) out.insert(out.end(), p.row(int(y)), p.row(int(y)) + w);
}

}  // namespace

// Crops ref_, the last decoded picture, to the visible size, with chroma at the ceil halves
// YuvFrame defines.
void MacroblockDecoder::output(YuvFrame& out) const {
  // The last decoded picture is the reference.
  out.width = width_;
  out.height = height_;
  crop_plane(ref_.y, width_, height_, out.y);
  crop_plane(ref_.u, out.chroma_width(), out.chroma_height(), out.u);
  crop_plane(ref_.v, out.chroma_width(), out.chroma_height(), out.v);
}

}  // namespace zantho::wmv

namespace zantho::wmv {

// A frame of another size, or with planes that don't match its dimensions, is rejected and ref_ is
// left unchanged.
bool MacroblockDecoder::set_reference(const YuvFrame& f) {
  if (f.width != width_ || f.height != height_ || f.y.size() != size_t(width_) * height_ ||
      f.u.size() != size_t(f.chroma_width()) * f.chroma_height() || f.v.size() != f.u.size())
    return false;
  const uint32_t cw = f.chroma_width(), ch = f.chroma_height();
  // Copy into the macroblock-aligned planes and repeat the last column and
  // row into the padding, as decoding would have filled it.
  auto fill = [](Plane& p, const std::vector<uint8_t>& src, uint32_t w, uint32_t h) {
    // Each padding sample takes the nearest visible one: in a 112-wide plane holding width 100,
    // columns 100..111 repeat column 99.
    for (int y = 0; y < p.height; ++y) {
      const uint8_t* s = src.data() + size_t(std::min<uint32_t>(uint32_t(y), h - 1)) * w;
      for (int x = 0; x < p.width; ++x) p.row(y)[x] = s[std::min<uint32_t>(uint32_t(x), w - 1)];
    }
  };
  fill(ref_.y, f.y, width_, height_);
  fill(ref_.u, f.u, cw, ch);
  fill(ref_.v, f.v, cw, ch);
  has_ref_ = true;
  return true;
}

}  // namespace zantho::wmv
