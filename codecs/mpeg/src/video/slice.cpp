// Slice level of the video decoder: macroblocks, motion vectors, coefficient
// blocks and their reconstruction into the current picture.
#include <algorithm>
#include <cstring>

#include "mpeg/video/decoder.hpp"
#include "video/bit_stream.hpp"
#include "video/vlc.hpp"
#include "video/idct.hpp"

namespace zantho::mpeg2 {

namespace {

// (p + delta) wrapped into the signed range of 5 + (f - 1) bits.
int wrap_vector(int v, int f_code) {
  // Sign-extends the low 4 + f_code bits. With f_code 1 the range is -16..15, so 17 wraps to 17 -
  // 32 = -15.
  int bits = 4 + f_code;
  uint32_t shift = uint32_t(32 - bits);
  return int32_t(uint32_t(v) << shift) >> shift;
}

// Keeps dequantised coefficients in the 12-bit signed range.
int clamp_coef(int v) { return std::clamp(v, -2048, 2047); }

// The next DCT coefficient from one look at the stream (codes are at most
// 16 bits, 17 with the sign): true with run, level and sign for a pair or an
// escape, false at the end of the block; -1 in `run` for no code.
template <bool kMpeg2>
inline bool next_coef(BitStream& gb, const CoefEntry* t, int& run, int& level, bool& neg) {
  // One 32-bit peek serves every table level and the sign bit, so at most 32 bits are looked at
  // before skipping.
  const uint32_t w = gb.show_bits(32);
  int used = 0, n = kCoefBits;
  // An entry with a negative len points to a subtable at `sub`, indexed by the next -len bits
  // after those already used.
  CoefEntry e = t[w >> (32 - kCoefBits)];
  while (e.len < 0) {
    used += n;
    n = -e.len;
    e = t[size_t(e.sub) + ((w << used) >> (32 - n))];
  }
  used += e.len;
  if (e.run < CoefEntry::kEscape) [[likely]] {
    // A zero-length entry means no valid code. No bits are consumed, and the callers treat the -1
    // run as an error.
    if (e.len == 0) {
      run = -1;
      return true;
    }
    run = e.run;
    level = e.level;
    // The sign is the bit right after the code, inside the same peeked word.
    neg = (w >> (32 - used)) & 1;
    gb.skip_bits(used);
    return true;
  }
  gb.skip_bits(used);
  // Entries at or above kEscape are the escape or the end of block. Both codes are consumed before
  // the two cases part.
  if (e.run == CoefEntry::kEndOfBlock) return false;
  run = int(gb.get_bits(6));
  int l;
  if constexpr (kMpeg2) {
    // MPEG-2 escape: a 6-bit run, then a 12-bit signed level.
    l = gb.get_sbits(12);
  } else {
    // MPEG-1 escape: 8 signed bits. The value -128 means 8 more bits give v - 256, so 1 becomes
    // -255. The value 0 means 8 more bits give a positive level, so 200 stays 200.
    l = gb.get_sbits(8);
    if (l == -128)
      l = int(gb.get_bits(8)) - 256;
    else if (l == 0)
      l = int(gb.get_bits(8));
  }
  // An escaped level is split into magnitude and sign, as the table path returns it.
  neg = l < 0;
  level = neg ? -l : l;
  return true;
}

// The AC coefficients of an intra block after its DC (MPEG-2: with the
// mismatch control over the sum `sum` started with the DC).
template <bool kMpeg2>
Status intra_ac(BitStream& gb, const CoefEntry* t, const uint8_t* scan, const uint16_t* m, int q,
                int16_t* block, int sum) {
  // i starts at the DC position, so a first run of 0 puts the coefficient at scan index 1.
  int i = 0;
  for (;;) {
    int run, level;
    bool neg;
    if (!next_coef<kMpeg2>(gb, t, run, level, neg)) break;
    if (run < 0) return DecodeError::invalid("ac");
    i += run + 1;
    // A run that carries past scan index 63 would write outside the block.
    if (i > 63) return DecodeError::invalid("ac");
    const int pos = scan[i];
    int v;
    if constexpr (kMpeg2) {
      // Intra dequantisation: level 3, q 8 and weight 16 give 384 >> 4 = 24.
      v = (level * q * m[pos]) >> 4;
      v = clamp_coef(neg ? -v : v);
      sum += v;
    } else {
      // MPEG-1 forces the magnitude odd before the sign: 24 becomes 23, and 25 stays 25.
      v = (((level * q * m[pos]) >> 4) - 1) | 1;
      v = clamp_coef(neg ? -v : v);
    }
    block[pos] = int16_t(v);
  }
  // If the sum of all coefficients is even, the lowest bit of the last coefficient is flipped so
  // the sum turns odd.
  if (kMpeg2 && !(sum & 1)) block[63] = int16_t(block[63] ^ 1);
  return Ok{};
}

template <bool kMpeg2>
Status inter_coefs(BitStream& gb, const CoefEntry* t, const uint8_t* scan, const uint16_t* m, int q,
                   int16_t* block) {
  // Starting at -1 puts the first coefficient at scan index run.
  int i = -1;
  int sum = 0;
  auto store = [&](int pos, int level, bool neg) {
    // Inter dequantisation: level 1, q 8 and weight 16 give 3 × 128 >> 5 = 12.
    int v = ((2 * level + 1) * q * m[pos]) >> 5;
    if constexpr (!kMpeg2) v = (v - 1) | 1;
    v = clamp_coef(neg ? -v : v);
    block[pos] = int16_t(v);
    sum += v;
  };
  // The first coefficient may be coded as '1s': level 1 at run 0.
  if (gb.show_bits(1)) {
    // Consumes the leading 1 and the sign bit that follows it. The sign is the low bit of the two.
    const bool neg = gb.get_bits(2) & 1;
    i = 0;
    store(scan[0], 1, neg);
  }
  for (;;) {
    int run, level;
    bool neg;
    if (!next_coef<kMpeg2>(gb, t, run, level, neg)) {
      // A coded block must carry at least one coefficient. An end of block with nothing before it
      // is invalid.
      if (i < 0) return DecodeError::invalid("ac");
      break;
    }
    if (run < 0) return DecodeError::invalid("ac");
    i += run + 1;
    if (i > 63) return DecodeError::invalid("ac");
    store(scan[i], level, neg);
  }
  if (kMpeg2 && !(sum & 1)) block[63] = int16_t(block[63] ^ 1);
  return Ok{};
}

// Runs a block reader on a copy of the bit reader, which the compiler can
// keep in registers, and hands the position back.
template <class F>
Status with_local_bits(BitStream& gb, F&& f) {
  // The copy's position is written back even when the reader fails.
  BitStream local = gb;
  Status st = f(local);
  gb = local;
  return st;
}

}  // namespace

// A motion vector component against its predictor; -1 code is an error.
static Status mpeg_decode_motion(BitStream& gb, const Vlc& table, int f_code, int pred, int& out) {
  int code = read_vlc(gb, table);
  if (code < 0) return DecodeError::invalid("mv");
  // A zero code leaves the predictor unchanged and is followed by no sign bit.
  if (code == 0) {
    out = pred;
    return Ok{};
  }
  bool sign = gb.get_bit();
  int shift = f_code - 1;
  int delta = code;
  // With f_code 3 (shift 2), code 2 and residual bits 01, delta is ((1 << 2) | 1) + 1 = 6.
  if (shift > 0) delta = (((code - 1) << shift) | int(gb.get_bits(shift))) + 1;
  if (sign) delta = -delta;
  out = wrap_vector(pred + delta, f_code);
  return Ok{};
}

// The code '0' gives 0, '10' gives +1 and '11' gives -1.
static int read_dmvector(BitStream& gb) {
  if (!gb.get_bit()) return 0;
  return gb.get_bit() ? -1 : 1;
}

void Decoder::set_qscale(uint32_t code) {
  // The non-linear table is indexed by the 5-bit code, and the linear scale is twice the code.
  // Code 0 gives 0 in the linear case, which every caller rejects.
  qscale_ = q_scale_type_ ? kNonLinearQuant[code & 31] : int(code) * 2;
}

void Decoder::reset_dc() {
  // With intra_dc_precision 2 all three predictors become 512.
  int v = 128 << intra_dc_precision_;
  dc_pred_[0] = dc_pred_[1] = dc_pred_[2] = v;
}

// Decodes one slice, macroblock by macroblock, into the current picture. The code's row comes from
// the start code value. Macroblock address increments place the first macroblock and count the
// skipped ones between coded macroblocks.
Status Decoder::decode_slice(int code, std::span<const uint8_t> payload) {
  if (!cur_) return DecodeError::internal("no current frame");
  if (!vlc_.valid) return DecodeError::internal("code tables");
  // Extensions between the slices of a picture must not change its geometry.
  const Frame& frame = *cur_->pic.frame;
  // Every slice is checked against the frame already allocated, so later writes stay inside its
  // planes.
  if (picture_structure_ != cur_->structure || frame.width != uint32_t(mb_width_ * 16) ||
      frame.height != uint32_t(mb_height_ * 16) || frame.chroma_index != chroma_index_)
    return DecodeError::invalid("picture header changed inside picture");
  BitStream gb(payload);
  int row = code - 1;
  // Streams over 2800 lines tall carry 3 more bits, each step adding 128 rows.
  if (vertical_size_ > 2800) row += int(gb.get_bits(3)) << 7;
  if (row >= mb_rows_) return DecodeError::invalid("slice mb_y overflow");
  uint32_t q = gb.get_bits(5);
  set_qscale(q);
  if (qscale_ == 0) return DecodeError::invalid("qscale==0");
  if (!gb.skip_extra_information()) return DecodeError::invalid("slice extra bits");

  int mb_x = 0;
  // Escapes add 33 and stuffing codes are ignored. A zero end code cannot start a slice.
  for (;;) {
    int sym = read_vlc(gb, vlc_.mb_addr_incr);
    if (sym < 0 || sym == kMbIncrEndZero8) return DecodeError::invalid("first mb_incr");
    if (sym == kMbIncrEscape) {
      mb_x += 33;
      continue;
    }
    if (sym == kMbIncrStuffing) continue;
    mb_x += sym;
    break;
  }
  if (mb_x >= mb_width_) return DecodeError::invalid("initial mb_x overflow");
  mb_x_ = mb_x;
  mb_y_ = row;
  reset_dc();
  std::memset(last_mv_, 0, sizeof(last_mv_));
  prev_intra_ = false;
  // MPEG-2 chroma_format 1, 2 and 3 give 6, 8 and 12 blocks. MPEG-1 always has 6.
  block_count_ = is_mpeg2_ ? 4 + (2 << (chroma_format_ - 1)) : 6;

  for (;;) {
    if (gb.overrun()) return DecodeError::invalid("slice overread");
    if (Status st = decode_macroblock(gb); !st) return st;
    // Advance to the next macroblock.
    if (++mb_x_ >= mb_width_) {
      mb_x_ = 0;
      ++mb_y_;
      if (mb_y_ >= mb_rows_) return Ok{};
    }
    // The end of the slice: only zero bits up to the next start code.
    if (gb.show_bits(23) == 0) return Ok{};
    int skip = 0;
    for (;;) {
      int sym = read_vlc(gb, vlc_.mb_addr_incr);
      if (sym < 0) return DecodeError::invalid("mb_incr");
      if (sym == kMbIncrEscape) {
        skip += 33;
        continue;
      }
      if (sym == kMbIncrStuffing) continue;
      if (sym == kMbIncrEndZero8) return DecodeError::invalid("slice mismatch");
      skip += sym;
      break;
    }
    // Each skipped macroblock is predicted at the position it covers. Skipping past the picture's
    // last macroblock is invalid.
    for (int i = 0; i < skip; ++i) {
      if (Status st = decode_skipped(); !st) return st;
      if (++mb_x_ >= mb_width_) {
        mb_x_ = 0;
        ++mb_y_;
        if (mb_y_ >= mb_rows_) return DecodeError::invalid("skip past picture end");
      }
    }
  }
}

Status Decoder::decode_skipped() {
  if (picture_coding_type_ == 1) return DecodeError::invalid("skipped MB in I-picture");
  reset_dc();
  const bool field_pic = picture_structure_ != 3;
  const int parity = picture_structure_ - 1;
  // A skipped P macroblock uses a zero forward vector from the same-parity field, and it clears
  // the vector predictors.
  if (picture_coding_type_ == 2) {
    dir_[0] = true;
    dir_[1] = false;
    motion_type_ = field_pic ? kMotionField : kMotionFrame;
    mv_[0][0][0] = mv_[0][0][1] = 0;
    field_select_[0][0] = parity;
    std::memset(last_mv_, 0, sizeof(last_mv_));
  } else {
    // A skipped B macroblock repeats the previous macroblock's directions and vectors, which an
    // intra macroblock does not have.
    if (prev_intra_) return DecodeError::invalid("skip with prev intra");
    dir_[0] = prev_dir_[0];
    dir_[1] = prev_dir_[1];
    motion_type_ = field_pic ? kMotionField : kMotionFrame;
    for (int d = 0; d < 2; ++d) {
      // The predictors hold full-sample units when full_pel is set, so they are doubled into half
      // samples.
      mv_[d][0][0] = last_mv_[0][d][0] << (full_pel_[d] ? 1 : 0);
      mv_[d][0][1] = last_mv_[0][d][1] << (full_pel_[d] ? 1 : 0);
      field_select_[d][0] = parity;
    }
  }
  prev_intra_ = false;
  reconstruct(false, 0);
  return Ok{};
}

// Reads direction d's vectors for motion_type_. It updates both predictor rows in last_mv_ and
// fills mv_[d][r] for predict().
Status Decoder::read_motion(BitStream& gb, int d) {
  const int fx = f_code_[d][0], fy = f_code_[d][1];
  const bool frame_pic = picture_structure_ == 3;
  int mx, my;
  switch (motion_type_) {
    case kMotionFrame:
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, fx, last_mv_[0][d][0], mx); !st) return st;
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, fy, last_mv_[0][d][1], my); !st) return st;
      last_mv_[0][d][0] = last_mv_[1][d][0] = mx;
      last_mv_[0][d][1] = last_mv_[1][d][1] = my;
      if (full_pel_[d]) {
        mx *= 2;
        my *= 2;
      }
      mv_[d][0][0] = mx;
      mv_[d][0][1] = my;
      break;
    case kMotionField:
      if (frame_pic) {
        for (int r = 0; r < 2; ++r) {
          field_select_[d][r] = int(gb.get_bits(1));
          if (Status st = mpeg_decode_motion(gb, vlc_.motion, fx, last_mv_[r][d][0], mx); !st) return st;
          // In a frame picture the vertical predictor is stored in frame units and used halved.
          // For example, a stored 6 predicts 3, and a decoded 4 is stored back as 8.
          if (Status st = mpeg_decode_motion(gb, vlc_.motion, fy, last_mv_[r][d][1] >> 1, my); !st) return st;
          last_mv_[r][d][0] = mx;
          last_mv_[r][d][1] = my * 2;
          mv_[d][r][0] = mx;
          mv_[d][r][1] = my;
        }
      } else {
        field_select_[d][0] = int(gb.get_bits(1));
        if (Status st = mpeg_decode_motion(gb, vlc_.motion, fx, last_mv_[0][d][0], mx); !st) return st;
        if (Status st = mpeg_decode_motion(gb, vlc_.motion, fy, last_mv_[0][d][1], my); !st) return st;
        last_mv_[0][d][0] = last_mv_[1][d][0] = mx;
        last_mv_[0][d][1] = last_mv_[1][d][1] = my;
        mv_[d][0][0] = mx;
        mv_[d][0][1] = my;
      }
      break;
    case kMotion16x8:
      for (int r = 0; r < 2; ++r) {
        field_select_[d][r] = int(gb.get_bits(1));
        if (Status st = mpeg_decode_motion(gb, vlc_.motion, fx, last_mv_[r][d][0], mx); !st) return st;
        if (Status st = mpeg_decode_motion(gb, vlc_.motion, fy, last_mv_[r][d][1], my); !st) return st;
        last_mv_[r][d][0] = mx;
        last_mv_[r][d][1] = my;
        mv_[d][r][0] = mx;
        mv_[d][r][1] = my;
      }
      break;
    case kMotionDualPrime: {
      // Dual prime is only allowed in interlaced sequences.
      if (progressive_sequence_) return DecodeError::invalid("MT_DMV in progressive");
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, fx, last_mv_[0][d][0], mx); !st) return st;
      int dmx = read_dmvector(gb);
      int pred_y = frame_pic ? last_mv_[0][d][1] >> 1 : last_mv_[0][d][1];
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, fy, pred_y, my); !st) return st;
      int dmy = read_dmvector(gb);
      last_mv_[0][d][0] = last_mv_[1][d][0] = mx;
      last_mv_[0][d][1] = last_mv_[1][d][1] = frame_pic ? my * 2 : my;
      mv_[d][0][0] = mv_[d][1][0] = mx;
      mv_[d][0][1] = mv_[d][1][1] = my;
      if (frame_pic) {
        // With top_field_first the first derived vector uses m = 1, otherwise m = 3, and the
        // second uses 4 - m. For mx = 5, m = 1 gives 3 and m = 3 gives 8, before dmx is added.
        int m = top_field_first_ ? 1 : 3;
        // Top field from the bottom reference field, then bottom from top.
        mv_[d][2][0] = ((mx * m + (mx > 0)) >> 1) + dmx;
        mv_[d][2][1] = ((my * m + (my > 0)) >> 1) + dmy - 1;
        m = 4 - m;
        mv_[d][3][0] = ((mx * m + (mx > 0)) >> 1) + dmx;
        mv_[d][3][1] = ((my * m + (my > 0)) >> 1) + dmy + 1;
      } else {
        mv_[d][2][0] = ((mx + (mx > 0)) >> 1) + dmx;
        // In a field picture the opposite-parity vector is shifted one field line up for the first
        // field (structure 1) and down otherwise.
        mv_[d][2][1] = ((my + (my > 0)) >> 1) + dmy + (picture_structure_ == 1 ? -1 : 1);
      }
      break;
    }
  }
  return Ok{};
}

