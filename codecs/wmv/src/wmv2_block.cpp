// Block layer of WMV1/WMV2: DC prediction, AC prediction and run-level
// coefficients with their three escape modes.
#include <cstdlib>

#include "wmv/macroblock_decoder.hpp"
#include "wmv2_scan.hpp"

namespace zantho::wmv {
namespace {

// Keeps only the low 16 bits through unsigned casts, so an out-of-range level or sum wraps modulo
// 65536 instead of going through a signed narrowing; for example 40000 becomes -25536.
inline int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

}  // namespace

// Stored DC values are level*scale, and a neighbour that is off the picture or not intra in this
// picture counts as 1024. Each neighbour is divided back by scale with rounding. a is left, b
// top-left and c top. When the left-to-corner change is smaller than the corner-to-top change, the
// top value is used and the flag is true; otherwise the left value is used. For example a=10,
// b=10, c=30 gives |0| < |20|, so the result is 30 from the top.
std::pair<int, bool> MacroblockDecoder::predict_dc(int mb_x, int mb_y, int n, int scale) const {
  auto value = [&](int mx, int my, int block) -> int {
    if (mx < 0 || my < 0 || mx >= int(mb_w_) || my >= int(mb_h_)) return 1024;
    const size_t mb = size_t(my) * mb_w_ + size_t(mx);
    if (!intra_in_picture(mb)) return 1024;
    return dc_store_[6 * mb + size_t(block)];
  };
  auto luma = [&](int x, int y) -> int {
    if (x < 0 || y < 0) return 1024;
    // Luma positions are on a grid of 8x8 blocks twice as fine as the macroblock grid; (x/2, y/2)
    // is the macroblock and 2*(y&1)+(x&1) is its block index.
    return value(x / 2, y / 2, 2 * (y & 1) + (x & 1));
  };
  int a, b, c;
  if (n < 4) {
    int x = 2 * mb_x + (n & 1), y = 2 * mb_y + (n >> 1);
    a = luma(x - 1, y);
    b = luma(x - 1, y - 1);
    c = luma(x, y - 1);
  } else {
    a = value(mb_x - 1, mb_y, n);
    b = value(mb_x - 1, mb_y - 1, n);
    c = value(mb_x, mb_y - 1, n);
  }
  a = (a + scale / 2) / scale;
  b = (b + scale / 2) / scale;
  c = (c + scale / 2) / scale;
  if (std::abs(a - b) < std::abs(b - c)) return {c, true};
  return {a, false};
}

std::pair<int, bool> MacroblockDecoder::predict_dc_directional(int mb_x, int mb_y, int n, int scale) const {
  // Blocks 1-3 predict inside the macroblock; blocks 0, 4 and 5 take the
  // coded direction and the mean of the reconstructed neighbour block.
  if (n >= 1 && n <= 3) {
    auto [p, top] = predict_dc(mb_x, mb_y, n, scale);
    // Reads this macroblock's own stored DC, so block 0 must already be decoded here; the intra
    // block decoder stores each DC before the next block is read.
    auto value = [&](int block) { return (dc_store_[6 * (size_t(mb_y) * mb_w_ + size_t(mb_x)) + size_t(block)] + scale / 2) / scale; };
    if (n == 1) return {value(0), false};
    if (n == 2) return {value(0), true};
    (void)top;
    return {p, top};
  }
  const Plane& plane = n < 4 ? cur_.y : (n == 4 ? cur_.u : cur_.v);
  const int bx = n < 4 ? 16 * mb_x : 8 * mb_x, by = n < 4 ? 16 * mb_y : 8 * mb_y;
  const int dc_scale = scale * 8;
  // The 64-sample sum divided by 8*scale gives 8*mean/scale, the same units as a predicted level;
  // a flat 128 area with scale 8 gives (8192+32)/64 = 128.
  auto mean = [&](int x0, int y0) {
    int sum = 0;
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) sum += plane.row(y0 + j)[x0 + i];
    return (sum + (dc_scale >> 1)) / dc_scale;
  };
  const int flat = (1024 + (scale >> 1)) / scale;
  const int a = mb_x == 0 ? flat : mean(bx - 8, by);
  const int c = mb_y == 0 ? flat : mean(bx, by - 8);
  // Direction 0 predicts every block from the left and any value above 2 predicts every block from
  // the top. Direction 1 uses the top for block 0 and the left for chroma, and direction 2 is the
  // reverse.
  switch (h263_aic_dir) {
    case 0: return {a, false};
    case 1: return n == 0 ? std::pair<int, bool>{c, true} : std::pair<int, bool>{a, false};
    case 2: return n == 0 ? std::pair<int, bool>{a, false} : std::pair<int, bool>{c, true};
    default: return {c, true};
  }
}

