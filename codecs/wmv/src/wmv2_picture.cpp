// Picture and macroblock layers of WMV2 (and the shared macroblock layer of WMV1).
#include <algorithm>
#include <cstring>

#include "loop_filter.hpp"
#include "wmv/macroblock_decoder.hpp"
#include "wmv2_dsp.hpp"
#include "wmv2_scan.hpp"

namespace zantho::wmv {
namespace {

// The row is picked by quantizer band (q≤10, 11–20, >20) and the column by the decoded 0/1/2
// value. For example, q=15 with a decoded 0 gives table 1.
constexpr unsigned kCbpMap[3][3] = {{0, 2, 1}, {1, 0, 2}, {2, 1, 0}};

// For (3, 7, 5): min(3,7)=3, then min(max(3,7),5)=5, and the larger of the two is 5.
inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

// Every store a macroblock reads belongs to a macroblock decoded earlier in
// the same picture, which has written it; only the DC/AC stores of
// macroblocks that were not intra must read as reset, which the serial does.
void MacroblockDecoder::reset_picture_stores() {
  // When the counter wraps to 0, every stamp is cleared and the counter restarts at 1. Stamps left
  // from an older picture then cannot match the current serial.
  if (++picture_serial_ == 0) {
    std::fill(intra_serial_.begin(), intra_serial_.end(), 0);
    picture_serial_ = 1;
  }
  esc3_level_length = 0;
  esc3_run_length = 0;
}

// The work picture becomes the reference; the old reference buffer is the
// next picture's work area.
void MacroblockDecoder::finish_picture() {
  // The buffers trade places and nothing is copied. has_ref_ lets the next P picture predict.
  std::swap(cur_, ref_);
  has_ref_ = true;
}

// When the data ends early, the rest of the picture keeps the previous one.
void MacroblockDecoder::fill_rest_from_reference(uint32_t mb_x, uint32_t mb_y) {
  // Only the first row starts at mb_x; every later row is filled from column 0.
  for (uint32_t y = mb_y; y < mb_h_; ++y)
    for (uint32_t x = (y == mb_y ? mb_x : 0); x < mb_w_; ++x) copy_mb(cur_, ref_, int(x), int(y));
}

// A damaged macroblock costs the rest of its picture, not the stream: what
// decoded stays, the damaged macroblock and everything after it keep the
// previous picture, and the picture is shown and predicted from as usual.
void MacroblockDecoder::conceal_from(uint32_t mb_x, uint32_t mb_y, const DecoderError& error) {
  // Fills before building the message, so the picture is complete however the text turns out.
  fill_rest_from_reference(mb_x, mb_y);
  std::string text = error.message;
  // The macroblock and block layers are shared; say which format failed.
  if (wmv1_ && text.rfind("WMV2:", 0) == 0) text.replace(0, 5, "WMV1:");
  concealed_ = text + " at macroblock " + std::to_string(mb_x) + "," + std::to_string(mb_y);
}

Status MacroblockDecoder::parse_skip_map(BitReader& br) {
  // Clearing first means skip_type 0 leaves every macroblock coded.
  std::fill(skip_map_.begin(), skip_map_.end(), 0);
  const uint32_t W = mb_w_, H = mb_h_;
  switch (skip_type) {
    case 0: break;
    case 1:
      // Raw mode has one bit per macroblock, checked against the remaining bits up front.
      if (br.bits_left() < size_t(W) * H) return DecoderError::invalid("WMV2: skip map truncated");
      for (size_t i = 0; i < size_t(W) * H; ++i) skip_map_[i] = uint8_t(br.get1());
      break;
    case 2:
      for (uint32_t y = 0; y < H; ++y) {
        // A set row flag skips the whole row; otherwise one bit follows for each macroblock in the
        // row. The default case below does the same by columns.
        if (br.at_end()) return DecoderError::invalid("WMV2: skip row flag missing");
        if (br.get1()) {
          for (uint32_t x = 0; x < W; ++x) skip_map_[size_t(y) * W + x] = 1;
        } else {
          for (uint32_t x = 0; x < W; ++x) skip_map_[size_t(y) * W + x] = uint8_t(br.get1());
        }
      }
      break;
    default:
      for (uint32_t x = 0; x < W; ++x) {
        if (br.at_end()) return DecoderError::invalid("WMV2: skip col flag missing");
        if (br.get1()) {
          for (uint32_t y = 0; y < H; ++y) skip_map_[size_t(y) * W + x] = 1;
        } else {
          for (uint32_t y = 0; y < H; ++y) skip_map_[size_t(y) * W + x] = uint8_t(br.get1());
        }
      }
      break;
  }
  // Each coded macroblock needs at least one bit, so too many coded macroblocks are refused before
  // decoding starts.
  size_t coded = size_t(std::count(skip_map_.begin(), skip_map_.end(), uint8_t(0)));
  if (coded > br.bits_left()) return DecoderError::invalid("WMV2: coded MB count exceeds remaining bits");
  return Ok{};
}

Status MacroblockDecoder::decode_wmv2_frame(std::span<const uint8_t> data, const Wmv2FrameHeader& h) {
  wmv1_ = false;
  concealed_.clear();
  // Returns before finish_picture, so the buffers are not swapped and the reference stays as it
  // was.
  if (h.all_skipped) return Ok{};
  BitReader br(data, h.header_bits);
  const unsigned q = h.qscale;
  if (!h.inter) {
    no_rounding = true;  // also after an IntraX8 picture
    if (j_type_flag && br.get1()) {
      // IntraX8 pictures are not reconstructed; the P pictures that follow
      // would predict from a picture we do not have.
      has_ref_ = false;
      return DecoderError::not_decoded("WMV2: J-type (IntraX8) picture");
    }
    per_mb_rl = per_mb_rl_flag ? br.get1() : false;
    if (!per_mb_rl) {
      rl_chroma_table_index = br.decode012();
      rl_table_index = br.decode012();
    }
    dc_table_index = br.get1();
    // A valid picture spends at least one bit per eight macroblocks.
    if (br.bits_left() * 8 < size_t(mb_w_) * mb_h_) return DecoderError::invalid("WMV2: I picture too short");
    no_rounding = true;
  } else {
    if (!has_ref_) return DecoderError::not_decoded("WMV2: P picture without a reference");
    if (br.bits_left() < 2) return DecoderError::invalid("WMV2: missing skip_type");
    skip_type = br.get(2);
    CODEC_TRY(parse_skip_map(br));
    // Gives 0 for q≤10, 1 for q 11–20 and 2 above 20.
    unsigned row = (q > 10) + (q > 20);
    cbp_table_index = kCbpMap[row][br.decode012()];
    mspel = mspel_flag ? br.get1() : false;
    if (abt_flag) {
      unsigned a = br.get1();
      // A 0 bit means the transform type is chosen per macroblock; a 1 bit fixes one type for the
      // whole picture.
      per_mb_abt = a == 0;
      if (a) abt_type = br.decode012();
    } else {
      per_mb_abt = false;
      abt_type = 0;
    }
    per_mb_rl = (per_mb_rl_flag && !br.at_end()) ? br.get1() : false;
    if (!per_mb_rl) {
      rl_table_index = br.decode012();
      // P pictures use one run-level table for both luma and chroma.
      rl_chroma_table_index = rl_table_index;
    }
    if (br.bits_left() < 2) return DecoderError::invalid("WMV2: truncated secondary header");
    dc_table_index = br.get1();
    mv_table_index = br.get1();
    no_rounding = !no_rounding;
  }
  // The stores must be reset before the macroblock loop. finish_picture runs only if the loop
  // returns Ok, which includes concealed pictures.
  reset_picture_stores();
  CODEC_TRY(decode_macroblocks(br, h.inter, q));
  finish_picture();
  return Ok{};
}

Status MacroblockDecoder::decode_macroblocks(BitReader& br, bool inter, unsigned q) {
  for (uint32_t y = 0; y < mb_h_; ++y) {
    for (uint32_t x = 0; x < mb_w_; ++x) {
      const size_t idx = size_t(y) * mb_w_ + x;
      // The per-macroblock skip bit replaces the map entry. It is never read here, because
      // decode_wmv2_frame clears wmv1_.
      if (inter && wmv1_ && wmv1_use_skip_mb_code) skip_map_[idx] = uint8_t(br.get1());
      if (inter && skip_map_[idx]) {
        // Skipped macroblock: zero vector.
        if (mspel)
          wmv2_mspel_motion_mb(cur_, ref_, int(x), int(y), 0, 0, 0, no_rounding, int(width_), int(height_));
        else
          copy_mb(cur_, ref_, int(x), int(y));
        // The zero vector is stored so later macroblocks predict from it.
        mvs_[idx] = {0, 0};
        if (loop_filter_flag)
          loop_filter_mb(cur_, int(x), int(y), int(mb_w_), int(mb_h_), skip_map_.data(), q);
        continue;
      }
      // Checked only for coded macroblocks, since skipped ones take no bits.
      if (br.at_end()) {
        fill_rest_from_reference(x, y);
        return Ok{};
      }
      Status st = Ok{};
      if (!inter) {
        unsigned code = 0;
        // If the VLC fails, code stays 0 and no bit is set before prediction.
        if (auto c = codes_.intra_mb.decode(br)) code = unsigned(*c);
        unsigned cbp = 0;
        for (int b = 0; b < 6; ++b) {
          // Bits 5 to 0 belong to blocks 0–5: four luma blocks in raster order, then U, then V.
          // Only luma bits are predicted.
          unsigned val = (code >> (5 - b)) & 1;
          if (b < 4) {
            // The coordinates are on the picture's 8x8 luma grid, two blocks per macroblock in
            // each direction.
            const int bx = int(2 * x) + (b & 1), by = int(2 * y) + (b >> 1);
            const int stride = int(2 * mb_w_);
            auto at = [&](int cx, int cy) -> unsigned {
              if (cx < 0 || cy < 0) return 0;
              return coded_block_[size_t(cy) * size_t(stride) + size_t(cx)];
            };
            unsigned A = at(bx - 1, by), B = at(bx - 1, by - 1), C = at(bx, by - 1);
            // A is the left neighbour, B the top-left and C the top. With A=1 and B=C=0 the
            // prediction is 1, so a read bit of 1 stores 0. The stored value is the actual coded
            // flag.
            unsigned pred = (B == C) ? A : C;
            val ^= pred;
            coded_block_[size_t(by) * size_t(stride) + size_t(bx)] = uint8_t(val);
          }
          cbp |= val << (5 - b);
        }
        st = decode_intra_mb(br, int(x), int(y), cbp, q);
      } else {
        st = decode_inter_mb(br, int(x), int(y), q);
      }
      // Concealment ends the picture but returns Ok, so it is still finished and becomes the
      // reference.
      if (!st) {
        conceal_from(x, y, st.error());
        return Ok{};
      }
      // Every macroblock of an I picture is coded, so its filter passes every edge.
      if (loop_filter_flag)
        loop_filter_mb(cur_, int(x), int(y), int(mb_w_), int(mb_h_), inter ? skip_map_.data() : nullptr, q);
    }
  }
  return Ok{};
}

Status MacroblockDecoder::decode_intra_mb(BitReader& br, int mb_x, int mb_y, unsigned cbp, unsigned q) {
  // Stamps this macroblock as intra in the current picture, so its DC/AC stores count as written.
  intra_serial_[size_t(mb_y) * mb_w_ + size_t(mb_x)] = picture_serial_;
  bool ac_pred = br.get1();
  if (inter_intra_pred) {
    // 0, 10, 110, 111
    h263_aic_dir = 0;
    while (h263_aic_dir < 3 && br.get1()) ++h263_aic_dir;
  }
  // A per-macroblock table is read only when some block is coded.
  if (per_mb_rl && cbp) {
    rl_table_index = br.decode012();
    rl_chroma_table_index = rl_table_index;
  }
  for (int b = 0; b < 6; ++b) {
    int16_t block[64] = {};
    // Each of the six blocks goes to the block decoder with its coded flag, starting from zeroed
    // coefficients. The result replaces the pixels instead of adding to them.
    CODEC_TRY(wmv2_decode_block_intra_ref(br, mb_x, mb_y, b, (cbp >> (5 - b)) & 1, q, ac_pred, block));
    if (b < 4) {
      uint8_t* dst = cur_.y.row(16 * mb_y + 8 * (b >> 1)) + 16 * mb_x + 8 * (b & 1);
      (wmv1_ ? simple_idct_put : wmv2_idct_put)(dst, cur_.y.width, block);
    } else {
      Plane& p = b == 4 ? cur_.u : cur_.v;
      (wmv1_ ? simple_idct_put : wmv2_idct_put)(p.row(8 * mb_y) + 8 * mb_x, p.width, block);
    }
  }
  return Ok{};
}

void MacroblockDecoder::predict_mv(BitReader& br, int mb_x, int mb_y, int& px, int& py) {
  auto mv = [&](int x, int y) -> std::array<int, 2> {
    // Neighbours outside the picture count as zero vectors.
    if (x < 0 || y < 0 || x >= int(mb_w_) || y >= int(mb_h_)) return {0, 0};
    return mvs_[size_t(y) * mb_w_ + size_t(x)];
  };
  // The picture's first row always starts a slice, also when the slice
  // height came out as 0.
  const bool first_slice_line = mb_y == 0 || (slice_height_ != 0 && uint32_t(mb_y) % slice_height_ == 0);
  auto A = mv(mb_x - 1, mb_y), B = mv(mb_x, mb_y - 1), C = mv(mb_x + 1, mb_y - 1);
  int type = 2;
  // The switch bit is present only when left and top differ by at least 8 half samples in some
  // component. For example, A=(10,0) and B=(0,3) differ by 10.
  if (mb_x != 0 && !first_slice_line && !mspel && top_left_mv_flag &&
      std::max(std::abs(A[0] - B[0]), std::abs(A[1] - B[1])) >= 8)
    type = int(br.get1());
  if (type == 0) {
    px = A[0];
    py = A[1];
  } else if (type == 1) {
    px = B[0];
    py = B[1];
  } else if (first_slice_line) {
    px = A[0];
    py = A[1];
  } else {
    px = median3(A[0], B[0], C[0]);
    py = median3(A[1], B[1], C[1]);
  }
}

Status MacroblockDecoder::decode_inter_mb(BitReader& br, int mb_x, int mb_y, unsigned q) {
  const size_t idx = size_t(mb_y) * mb_w_ + size_t(mb_x);
  const VlcTree& tree = codes_.inter_mb[wmv1_ ? 3 : cbp_table_index];
  auto code = tree.decode(br);
  if (!code) return DecoderError::invalid("WMV2: MB header VLC underrun");
  // The low six bits are the cbp. A clear 0x40 bit marks an intra macroblock inside a P picture,
  // and its vector is stored as zero.
  const unsigned cbp = unsigned(*code) & 0x3f;
  if (!(*code & 0x40)) {
    mvs_[idx] = {0, 0};
    return decode_intra_mb(br, mb_x, mb_y, cbp, q);
  }
  // WMV1 has neither the top-left switch nor mspel, so this is its plain
  // median predictor as well.
  int px = 0, py = 0;
  predict_mv(br, mb_x, mb_y, px, py);
  bool per_block_abt = false;
  if (cbp) {
    if (per_mb_rl) {
      rl_table_index = br.decode012();
      rl_chroma_table_index = rl_table_index;
    }
    if (!wmv1_ && abt_flag && per_mb_abt) {
      per_block_abt = br.get1();
      if (!per_block_abt) abt_type = br.decode012();
    }
  }
  int dx, dy;
  auto sym = codes_.mv[mv_table_index & 1].decode(br);
  // Symbol 0 is an escape to two raw 6-bit values. Other symbols pack dx in the high byte and dy
  // in the low byte. Either way both carry a bias of 32.
  if (sym && *sym != 0) {
    dx = *sym >> 8;
    dy = *sym & 255;
  } else {
    dx = int(br.get(6));
    dy = int(br.get(6));
  }
  // Wraps each component into (-64, 64). With px=40 and dx=62, 70 becomes 6; with px=-40 and dx=2,
  // -70 becomes -6; exactly -64 becomes 0.
  int mx = px + dx - 32, my = py + dy - 32;
  if (mx <= -64) mx += 64;
  else if (mx >= 64) mx -= 64;
  if (my <= -64) my += 64;
  else if (my >= 64) my -= 64;
  // hshift is read only with mspel and an odd component. Otherwise it is 0, which selects the
  // first of each pair of sub-positions.
  hshift = (mspel && ((mx | my) & 1)) ? br.get1() : 0;
  // Stored before compensation so later macroblocks' predictors see it.
  mvs_[idx] = {mx, my};
  if (mspel)
    wmv2_mspel_motion_mb(cur_, ref_, mb_x, mb_y, mx, my, hshift, no_rounding, int(width_), int(height_));
  else
    motion_compensate_mb(cur_, ref_, mb_x, mb_y, mx, my, no_rounding);

  for (int b = 0; b < 6; ++b) {
    if (!((cbp >> (5 - b)) & 1)) continue;
    uint8_t* dst;
    int stride;
    if (b < 4) {
      dst = cur_.y.row(16 * mb_y + 8 * (b >> 1)) + 16 * mb_x + 8 * (b & 1);
      stride = cur_.y.width;
    } else {
      Plane& p = b == 4 ? cur_.u : cur_.v;
      dst = p.row(8 * mb_y) + 8 * mb_x;
      stride = p.width;
    }
    // With per-block choice, a type is read for each coded block.
    if (per_block_abt) abt_type = br.decode012();
    if (abt_type == 0) {
      int16_t block[64] = {};
      CODEC_TRY(wmv2_decode_block_inter_ref(br, q, scan::kInter, block));
      (wmv1_ ? simple_idct_add : wmv2_idct_add)(dst, stride, block);
    } else {
      // Decoded 0, 1 and 2 give 2 (second half only), 3 (both) and 1 (first half only).
      static constexpr unsigned kSubCbp[3] = {2, 3, 1};
      unsigned sub = kSubCbp[br.decode012()];
      // Type 1 puts the two halves on top of each other (dst, dst + 4*stride); type 2 puts them
      // side by side (dst, dst + 4).
      const uint8_t* sc = abt_type == 1 ? scan::kHalf84 : scan::kHalf48;
      // A half that is not coded stays all zero.
      int16_t first[64] = {}, second[64] = {};
      if (sub & 1) CODEC_TRY(wmv2_decode_block_inter_ref(br, q, sc, first));
      if (sub & 2) CODEC_TRY(wmv2_decode_block_inter_ref(br, q, sc, second));
      if (abt_type == 1) {
        simple_idct84_add(dst, stride, first);
        simple_idct84_add(dst + 4 * stride, stride, second);
      } else {
        simple_idct48_add(dst, stride, first);
        simple_idct48_add(dst + 4, stride, second);
      }
    }
  }
  return Ok{};
}

}  // namespace zantho::wmv
