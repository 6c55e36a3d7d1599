// The VC-1 frame decoder: reference handling, the macroblock loops of I and
// P pictures, and the passes after them (overlap smoothing, intra writes,
// loop filter).
#include "vc1/frame_decoder.hpp"

#include <algorithm>

#include "vc1/dsp.hpp"
#include "vc1/transform.hpp"

namespace zantho::wmv::vc1 {

namespace {
DecoderError bad(const char* text) { return DecoderError::invalid(text); }
}  // namespace

// Simple and Main profiles round the picture size up to whole macroblocks here, so a width of 100
// becomes (100 + 15) / 16 * 16 = 112; Advanced keeps 100.
FrameDecoder::FrameDecoder(const SequenceHeader& s, uint32_t width, uint32_t height)
    // Simple/Main motion compensation repeats the edges of the whole-macroblock
    // area (the decoded pixels past the display edge count); Advanced repeats
    // those of the coded size.
    : seq(s),
      codes_(Vc1Codes::shared()),
      width_(s.profile == Profile::Advanced ? width : (width + 15) / 16 * 16),
      height_(s.profile == Profile::Advanced ? height : (height + 15) / 16 * 16) {
  // The macroblock counts round up, so a width of 100 gives 7 macroblocks and the work frame
  // `out_` is 112 pixels wide.
  mb_w_ = (width + 15) / 16;
  mb_h_ = (height + 15) / 16;
  // Stores sized 6 * n hold four luma and two chroma blocks per macroblock; stores sized 4 * n are
  // laid out as the (2 mb_w) x (2 mb_h) luma block grid.
  const size_t n = size_t(mb_w_) * mb_h_;
  out_ = YuvFrame::make(mb_w_ * 16, mb_h_ * 16);
  blocks_.resize(6 * n);
  intra_.resize(6 * n);
  dc_.resize(6 * n);
  ac_left_.resize(6 * n);
  ac_top_.resize(6 * n);
  mquant_.resize(n);
  coded_.resize(4 * n);
  overflags_.resize(n);
  pattern_.resize(6 * n);
  ttype_.resize(6 * n);
  block_mv_.resize(4 * n);
  mb_mv_.resize(n);
  chroma_mv_.resize(n);
  // One row of edge lanes needs at most 2 * mb_w entries, the luma block count per row, since each
  // chroma plane has mb_w blocks per row.
  lf_bound_.resize(2 * size_t(mb_w_));
  lf_inner_.resize(2 * size_t(mb_w_));
  // Sized for the luma grid; chroma planes use only the first mb_w * mb_h entries.
  lf_info_.resize(4 * n);
  lf_type_.resize(4 * n);
  lf_mv_.resize(4 * n);
}

void FrameDecoder::reset_picture_state() {
  // A zero intra flag marks a block as not intra until its coefficients are decoded, which the
  // overlap, intra-write and loop-filter passes rely on.
  std::fill(intra_.begin(), intra_.end(), 0);
  std::fill(dc_.begin(), dc_.end(), 0);
  // ac_left_ and ac_top_ are read only for intra blocks decoded earlier in
  // the same picture, which wrote them: no clearing needed.
  std::fill(mquant_.begin(), mquant_.end(), 0);
  std::fill(coded_.begin(), coded_.end(), 0);
  std::fill(overflags_.begin(), overflags_.end(), 0);
  std::fill(pattern_.begin(), pattern_.end(), 0);
  std::fill(ttype_.begin(), ttype_.end(), 0);
  std::fill(block_mv_.begin(), block_mv_.end(), Mv{});
  std::fill(mb_mv_.begin(), mb_mv_.end(), Mv{});
  std::fill(chroma_mv_.begin(), chroma_mv_.end(), Mv{});
  // Zero lengths make the first escape-3 coefficient of the picture read them from the stream
  // again.
  esc3_level_len_ = esc3_run_len_ = 0;
}

void FrameDecoder::choose_coding_sets() {
  // `high_rate` selects the alternative default set when the coding-set selector is 0: for
  // example, pqindex 5 with selectors 0 gives luma set 6 and chroma set 7, and pqindex 12 gives
  // sets 2 and 3.
  const bool high_rate = hdr_.pqindex <= 8;
  static constexpr unsigned kLuma[3] = {0, 0, 4}, kChroma[3] = {0, 1, 5};
  const bool intra_pic = hdr_.type == FrameType::I || hdr_.type == FrameType::BI;
  const unsigned ysel = intra_pic ? hdr_.transacfrm2 : hdr_.transacfrm;
  const unsigned csel = hdr_.transacfrm;
  // Selectors above 2 are capped to index 2, so a selector of 1 gives luma set 0 and a selector of
  // 2 gives luma set 4.
  luma_set_ = ysel == 0 ? (high_rate ? 6u : 2u) : kLuma[ysel > 2 ? 2 : ysel];
  chroma_set_ = csel == 0 ? (high_rate ? 7u : 3u) : kChroma[csel > 2 ? 2 : csel];
}

Status FrameDecoder::decode_frame(std::span<const uint8_t> data, const PictureHeader& header) {
  hdr_ = header;
  // `decoded_` points at the work frame until `anchor_update` moves it to the new anchor.
  decoded_ = &out_;
  if (hdr_.rndctrl) rnd_ = *hdr_.rndctrl ? 1 : 0;
  else if (hdr_.type == FrameType::I || hdr_.type == FrameType::BI) rnd_ = 1;
  else if (hdr_.type == FrameType::P) rnd_ ^= 1;

  switch (hdr_.type) {
    case FrameType::Skipped:
      // A skipped picture repeats the newest anchor's planes; with no anchor, the work frame keeps
      // whatever it last held.
      if (next_anchor_) {
        out_.y = next_anchor_->y;
        out_.u = next_anchor_->u;
        out_.v = next_anchor_->v;
      }
      anchor_update();
      return Ok{};
    case FrameType::I:
    case FrameType::BI:
      CODEC_TRY(decode_intra(data));
      // BI pictures are decoded but not kept as references.
      if (hdr_.type == FrameType::I) anchor_update();
      return Ok{};
    case FrameType::P:
      CODEC_TRY(decode_p(data));
      anchor_update();
      return Ok{};
    case FrameType::B:
      // B pictures return without changing the anchors.
      return decode_b(data);
  }
  return Ok{};
}

void FrameDecoder::anchor_update() {
  // The picture becomes the next anchor without a copy: the work picture
  // takes the old previous anchor's buffers, which the next picture overwrites
  // (every macroblock of a decoded picture is written).
  std::swap(prev_anchor_, next_anchor_);
  // Before the first anchor exists, the work frame is copied into it; after that, the buffers are
  // swapped.
  if (next_anchor_) std::swap(*next_anchor_, out_);
  else next_anchor_ = out_;
  decoded_ = &*next_anchor_;
  // The per-macroblock vectors of this picture are kept alongside it, with its
  // intensity-compensation settings in the `pending_` fields.
  anchor_mvs_ = mb_mv_;
  pending_ic_ = hdr_.type == FrameType::P && hdr_.mvmode == MvMode::Intensity;
  pending_lumscale_ = hdr_.lumscale;
  pending_lumshift_ = hdr_.lumshift;
}

// Macroblocks are parsed in raster order, and each is dequantised and inverse transformed into
// `blocks_`. Pixels are written only after all macroblocks are done, because overlap smoothing
// needs both neighbours of an edge.
Status FrameDecoder::decode_intra(std::span<const uint8_t> data) {
  // The macroblock layer starts `header_bits` bits into the same buffer.
  BitReader br(data, size_t(hdr_.header_bits));
  reset_picture_state();
  choose_coding_sets();
  const bool adv = seq.profile == Profile::Advanced;
  // A plane longer than the store is cut to the store's size.
  if (adv && !hdr_.overflags_plane.empty())
    std::copy_n(hdr_.overflags_plane.begin(), std::min(hdr_.overflags_plane.size(), overflags_.size()),
                overflags_.begin());
  const size_t gw = 2 * mb_w_;
  for (int y = 0; y < int(mb_h_); ++y) {
    for (int x = 0; x < int(mb_w_); ++x) {
      const size_t m = mbi(x, y);
      // Bit 5 - k of the CBPCY symbol is block k's coded flag, so block 0 is the highest bit.
      auto cbp_sym = codes_.intra_cbpcy.decode(br);
      if (!cbp_sym) return bad("invalid WMV3 I CBPCY");
      const unsigned cbp = unsigned(*cbp_sym);
      bool acpred = false;
      int32_t mquant = hdr_.pquant;
      if (!adv) {
        auto b = br.read_bits(1);
        if (!b) return bad("truncated WMV3 ACPRED");
        acpred = *b;
      } else {
        if (hdr_.acpred_raw) {
          auto b = br.read_bits(1);
          if (!b) return bad("truncated VC-1 Advanced raw ACPRED bit");
          acpred = *b;
        } else if (!hdr_.acpred_plane.empty()) {
          acpred = hdr_.acpred_plane[m];
        }
        // With `condover` 2 and raw flags, each macroblock carries its own overlap bit; otherwise
        // the copied plane stands.
        if (hdr_.condover == 2 && hdr_.overflags_raw) {
          auto b = br.read_bits(1);
          if (!b) return bad("truncated VC-1 Advanced raw OVERFLAGS bit");
          overflags_[m] = uint8_t(*b);
        }
        auto mq = read_mquant(br, x, y);
        if (!mq) return mq.error();
        mquant = *mq;
      }
      mquant_[m] = mquant;
      for (int k = 0; k < 6; ++k) {
        // A luma coded flag is sent as the difference from a prediction over its left (a),
        // above-left (b) and above (c) neighbours, with 0 counted outside the picture; for example
        // a=1, b=c=0 predicts 1, so a stream bit of 1 means not coded.
        bool coded = (cbp >> (5 - k)) & 1;
        if (k < 4) {
          const size_t bx = 2 * size_t(x) + (k & 1), by = 2 * size_t(y) + (k >> 1);
          const uint8_t a = bx > 0 ? coded_[by * gw + bx - 1] : 0;
          const uint8_t b = (bx > 0 && by > 0) ? coded_[(by - 1) * gw + bx - 1] : 0;
          const uint8_t c = by > 0 ? coded_[(by - 1) * gw + bx] : 0;
          const uint8_t pred = b == c ? a : c;
          coded = coded != (pred != 0);
          // The corrected flag is stored so that later neighbours predict from the real values.
          coded_[by * gw + bx] = coded;
        }
        int32_t* blkp = blocks_[blk(x, y, k)].c;
        CODEC_TRY(decode_intra_coeffs(br, x, y, k, coded, mquant, acpred, true, k < 4 ? luma_set_ : chroma_set_,
                                      blkp));
        // The transform runs in place; the result stays in `blocks_` for the passes after the
        // loop.
        apply_wmv3_idct(blkp, 0, seq.integer_transform());
        // All four quarters are marked as coded, because every intra block's edges are filtered.
        pattern_[blk(x, y, k)] = 15;
      }
    }
  }

  // Passes after the loop.
  if (!adv) {
    // In Simple and Main, overlap applies only when `pquant` is at least 9. `signed_overlap`
    // doubles the values for range reduction, and `write_intra_blocks` then adds the mid-grey
    // offset of 128.
    if (seq.overlap && hdr_.pquant >= 9) {
      signed_overlap(hdr_.rangeredfrm);
      write_intra_blocks(false);
    } else {
      // Written as they stand (the DC carries the mid-grey level).
      for (int y = 0; y < int(mb_h_); ++y)
        for (int x = 0; x < int(mb_w_); ++x)
          for (int k = 0; k < 6; ++k) {
            int32_t* b = blocks_[blk(x, y, k)].c;
            if (hdr_.rangeredfrm)
              for (int j = 0; j < 64; ++j) b[j] = int32_t(uint32_t(b[j]) * 2u - 128u);
            uint8_t* base;
            int stride;
            if (k < 4) {
              stride = int(out_.width);
              base = out_.y.data() + ptrdiff_t(16 * y + 8 * (k >> 1)) * stride + 16 * x + 8 * (k & 1);
            } else {
              stride = int(out_.width / 2);
              base = (k == 4 ? out_.u.data() : out_.v.data()) + ptrdiff_t(8 * y) * stride + 8 * x;
            }
            put_block_clamped(base, stride, b, 0);
          }
    }
  } else {
    // Advanced smooths every intra edge when `pquant` > 8 or `condover` is 1; with `condover` 2 it
    // smooths only between flagged macroblocks. Both paths write with the 128 offset.
    if (seq.overlap) {
      if (hdr_.pquant > 8 || hdr_.condover == 1) signed_overlap(false);
      else if (hdr_.condover == 2) selective_overlap();
    }
    write_intra_blocks(false);
  }
  if (seq.loop_filter) i_loop_filter(out_);
  return Ok{};
}

Status FrameDecoder::decode_p(std::span<const uint8_t> data) {
  // Without a reference the macroblock layer is not read; the passes after the loop run on the
  // stores as they stand.
  if (!next_anchor_) {
    // No reference yet: nothing to predict from.
    if (seq.overlap && hdr_.pquant > 8) signed_overlap(false);
    write_intra_blocks(true);
    if (seq.loop_filter) p_loop_filter();
    return Ok{};
  }
  // A reference changed by range reduction or intensity compensation is rebuilt in `ref_` from a
  // copy, so the stored anchor keeps its values for later pictures.
  const bool rewrite = hdr_.rangeredfrm || hdr_.mvmode == MvMode::Intensity;
  if (rewrite) ref_ = *next_anchor_;
  if (hdr_.rangeredfrm) reduce_range(ref_);
  if (hdr_.mvmode == MvMode::Intensity) apply_ic(ref_, hdr_.lumscale, hdr_.lumshift);
  // Otherwise the anchor is swapped into `ref_` and swapped back when `lent` leaves scope,
  // including on the early error returns of `CODEC_TRY`.
  const LentPicture lent(ref_, *next_anchor_, !rewrite);
  BitReader br(data, size_t(hdr_.header_bits));
  reset_picture_state();
  choose_coding_sets();
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) CODEC_TRY(decode_p_mb(br, x, y));
  if (seq.overlap && hdr_.pquant > 8) signed_overlap(false);
  // Only blocks flagged intra are written over the work frame, with the 128 offset.
  write_intra_blocks(true);
  if (seq.loop_filter) p_loop_filter();
  return Ok{};
}