Status Decoder::decode_macroblock(BitStream& gb) {
  const bool frame_pic = picture_structure_ == 3;
  int flags;
  switch (picture_coding_type_) {
    case 1:
      if (gb.get_bit())
        flags = kMbIntra;
      else if (gb.get_bit())
        flags = kMbIntra | kMbQuant;
      else
        return DecodeError::invalid("I mb_type");
      break;
    case 2: {
      int s = read_vlc(gb, vlc_.mb_type_p);
      if (s < 0) return DecodeError::invalid("P mb_type");
      flags = vlc_.mb_type_p_flags[s];
      break;
    }
    case 3: {
      int s = read_vlc(gb, vlc_.mb_type_b);
      if (s < 0) return DecodeError::invalid("B mb_type");
      flags = vlc_.mb_type_b_flags[s];
      break;
    }
    default:
      return DecodeError::invalid("pict_type");
  }

  if (flags & kMbIntra) {
    dct_type_ = 0;
    // The DCT type is only present for MPEG-2 frame pictures that allow field DCT.
    if (is_mpeg2_ && frame_pic && !frame_pred_frame_dct_) dct_type_ = int(gb.get_bits(1));
    if (flags & kMbQuant) {
      set_qscale(gb.get_bits(5));
      if (qscale_ == 0) return DecodeError::invalid("qscale==0");
    }
    // Concealment vectors use the forward f_codes. In a field picture, one bit before the vector
    // is skipped. A marker bit of 1 must follow the vector.
    if (is_mpeg2_ && concealment_motion_vectors_) {
      if (!frame_pic) gb.skip_bits(1);
      int mx, my;
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, f_code_[0][0], last_mv_[0][0][0], mx); !st) return st;
      if (Status st = mpeg_decode_motion(gb, vlc_.motion, f_code_[0][1], last_mv_[0][0][1], my); !st) return st;
      last_mv_[0][0][0] = last_mv_[1][0][0] = mx;
      last_mv_[0][0][1] = last_mv_[1][0][1] = my;
      if (!gb.get_bit()) return DecodeError::invalid("cmv marker");
    } else {
      std::memset(last_mv_, 0, sizeof(last_mv_));
    }
    for (int n = 0; n < block_count_; ++n) {
      // The block readers write only nonzero positions, so each block is cleared first.
      std::memset(blocks_[n], 0, sizeof(blocks_[n]));
      if (Status st = decode_intra_block(gb, n, blocks_[n]); !st) return st;
    }
    prev_intra_ = true;
    dir_[0] = dir_[1] = false;
    // Every block is put. With 6 blocks the mask is 0x3F.
    reconstruct(true, (1 << block_count_) - 1);
    return Ok{};
  }

  // Non-intra: the DC predictors restart.
  reset_dc();
  dct_type_ = 0;
  dir_[0] = (flags & kMbMotionForward) != 0;
  dir_[1] = (flags & kMbMotionBackward) != 0;
  // A P macroblock without forward motion must carry a pattern. It is predicted with a zero vector
  // from the same-parity field.
  if (picture_coding_type_ == 2 && !dir_[0]) {
    // No motion compensation: a zero forward vector.
    if (!(flags & kMbPattern)) return DecodeError::invalid("zero_mv without cbp");
    if (is_mpeg2_ && frame_pic && !frame_pred_frame_dct_) dct_type_ = int(gb.get_bits(1));
    if (flags & kMbQuant) {
      set_qscale(gb.get_bits(5));
      if (qscale_ == 0) return DecodeError::invalid("qscale==0");
    }
    dir_[0] = true;
    motion_type_ = frame_pic ? kMotionFrame : kMotionField;
    field_select_[0][0] = picture_structure_ - 1;
    mv_[0][0][0] = mv_[0][0][1] = 0;
    std::memset(last_mv_[0][0], 0, sizeof(last_mv_[0][0]));
    std::memset(last_mv_[1][0], 0, sizeof(last_mv_[1][0]));
  } else {
    // MPEG-1, and MPEG-2 frame pictures with frame_pred_frame_dct, have no motion_type bits and
    // always use frame prediction.
    if (!is_mpeg2_ || (frame_pic && frame_pred_frame_dct_)) {
      motion_type_ = kMotionFrame;
    } else {
      int t = int(gb.get_bits(2));
      if (t == 0) return DecodeError::invalid("motion_type");
      if (frame_pic)
        motion_type_ = t == 1 ? kMotionField : t == 2 ? kMotionFrame : kMotionDualPrime;
      else
        motion_type_ = t == 1 ? kMotionField : t == 2 ? kMotion16x8 : kMotionDualPrime;
    }
    // Here the DCT type is only coded when the macroblock has a pattern.
    if (is_mpeg2_ && frame_pic && !frame_pred_frame_dct_ && (flags & kMbPattern))
      dct_type_ = int(gb.get_bits(1));
    if (flags & kMbQuant) {
      set_qscale(gb.get_bits(5));
      if (qscale_ == 0) return DecodeError::invalid("qscale==0");
    }
    // Forward vectors come before backward ones in the stream.
    for (int d = 0; d < 2; ++d) {
      if (!dir_[d]) continue;
      if (Status st = read_motion(gb, d); !st) return st;
    }
  }

  int cbp_mask = 0;
  if (flags & kMbPattern) {
    int cbp = read_vlc(gb, vlc_.cbp);
    // A zero 4:2:0 pattern is valid only when more chroma pattern bits follow.
    if (cbp < 0 || (cbp == 0 && block_count_ == 6)) return DecodeError::invalid("cbp");
    if (block_count_ > 6) {
      int extra = block_count_ - 6;
      // 4:2:2 and 4:4:4 append 2 or 6 more pattern bits below the 6-bit pattern.
      cbp = (cbp << extra) | int(gb.get_bits(extra));
    }
    for (int n = 0; n < block_count_; ++n) {
      // The pattern's highest bit is block 0, but cbp_mask uses bit n for block n. With 6 blocks,
      // a pattern of 0b110000 gives a mask of 0b000011.
      if (!(cbp & (1 << (block_count_ - 1 - n)))) continue;
      cbp_mask |= 1 << n;
      std::memset(blocks_[n], 0, sizeof(blocks_[n]));
      if (Status st = decode_inter_block(gb, n, blocks_[n]); !st) return st;
    }
  }
  prev_intra_ = false;
  // Saved so that skipped B macroblocks can repeat these directions.
  prev_dir_[0] = dir_[0];
  prev_dir_[1] = dir_[1];
  reconstruct(false, cbp_mask);
  return Ok{};
}