namespace {

// Shared run-level loop. Levels come back undequantised for intra blocks
// (qmul 1, qadd 0) and dequantised for inter blocks.
Status run_level(BitReader& br, const Wmv2Rl& rl, const uint8_t* scan, int i, int qmul, int qadd, unsigned qscale,
                 unsigned& esc3_level_length, unsigned& esc3_run_length, bool intra, int16_t block[64]) {
  // i is the scan position last written. It starts at 0 for intra blocks, whose DC is already
  // placed, and at -1 for inter blocks. A last code adds 192 so that i passes 62, and pos = i -
  // 192 recovers the real position. A position outside 0-63 in that case, including a non-last
  // code running past 62, is written to scan[63] and ends the block.
  for (;;) {
    if (br.bits_left() >= 32) {
      // Short code and its sign bit from one look at the next 32 bits.
      const uint32_t w = br.peek(32);
      // The table is indexed by the top kFastBits bits. A length of 0 means no short entry, and
      // the code then goes through the tree. The sign is the bit just after the code, which is why
      // length+1 bits are skipped.
      const Wmv2Rl::Fast& f = rl.fast[w >> (32 - Wmv2Rl::kFastBits)];
      if (f.length) {
        br.skip(f.length + 1u);
        int64_t lvl = int64_t(f.level) * qmul + qadd;
        if ((w >> (31 - f.length)) & 1) lvl = -lvl;
        i += f.run + 1 + (f.last ? 192 : 0);
        if (i > 62) {
          int pos = i - 192;
          block[scan[(pos >= 0 && pos < 64) ? pos : 63]] = wrap16(lvl);
          return Ok{};
        }
        block[scan[i]] = wrap16(lvl);
        continue;
      }
    }
    auto sym = rl.tree.decode(br);
    if (!sym) return DecoderError::invalid(intra ? "WMV2: tcoeff VLC underrun" : "WMV2: inter tcoeff VLC underrun");
    int64_t level;
    size_t s = size_t(*sym);
    auto take = [&](size_t sym2, int& run, int& lvl, int& last) {
      // A symbol beyond the table gives run 65 and level 0, which carries the index past 62 and
      // ends the block.
      if (sym2 >= rl.n) {
        run = 65;
        lvl = 0;
        last = 0;
      } else {
        run = rl.run[sym2];
        lvl = rl.level[sym2];
        last = sym2 >= rl.last ? 1 : 0;
      }
    };
    // A table symbol with a nonzero level is an ordinary code; anything else is an escape, and the
    // next one or two bits choose the mode.
    if (s < rl.n && rl.level[s] != 0) {
      int run = rl.run[s], last = s >= rl.last;
      level = int64_t(rl.level[s]) * qmul + qadd;
      i += run + 1 + (last ? 192 : 0);
      if (br.get1()) level = -level;
    } else if (br.peek(1)) {
      // Escape mode 1: the level is offset by the largest level of its run.
      br.skip(1);
      auto sym2 = rl.tree.decode(br);
      if (!sym2) return DecoderError::invalid(intra ? "WMV2: escape1 VLC underrun" : "WMV2: inter escape1 VLC underrun");
      int run, lvl, last;
      take(size_t(*sym2), run, lvl, last);
      level = int64_t(lvl + rl.max_level[last][run & 63]) * qmul + qadd;
      i += run + 1 + (last ? 192 : 0);
      if (br.get1()) level = -level;
    } else if (br.peek(2) == 1) {
      // Escape mode 2: the run is offset by the longest run of its level.
      br.skip(2);
      auto sym2 = rl.tree.decode(br);
      if (!sym2) return DecoderError::invalid(intra ? "WMV2: escape2 VLC underrun" : "WMV2: inter escape2 VLC underrun");
      int run, lvl, last;
      take(size_t(*sym2), run, lvl, last);
      level = int64_t(lvl) * qmul + qadd;
      // The level is capped at 64 for the lookup, and the run gains the longest run for that level
      // plus one.
      i += run + 1 + rl.max_run[last][lvl > 64 ? 64 : lvl] + 1 + (last ? 192 : 0);
      if (br.get1()) level = -level;
    } else {
      // Escape mode 3: explicit last, run and level.
      br.skip(2);
      int last = int(br.get1());
      // The level and run lengths are read only while esc3_level_length is zero. Later escape-3
      // codes in any block reuse them for as long as it stays nonzero.
      if (esc3_level_length == 0) {
        unsigned ll;
        // Below qscale 8 the length is 3 bits, where 0 means 8 or 9 from one more bit. Otherwise
        // it counts zero bits up from 2, capped at 8, and consumes the ending one bit only below
        // 8; the bits 001 give 4.
        if (qscale < 8) {
          ll = br.get(3);
          if (ll == 0) ll = 8 + br.get1();
        } else {
          ll = 2;
          while (ll < 8 && br.peek(1) == 0) {
            ++ll;
            br.skip(1);
          }
          if (ll < 8) br.skip(1);
        }
        esc3_level_length = ll;
        esc3_run_length = br.get(2) + 3;
      }
      int run = int(br.get(esc3_run_length));
      bool sign = br.get1();
      int64_t lvl = br.get(esc3_level_length);
      if (sign) lvl = -lvl;
      // Intra levels stay raw for the caller to dequantise. Inter levels move away from zero by
      // qadd in the direction of their sign.
      if (intra) level = lvl;
      else level = lvl > 0 ? lvl * qmul + qadd : lvl * qmul - qadd;
      i += run + 1 + (last ? 192 : 0);
    }
    if (i > 62) {
      int pos = i - 192;
      block[scan[(pos >= 0 && pos < 64) ? pos : 63]] = wrap16(level);
      return Ok{};
    }
    // Guards the write below: an index below zero cannot address the scan table.
    if (i < 0) return DecoderError::invalid("WMV2: negative coeff index (bitstream damaged)");
    block[scan[i]] = wrap16(level);
  }
}

}  // namespace