// Blocks 0 to 3 are the luma quadrants (k & 1 picks the column, k >> 1 the row); 4 and 5 are U and
// V at half size. For example, x=2, y=1, k=3 starts at luma row 24, column 40.
void FrameDecoder::write_block(int x, int y, int k, const int32_t* b) {
  uint8_t* base;
  int stride;
  if (k < 4) {
    stride = int(out_.width);
    base = out_.y.data() + ptrdiff_t(16 * y + 8 * (k >> 1)) * stride + 16 * x + 8 * (k & 1);
  } else {
    stride = int(out_.width / 2);
    base = (k == 4 ? out_.u.data() : out_.v.data()) + ptrdiff_t(8 * y) * stride + 8 * x;
  }
  put_block_clamped(base, stride, b, 0);
}

// Intra residuals are centred on zero, so 128 is added while each block is clamped into the frame.
void FrameDecoder::write_intra_blocks(bool only_flagged) {
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x)
      for (int k = 0; k < 6; ++k) {
        if (only_flagged && !intra_[blk(x, y, k)]) continue;
        const int32_t* b = blocks_[blk(x, y, k)].c;
        uint8_t* base;
        int stride;
        if (k < 4) {
          stride = int(out_.width);
          base = out_.y.data() + ptrdiff_t(16 * y + 8 * (k >> 1)) * stride + 16 * x + 8 * (k & 1);
        } else {
          stride = int(out_.width / 2);
          base = (k == 4 ? out_.u.data() : out_.v.data()) + ptrdiff_t(8 * y) * stride + 8 * x;
        }
        put_block_clamped(base, stride, b, 128);
      }
}