// Reads the DC size code, then that many bits. Values below half the range are negative. With size
// 3, the value 2 gives 2 - 8 + 1 = -5 and the value 5 gives 5.
Status Decoder::decode_dc(BitStream& gb, int component, int& diff) {
  int size = read_vlc(gb, component == 0 ? vlc_.dc_lum : vlc_.dc_chroma);
  if (size < 0) return DecodeError::invalid("dc");
  if (size == 0) {
    diff = 0;
    return Ok{};
  }
  int v = int(gb.get_bits(size));
  diff = v >= (1 << (size - 1)) ? v : v - (1 << size) + 1;
  return Ok{};
}

Status Decoder::decode_intra_block(BitStream& gb, int n, int16_t* block) {
  // Blocks 0..3 are luma. Later blocks alternate between Cb (1) and Cr (2), so n = 4, 5, 6, 7
  // gives 1, 2, 1, 2.
  const int component = n < 4 ? 0 : 1 + ((n - 4) & 1);
  int diff;
  if (Status st = decode_dc(gb, component, diff); !st) return st;
  dc_pred_[component] += diff;
  const uint16_t* m = (n < 4 || !is_mpeg2_) ? intra_matrix_.data() : chroma_intra_matrix_.data();
  const uint8_t* scan = alternate_scan_ ? kScanAlternate : kScanZigzag;
  const CoefEntry* t = ((is_mpeg2_ && intra_vlc_format_) ? vlc_.coef1 : vlc_.coef0).data();
  const int q = qscale_;
  if (is_mpeg2_) {
    // The DC is scaled by 8 at precision 0 and by 1 at precision 3, so a predictor of 128 at
    // precision 0 gives 1024. The mismatch sum starts from this scaled DC.
    int dc = clamp_coef(dc_pred_[component] * (1 << (3 - intra_dc_precision_)));
    block[0] = int16_t(dc);
    return with_local_bits(gb, [&](BitStream& bs) { return intra_ac<true>(bs, t, scan, m, q, block, dc); });
  }
  // MPEG-1 always scales the DC by 8 and applies no mismatch control.
  block[0] = int16_t(clamp_coef(dc_pred_[component] * 8));
  return with_local_bits(gb, [&](BitStream& bs) { return intra_ac<false>(bs, t, scan, m, q, block, 0); });
}