// A DC symbol of 119 escapes to an 8-bit magnitude. A zero difference has no sign bit, and a
// failed DC decode leaves the difference at 0. The predicted level plus the difference is stored
// times scale for later neighbours. With AC prediction, top prediction uses the horizontal scan
// and left prediction the vertical one. Coefficients are read from position 1 with qmul 1, so they
// stay quantised until the end.
Status MacroblockDecoder::wmv2_decode_block_intra_ref(BitReader& br, int mb_x, int mb_y, int n, bool coded, unsigned qscale,
                                             bool ac_pred, int16_t block[64]) {
  const bool chroma = n >= 4;
  const int scale = chroma ? scan::chroma_dc_scale(qscale) : scan::luma_dc_scale(qscale);
  int diff = 0;
  if (auto m = codes_.dc[dc_table_index & 1][chroma ? 1 : 0].decode(br)) {
    diff = *m;
    if (diff == 119) {
      diff = int(br.get(8));
      if (br.get1()) diff = -diff;
    } else if (diff != 0) {
      if (br.get1()) diff = -diff;
    }
  }
  auto [pred, from_top] = (wmv1_ && inter_intra_pred) ? predict_dc_directional(mb_x, mb_y, n, scale)
                                                      : predict_dc(mb_x, mb_y, n, scale);
  int level = diff + pred;
  const size_t mb = size_t(mb_y) * mb_w_ + size_t(mb_x);
  dc_store_[6 * mb + size_t(n)] = level * scale;
  block[0] = wrap16(level);
  const uint8_t* sc = ac_pred ? (from_top ? scan::kIntraH : scan::kIntraV) : scan::kIntra;
  if (coded) {
    const Wmv2Rl& rl = chroma ? codes_.rl[3 + rl_chroma_table_index] : codes_.rl[rl_table_index];
    CODEC_TRY(run_level(br, rl, sc, 0, 1, 0, qscale, esc3_level_length, esc3_run_length, true, block));
  }
  // Each block keeps its quantised first column in entries 1-7 and its first row in entries 9-15.
  // These are saved after prediction so that later blocks predict from the reconstructed levels.
  auto& mine = ac_store_[6 * mb + size_t(n)];
  if (ac_pred) {
    const std::array<int16_t, 16>* src = nullptr;
    if (from_top) {
      // Blocks 2 and 3 take the row of the block above in the same macroblock. Blocks 0 and 1 take
      // blocks 2 and 3 of the macroblock above, and chroma takes the same chroma block above. The
      // source is used only if that macroblock is intra in this picture.
      if (n == 2 || n == 3) src = &ac_store_[6 * mb + size_t(n - 2)];
      else if (mb_y > 0 && intra_in_picture(mb - mb_w_)) src = &ac_store_[6 * (mb - mb_w_) + size_t(n < 4 ? n + 2 : n)];
      if (src)
        for (int k = 1; k < 8; ++k) block[k] = wrap16(block[k] + (*src)[size_t(8 + k)]);
    } else {
      if (n == 1 || n == 3) src = &ac_store_[6 * mb + size_t(n - 1)];
      else if (mb_x > 0 && intra_in_picture(mb - 1)) src = &ac_store_[6 * (mb - 1) + size_t(n < 4 ? n + 1 : n)];
      if (src)
        for (int k = 1; k < 8; ++k) block[8 * k] = wrap16(block[8 * k] + (*src)[size_t(k)]);
    }
  }
  for (int k = 1; k < 8; ++k) {
    mine[size_t(k)] = block[8 * k];
    mine[size_t(8 + k)] = block[k];
  }
  // Dequantise.
  const int qmul = int(qscale) * 2, qadd = (int(qscale) - 1) | 1;
  block[0] = wrap16(int64_t(block[0]) * scale);
  if (!coded && !ac_pred) return Ok{};  // only the DC term
  for (int k = 1; k < 64; ++k) {
    int c = block[k];
    if (c) block[k] = wrap16(c < 0 ? int64_t(c) * qmul - qadd : int64_t(c) * qmul + qadd);
  }
  return Ok{};
}

// Inter blocks use the tables from offset 3, start at index -1 so that the first run lands on
// position 0, and get levels already dequantised from run_level.
Status MacroblockDecoder::wmv2_decode_block_inter_ref(BitReader& br, unsigned qscale, const uint8_t* scan, int16_t block[64]) {
  const int qmul = int(qscale) * 2, qadd = (int(qscale) - 1) | 1;
  return run_level(br, codes_.rl[3 + rl_table_index], scan, -1, qmul, qadd, qscale, esc3_level_length,
                   esc3_run_length, false, block);
}

}  // namespace zantho::wmv