// Smooths each shared block edge only where both blocks are intra. All vertical edges of the
// picture are done before any horizontal one, so the horizontal pass sees values the vertical pass
// has already changed. Chroma blocks 4 and 5 have edges only with the neighbouring macroblock's
// chroma.
void FrameDecoder::signed_overlap(bool rangered) {
  auto B = [&](int x, int y, int k) { return blocks_[blk(x, y, k)].c; };
  auto both = [&](int x1, int y1, int k1, int x2, int y2, int k2) {
    return intra_[blk(x1, y1, k1)] && intra_[blk(x2, y2, k2)];
  };
  // Vertical edges first, then horizontal ones.
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) {
      if (x > 0) {
        if (both(x - 1, y, 1, x, y, 0)) h_s_overlap(B(x - 1, y, 1), B(x, y, 0));
        if (both(x - 1, y, 3, x, y, 2)) h_s_overlap(B(x - 1, y, 3), B(x, y, 2));
        if (both(x - 1, y, 4, x, y, 4)) h_s_overlap(B(x - 1, y, 4), B(x, y, 4));
        if (both(x - 1, y, 5, x, y, 5)) h_s_overlap(B(x - 1, y, 5), B(x, y, 5));
      }
      if (both(x, y, 0, x, y, 1)) h_s_overlap(B(x, y, 0), B(x, y, 1));
      if (both(x, y, 2, x, y, 3)) h_s_overlap(B(x, y, 2), B(x, y, 3));
    }
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) {
      if (y > 0) {
        if (both(x, y - 1, 2, x, y, 0)) v_s_overlap(B(x, y - 1, 2), B(x, y, 0));
        if (both(x, y - 1, 3, x, y, 1)) v_s_overlap(B(x, y - 1, 3), B(x, y, 1));
        if (both(x, y - 1, 4, x, y, 4)) v_s_overlap(B(x, y - 1, 4), B(x, y, 4));
        if (both(x, y - 1, 5, x, y, 5)) v_s_overlap(B(x, y - 1, 5), B(x, y, 5));
      }
      if (both(x, y, 0, x, y, 2)) v_s_overlap(B(x, y, 0), B(x, y, 2));
      if (both(x, y, 1, x, y, 3)) v_s_overlap(B(x, y, 1), B(x, y, 3));
    }
  // Range-reduced pictures are doubled after smoothing, in unsigned arithmetic so that large
  // values wrap instead of overflowing.
  if (rangered)
    for (auto& b : blocks_)
      for (auto& v : b.c) v = int32_t(uint32_t(v) * 2u);
}