Status Decoder::decode_inter_block(BitStream& gb, int n, int16_t* block) {
  // Inter blocks always use the first coefficient table. Separate chroma weights exist only for
  // MPEG-2.
  const uint16_t* m = (n < 4 || !is_mpeg2_) ? non_intra_matrix_.data() : chroma_non_intra_matrix_.data();
  const uint8_t* scan = alternate_scan_ ? kScanAlternate : kScanZigzag;
  const CoefEntry* t = vlc_.coef0.data();
  const int q = qscale_;
  if (is_mpeg2_)
    return with_local_bits(gb, [&](BitStream& bs) { return inter_coefs<true>(bs, t, scan, m, q, block); });
  return with_local_bits(gb, [&](BitStream& bs) { return inter_coefs<false>(bs, t, scan, m, q, block); });
}

// Forward prediction in a B picture uses prev_ref_. Every other case listed uses last_ref_, except
// a P second field predicting from the opposite parity, which reads its own frame.
const Frame* Decoder::reference(int dir, int ref_parity) const {
  // The second field of a P frame may predict from the first field of its own frame.
  if (dir == 0 && picture_coding_type_ == 2 && picture_structure_ != 3 && cur_ && cur_->second_field &&
      ref_parity != picture_structure_ - 1)
    return cur_->pic.frame.get();
  if (dir == 0 && picture_coding_type_ == 3) return prev_ref_.frame.get();
  return last_ref_.frame.get();
}

// Predicts the current macroblock for each active direction. A direction's regions are put until
// some direction has written; after that, predictions average into what is there. So in B
// macroblocks the backward prediction averages with the forward one.
void Decoder::predict() {
  Frame& dst = *cur_->pic.frame;
  const bool frame_pic = picture_structure_ == 3;
  const int parity = picture_structure_ - 1;
  bool averaged = false;
  for (int d = 0; d < 2; ++d) {
    if (!dir_[d]) continue;
    bool avg = averaged;
    bool used = false;
    auto mc = [&](int dst_parity, int ref_parity, int y0, const int* v, int h, bool average) {
      // Only field predictions in field pictures go through reference(), which may choose the
      // current frame.
      const Frame* ref = frame_pic || ref_parity == MotionCompensator::kFrame
                             ? (d == 0 && picture_coding_type_ == 3 ? prev_ref_.frame.get()
                                                                     : last_ref_.frame.get())
                             : reference(d, ref_parity);
      // When the reference is missing, the region is skipped, and `used` stays false so a later
      // direction still puts its samples.
      if (!ref) return;
      mc_.mpeg_motion(dst, dst_parity, *ref, ref_parity, mb_x_, y0, v[0], v[1], h, average);
      used = true;
    };
    if (frame_pic) {
      switch (motion_type_) {
        case kMotionFrame:
          mc(MotionCompensator::kFrame, MotionCompensator::kFrame, mb_y_ * 16, mv_[d][0], 16, avg);
          break;
        case kMotionField:
          // In a frame picture each field gets 8 lines, with y0 counted in field lines.
          mc(0, field_select_[d][0], mb_y_ * 8, mv_[d][0], 8, avg);
          mc(1, field_select_[d][1], mb_y_ * 8, mv_[d][1], 8, avg);
          break;
        case kMotionDualPrime:
          mc(0, 0, mb_y_ * 8, mv_[d][0], 8, avg);
          mc(1, 1, mb_y_ * 8, mv_[d][1], 8, avg);
          // The opposite-parity predictions of dual prime are always averaged onto the same-parity
          // ones.
          mc(0, 1, mb_y_ * 8, mv_[d][2], 8, true);
          mc(1, 0, mb_y_ * 8, mv_[d][3], 8, true);
          break;
        // A frame picture has no 16x8 prediction, so nothing is written.
        case kMotion16x8:
          break;
      }
    } else {
      switch (motion_type_) {
        case kMotionFrame:  // only when extensions arrive in an MPEG-1 stream
          mc(parity, parity, mb_y_ * 16, mv_[d][0], 16, avg);
          break;
        case kMotionField:
          // In a field picture mb_y_ counts 16-line rows of the field, and field_select picks the
          // reference field.
          mc(parity, field_select_[d][0] & 1, mb_y_ * 16, mv_[d][0], 16, avg);
          break;
        case kMotion16x8:
          mc(parity, field_select_[d][0] & 1, mb_y_ * 16, mv_[d][0], 8, avg);
          mc(parity, field_select_[d][1] & 1, mb_y_ * 16 + 8, mv_[d][1], 8, avg);
          break;
        case kMotionDualPrime:
          mc(parity, parity, mb_y_ * 16, mv_[d][0], 16, avg);
          // The opposite-parity field is averaged onto the same-parity prediction.
          mc(parity, 1 - parity, mb_y_ * 16, mv_[d][2], 16, true);
          break;
      }
    }
    if (used) averaged = true;
  }
}