// The macroblock's overlap flags decide which edges are smoothed, with no check of the intra
// flags. The inner edges of a flagged macroblock are always smoothed; edges shared with the left
// or upper macroblock are smoothed only when that macroblock is flagged too.
void FrameDecoder::selective_overlap() {
  auto B = [&](int x, int y, int k) { return blocks_[blk(x, y, k)].c; };
  auto on = [&](int x, int y) { return overflags_[mbi(x, y)] != 0; };
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) {
      if (!on(x, y)) continue;
      if (x > 0 && on(x - 1, y)) {
        h_s_overlap(B(x - 1, y, 1), B(x, y, 0));
        h_s_overlap(B(x - 1, y, 3), B(x, y, 2));
        h_s_overlap(B(x - 1, y, 4), B(x, y, 4));
        h_s_overlap(B(x - 1, y, 5), B(x, y, 5));
      }
      h_s_overlap(B(x, y, 0), B(x, y, 1));
      h_s_overlap(B(x, y, 2), B(x, y, 3));
    }
  for (int y = 0; y < int(mb_h_); ++y)
    for (int x = 0; x < int(mb_w_); ++x) {
      if (!on(x, y)) continue;
      const bool up = y > 0 && on(x, y - 1);
      if (up) {
        v_s_overlap(B(x, y - 1, 2), B(x, y, 0));
        v_s_overlap(B(x, y - 1, 3), B(x, y, 1));
      }
      v_s_overlap(B(x, y, 0), B(x, y, 2));
      v_s_overlap(B(x, y, 1), B(x, y, 3));
      if (up) {
        // Chroma has no inner edge, so only the edge with a flagged upper macroblock is smoothed.
        v_s_overlap(B(x, y - 1, 4), B(x, y, 4));
        v_s_overlap(B(x, y - 1, 5), B(x, y, 5));
      }
    }
}