void Decoder::put_block(int n, int16_t* block, bool add) {
  Frame& f = *cur_->pic.frame;
  const bool field_pic = picture_structure_ != 3;
  const int parity = picture_structure_ - 1;
  uint8_t* dest;
  ptrdiff_t stride;
  if (n < 4) {
    ptrdiff_t ls = f.y_stride;
    uint8_t* base = f.y.data() + (field_pic ? parity * ls : 0);
    ptrdiff_t pic_stride = field_pic ? 2 * ls : ls;
    int x = mb_x_ * 16 + (n & 1) * 8;
    if (dct_type_) {
      dest = base + ptrdiff_t(mb_y_ * 16 + (n >> 1)) * pic_stride + x;
      stride = 2 * pic_stride;
    } else {
      dest = base + ptrdiff_t(mb_y_ * 16 + (n >> 1) * 8) * pic_stride + x;
      stride = pic_stride;
    }
  } else {
    std::vector<uint8_t>& plane = (n & 1) ? f.cr : f.cb;
    ptrdiff_t cs = (n & 1) ? f.cr_stride : f.cb_stride;
    uint8_t* base = plane.data() + (field_pic ? parity * cs : 0);
    ptrdiff_t pic_stride = field_pic ? 2 * cs : cs;
    const int k = (n - 4) >> 1;  // chroma block index within its component
    // 4:2:0 has one 8×8 chroma block per component, and a field DCT does not change it.
    if (f.chroma_index == 0) {
      dest = base + ptrdiff_t(mb_y_ * 8) * pic_stride + mb_x_ * 8;
      stride = pic_stride;
    } else {
      const int cw = f.chroma_index == 1 ? 8 : 16;
      // k & 1 picks the lower half. For 4:4:4, k >> 1 also picks the right half.
      int x = mb_x_ * cw + (f.chroma_index == 2 ? (k >> 1) * 8 : 0);
      int lower = k & 1;
      if (dct_type_) {
        dest = base + ptrdiff_t(mb_y_ * 16 + lower) * pic_stride + x;
        stride = 2 * pic_stride;
      } else {
        dest = base + ptrdiff_t(mb_y_ * 16 + lower * 8) * pic_stride + x;
        stride = pic_stride;
      }
    }
  }
  // Inter residuals are added to the prediction, while intra blocks are written as they are.
  if (add)
    simple_idct_add(dest, stride, block);
  else
    simple_idct_put(dest, stride, block);
}