void FrameDecoder::i_loop_filter(YuvFrame& f) {
  // Every block edge: horizontal edges first, then vertical ones.
  const int pq = hdr_.pquant;
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t* p = plane == 0 ? f.y.data() : (plane == 1 ? f.u.data() : f.v.data());
    const int W = plane == 0 ? int(f.width) : int(f.width / 2), H = plane == 0 ? int(f.height) : int(f.height / 2);
    const int gw = W / 8;
    // Lane value 3 enables both halves of every block edge in the row.
    std::fill_n(lf_bound_.begin(), gw, uint8_t(3));
    // Horizontal edges start at row 8, so the picture's top border is never filtered; for W = 112,
    // `gw` is 14 blocks.
    for (int r = 8; r < H; r += 8) loop_filter_row_segments(p + ptrdiff_t(r) * W, W, lf_bound_.data(), gw, pq);
    // The last block in a row has no right neighbour, so its vertical edge lanes are cleared
    // before the vertical pass.
    lf_bound_[size_t(gw - 1)] = 0;
    for (int r = 0; r + 8 <= H; r += 8) loop_filter_strip(p + ptrdiff_t(r) * W, W, lf_bound_.data(), nullptr, gw, pq);
  }
}

namespace {
// Lane bits of an edge between two blocks (info: pattern in bits 0-3, intra
// in bit 4): both halves when either is intra or their vectors differ, else
// the halves (`first`, `second`) where either side has coded quarters.
// Written without branches: the outcomes follow the stream.
inline uint8_t edge_lanes(uint8_t a, uint8_t b, uint64_t mva, uint64_t mvb, unsigned first, unsigned second) {
  // `full` is 1 when either block is intra (bit 4) or the vectors differ; -full & 3 then enables
  // both lanes, e.g. a = 0x10 gives 3 whatever the patterns.
  const unsigned full = ((unsigned(a | b) >> 4) & 1) | unsigned(mva != mvb);
  return uint8_t((-full & 3u) | unsigned(first != 0) | (unsigned(second != 0) << 1));
}
// Lane bits of the edge inside a block split in two (`split`): halves with
// coded quarters.
inline uint8_t inner_lanes(bool split, unsigned first, unsigned second) {
  // -unsigned(split) is all ones or zero, so the lanes survive only for split blocks.
  return uint8_t(-unsigned(split) & (unsigned(first != 0) | (unsigned(second != 0) << 1)));
}
// Packing both components into one 64-bit key turns a vector comparison into a single compare, and
// equal keys mean equal vectors.
inline uint64_t mv_key(Mv v) { return (uint64_t(uint32_t(v.x)) << 32) | uint32_t(v.y); }
}  // namespace

// For each plane, the block data is gathered into flat arrays, all horizontal edges are filtered
// row by row, and then the vertical edges strip by strip. Luma uses the 2 mb_w-wide block grid;
// chroma uses one block per macroblock.
void FrameDecoder::p_loop_filter() {
  const int pq = hdr_.pquant;
  YuvFrame& f = out_;
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t* p = plane == 0 ? f.y.data() : (plane == 1 ? f.u.data() : f.v.data());
    const int W = plane == 0 ? int(f.width) : int(f.width / 2);
    const int gw = plane == 0 ? int(2 * mb_w_) : int(mb_w_), gh = plane == 0 ? int(2 * mb_h_) : int(mb_h_);
    // The plane's blocks in raster order: pattern bits (8 top-left, 4
    // top-right, 2 bottom-left, 1 bottom-right quarter coded), intra, the
    // transform type and the vector.
    for (int by = 0; by < gh; ++by)
      for (int bx = 0; bx < gw; ++bx) {
        const size_t i = size_t(by) * size_t(gw) + size_t(bx);
        size_t k;
        if (plane == 0) {
          // Luma block (bx, by) is block (bx & 1) | ((by & 1) << 1) of macroblock (bx >> 1, by >>
          // 1); for example, (3, 2) is block 1 of macroblock (1, 1). `block_mv_` shares index i
          // with this grid.
          k = (size_t(by >> 1) * mb_w_ + size_t(bx >> 1)) * 6 + size_t((bx & 1) | ((by & 1) << 1));
          lf_mv_[i] = mv_key(block_mv_[i]);
        } else {
          // Here i is the macroblock index; plane 1 reads block 4 (U) and plane 2 block 5 (V).
          k = i * 6 + size_t(3 + plane);
          lf_mv_[i] = mv_key(chroma_mv_[i]);
        }
        lf_info_[i] = uint8_t((pattern_[k] & 15) | (intra_[k] ? 16 : 0));
        lf_type_[i] = ttype_[k];
      }
    // Horizontal edges, block row by block row: the edge below each block,
    // then the one inside blocks split into top and bottom halves.
    for (int by = 0; by < gh; ++by) {
      const size_t row = size_t(by) * size_t(gw);
      unsigned inner_any = 0;
      for (int bx = 0; bx < gw; ++bx) {
        const size_t i = row + size_t(bx);
        const uint8_t cur = lf_info_[i];
        if (by + 1 < gh) {
          const uint8_t below = lf_info_[i + size_t(gw)];
          // The current block's bottom quarters (bits 2 and 1) are OR-ed with the lower block's
          // top quarters (bits 8 and 4 shifted down by 2); bit 2 covers the left half and bit 1
          // the right. For example, cur 0b0001 with below 0b1000 gives 3, so both halves are
          // filtered.
          const unsigned idx = (((below & 15) >> 2) | cur) & 3;
          lf_bound_[size_t(bx)] = edge_lanes(cur, below, lf_mv_[i], lf_mv_[i + size_t(gw)], idx & 2, idx & 1);
        }
        // Types 3 and 7 (8x4 and 4x4) split the block into top and bottom.
        const uint8_t in = inner_lanes((lf_type_[i] & 3) == 3, cur & 10, cur & 5);
        lf_inner_[size_t(bx)] = in;
        inner_any |= in;
      }
      const ptrdiff_t y0 = ptrdiff_t(8 * by);
      // The bottom block row has no edge below it inside the picture.
      if (by + 1 < gh) loop_filter_row_segments(p + (y0 + 8) * W, W, lf_bound_.data(), gw, pq);
      // A row with no split block skips the inner pass.
      if (inner_any) loop_filter_row_segments(p + (y0 + 4) * W, W, lf_inner_.data(), gw, pq);
    }
    // Vertical edges, block by block: the edge right of each block, then the
    // one inside blocks split into left and right halves.
    for (int by = 0; by < gh; ++by) {
      const size_t row = size_t(by) * size_t(gw);
      for (int bx = 0; bx < gw; ++bx) {
        const size_t i = row + size_t(bx);
        const uint8_t cur = lf_info_[i];
        if (bx + 1 < gw) {
          const uint8_t right = lf_info_[i + 1];
          // The right-hand block's left quarters (8 and 2, shifted down by 1 to 4 and 1) are OR-ed
          // with the current block's right quarters (4 and 1); bit 4 covers the top half and bit 1
          // the bottom.
          const unsigned idx = (((right & 15) >> 1) | cur) & 5;
          lf_bound_[size_t(bx)] = edge_lanes(cur, right, lf_mv_[i], lf_mv_[i + 1], idx & 4, idx & 1);
        }
        // Types 6 and 7 (4x8 and 4x4) split the block into left and right.
        lf_inner_[size_t(bx)] = inner_lanes((lf_type_[i] & 6) == 6, cur & 12, cur & 3);
      }
      // One call filters a block row's right-hand edges and inner edges together.
      loop_filter_strip(p + ptrdiff_t(8 * by) * W, W, lf_bound_.data(), lf_inner_.data(), gw, pq);
    }
  }
}

}  // namespace zantho::wmv::vc1