// Areas are counted on the current picture's own size, which the sequence in
// force may no longer match when the picture is closed. With `overwritten`
// the caller is about to write every sample of those lines, so they are only
// marked.
void Decoder::prepare_area(int ax, int ay, int mask, bool overwritten) {
  // area_ready_ has one byte per 16×16 area. Bit 0 marks the even lines and bit 1 the odd lines.
  // Lines not yet marked are filled with luma 0 and chroma 128 before first use. For example,
  // ready 1 with mask 3 clears only the odd lines.
  Frame& f = *cur_->pic.frame;
  uint8_t& ready = area_ready_[size_t(ay) * (f.width / 16) + size_t(ax)];
  const int missing = mask & ~ready;
  if (!missing) [[likely]]
    return;
  ready = uint8_t(ready | missing);
  if (overwritten) return;
  // Line l belongs to the even or odd set by l & 1, so a field marks only its own lines.
  for (int l = 0; l < 16; ++l)
    if ((missing >> (l & 1)) & 1) std::memset(f.y.data() + size_t(ay * 16 + l) * f.y_stride + ax * 16, 0, 16);
  // Chroma areas are 16 samples shifted by the chroma subsampling, and their lines also alternate
  // by parity.
  const int cw = 16 >> f.chroma_h_shift(), ch = 16 >> f.chroma_v_shift();
  for (int l = 0; l < ch; ++l) {
    if (!((missing >> (l & 1)) & 1)) continue;
    std::memset(f.cb.data() + size_t(ay * ch + l) * f.cb_stride + size_t(ax * cw), 128, size_t(cw));
    std::memset(f.cr.data() + size_t(ay * ch + l) * f.cr_stride + size_t(ax * cw), 128, size_t(cw));
  }
}

// Fills every area not yet marked for all bits of mask, such as the areas that no slice reached.
void Decoder::prepare_all(int mask) {
  if (!cur_) return;
  const Frame& f = *cur_->pic.frame;
  const int aw = int(f.width / 16), ah = int(f.height / 16);
  for (int ay = 0; ay < ah; ++ay)
    for (int ax = 0; ax < aw; ++ax)
      if ((area_ready_[size_t(ay) * size_t(aw) + size_t(ax)] & mask) != mask) prepare_area(ax, ay, mask, false);
}

void Decoder::reconstruct(bool intra, int cbp_mask) {
  // Intra blocks write every sample; so does the prediction when every
  // reference it may read is there (each direction's first region is put,
  // not averaged). Otherwise the samples it leaves keep a new picture's values.
  const bool refs = picture_coding_type_ == 2 ? last_ref_.frame != nullptr
                                              : prev_ref_.frame != nullptr && last_ref_.frame != nullptr;
  // A 16x8 macroblock in a frame picture predicts nothing, so its samples are not overwritten.
  const bool overwritten = intra || (refs && !(picture_structure_ == 3 && motion_type_ == kMotion16x8));
  if (picture_structure_ == 3) {
    prepare_area(mb_x_, mb_y_, 3, overwritten);
  } else {
    // A field macroblock covers one parity of two areas' lines.
    const int parity_bit = 1 << (picture_structure_ - 1);
    prepare_area(mb_x_, 2 * mb_y_, parity_bit, overwritten);
    prepare_area(mb_x_, 2 * mb_y_ + 1, parity_bit, overwritten);
  }
  if (intra) {
    for (int n = 0; n < block_count_; ++n) put_block(n, blocks_[n], false);
    return;
  }
  // A P picture without its reference is left as it is.
  if (picture_coding_type_ == 2 && !last_ref_.frame &&
      !(picture_structure_ != 3 && cur_->second_field))
    return;
  predict();
  // Only the blocks in cbp_mask carry residuals.
  for (int n = 0; n < block_count_; ++n)
    if (cbp_mask & (1 << n)) put_block(n, blocks_[n], true);
}

}  // namespace zantho::mpeg2
