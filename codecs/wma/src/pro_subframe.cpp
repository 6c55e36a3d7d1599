// WMA Pro: one subframe: header, channel groups, scale factors, coefficients,
// inverse channel transform, rescaling, inverse MDCT and overlap.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "signed_level.hpp"
#include "tables/wma_tables.hpp"
#include "wma/pro_decoder.hpp"

namespace zantho::wma {
namespace {

using tables::ProTable;

// Guards zero because __builtin_clz(0) is undefined, so both 0 and 1 give 0; otherwise the index
// of the highest set bit, e.g. 1536 gives 10.
int floor_log2(uint32_t x) { return x == 0 ? 0 : 31 - __builtin_clz(x); }

// 8, 16, 24 or 31 bits after a 0, 10, 110 or 111 prefix.
uint32_t large_value(BitReader& r) {
  // The third 1 ends the prefix without a following 0, so at most three prefix bits are read; e.g.
  // bits 1,0 then a 16-bit field.
  unsigned n = 8;
  if (r.get1()) {
    n += 8;
    if (r.get1()) {
      n += 8;
      if (r.get1()) n += 7;
    }
  }
  return r.get(n);
}

// Row-major n×n matrices used when a group of 3 to 6 channels is transformed without coded
// rotations; row i holds the weights that produce output channel i in inverse_channel_transform.
constexpr float kDefault3[9] = {0.578125f, 0.707031f, 0.410156f, 0.578125f, -0.707031f, 0.410156f, 0.578125f, 0.0f, -0.816406f};
constexpr float kDefault4[16] = {0.5f, 0.652344f, 0.5f, 0.269531f, 0.5f, 0.269531f, -0.5f, -0.652344f,
                                 0.5f, -0.269531f, -0.5f, 0.652344f, 0.5f, -0.652344f, 0.5f, -0.269531f};
constexpr float kDefault5[25] = {0.445312f, 0.601562f,  0.511719f,  0.371094f,  0.195312f,  0.445312f, 0.371094f,
                                 -0.195312f, -0.601562f, -0.511719f, 0.445312f,  0.0f,       -0.632812f, 0.0f,
                                 0.632812f,  0.445312f,  -0.371094f, -0.195312f, 0.601562f,  -0.511719f, 0.445312f,
                                 -0.601562f, 0.511719f,  -0.371094f, 0.195312f};
constexpr float kDefault6[36] = {0.410156f, 0.558594f,  0.5f,       0.410156f,  0.289062f,  0.148438f,
                                 0.410156f, 0.410156f,  0.0f,       -0.410156f, -0.578125f, -0.410156f,
                                 0.410156f, 0.148438f,  -0.5f,      -0.410156f, 0.289062f,  0.558594f,
                                 0.410156f, -0.148438f, -0.5f,      0.410156f,  0.289062f,  -0.558594f,
                                 0.410156f, -0.410156f, 0.0f,       0.410156f,  -0.578125f, 0.410156f,
                                 0.410156f, -0.558594f, 0.5f,       -0.410156f, 0.289062f,  -0.148438f};

}  // namespace

// Splits the subframe's channels into groups and gives each group an optional mixing matrix plus
// per-band enable flags. Each pass of the loop builds one group from the still-ungrouped channels.
// A one-channel group reads no further bits and stays untransformed. A two-channel group gets a
// fixed 2×2 matrix. Larger groups get either a matrix built from coded rotations or a default
// table.
Status WmaProDecoder::decode_channel_transform(BitReader& r, std::span<const int> chans, int num_bands,
                                               std::vector<ChannelGroup>& groups) {
  // Flags from an earlier subframe would otherwise keep these channels out of every group.
  for (int c : chans) ch_[size_t(c)].grouped = false;
  int remaining = int(chans.size());
  while (remaining > 0) {
    // Every pass adds at least one channel or fails, so reaching as many groups as channels with
    // channels left over means the grouping bits are inconsistent.
    if (groups.size() >= chans.size()) return DecoderError::invalid("WMA Pro incomplete channel grouping");
    ChannelGroup g;
    for (int c : chans) {
      ChannelCtx& ch = ch_[size_t(c)];
      if (ch.grouped) continue;
      // While more than two channels are ungrouped, one bit per channel selects membership. With
      // two or fewer left they all join without bits. `remaining` only changes after the pass, so
      // e.g. with 5 channels the first pass reads bits for all 5; if it takes 3, the second pass
      // takes the last 2 unread.
      if (remaining > 2 && !r.get1()) continue;
      ch.grouped = true;
      g.channels.push_back(c);
    }
    // A pass where every bit was 0 would loop forever, so it is rejected.
    if (g.channels.empty()) return DecoderError::invalid("WMA Pro empty channel group");
    remaining -= int(g.channels.size());
    const int n = int(g.channels.size());
    // For a pair, bit 0 selects the fixed matrix, bits 1,0 mean no transform, and bits 1,1 are
    // refused.
    if (n == 2) {
      if (r.get1()) {
        if (r.get1()) return DecoderError::unsupported("WMA Pro unknown stereo transform");
      } else {
        g.transform = true;
        // With the 2-channel matrix, inputs (3, 1) become 3−1 = 2 and 3+1 = 4.
        if (num_channels_ == 2) g.matrix = {1.0f, -1.0f, 1.0f, 1.0f};
        else g.matrix = {0.70703125f, -0.70703125f, 0.70703125f, 0.70703125f};
      }
    } else if (n > 2) {
      if (r.get1()) {
        g.transform = true;
        // Zero-filled so that only the diagonal signs set below are nonzero before the rotations
        // are applied.
        g.matrix.assign(size_t(n * n), 0.0f);
        if (r.get1()) {
          // One 6-bit angle per channel pair (xx, i) with xx < i, in the same order the loops
          // below consume them; e.g. n = 4 reads 6 angles.
          std::vector<int> rotation(size_t(n * (n - 1) / 2));
          for (int& a : rotation) a = int(r.get(6));
          // One bit per channel chooses +1 or −1 on the diagonal.
          for (int i = 0; i < n; ++i) g.matrix[size_t(i * n + i)] = r.get1() ? 1.0f : -1.0f;
          size_t k = 0;
          for (int i = 1; i < n; ++i) {
            for (int xx = 0; xx < i; ++xx) {
              // Codes 0..63 give angles from 0 up to 63π/64.
              const double angle = rotation[k++] * std::numbers::pi / 64.0;
              const float s = float(std::sin(angle)), c = float(std::cos(angle));
              // Each rotation mixes row xx with row i. Columns beyond i are still zero in both
              // rows at this point, so only columns 0..i are updated.
              for (int y = 0; y < i + 1; ++y) {
                const float f = g.matrix[size_t(xx * n + y)];
                const float gg = g.matrix[size_t(i * n + y)];
                g.matrix[size_t(xx * n + y)] = f * s - gg * c;
                g.matrix[size_t(i * n + y)] = f * c + gg * s;
              }
            }
          }
        } else {
          // Default tables exist only for 3 to 6 channels.
          if (n > 6) return DecoderError::unsupported("WMA Pro default coupling > 6 channels");
          const float* m = n == 3 ? kDefault3 : n == 4 ? kDefault4 : n == 5 ? kDefault5 : kDefault6;
          g.matrix.assign(m, m + n * n);
        }
      }
    }
    // A single 1 bit enables the transform in every band; otherwise one bit per band is read.
    if (g.transform) {
      if (r.get1()) {
        for (int b = 0; b < num_bands; ++b) g.transform_band[size_t(b)] = true;
      } else {
        for (int b = 0; b < num_bands; ++b) g.transform_band[size_t(b)] = r.get1();
      }
    }
    groups.push_back(std::move(g));
  }
  return Ok{};
}

// For each channel, old scale factors are first remapped from the block size they were saved at
// (table_idx) to the current size t through band_map_. New values are then read on the channel's
// first subframe or when a bit asks for them. The very first set is coded absolutely as VLC
// deltas. Later sets are run-level corrections applied on top of the remapped values. Each new set
// is saved for the next remap, and the band maximum is kept for rescaling.
Status WmaProDecoder::decode_scale_factors(BitReader& r, std::span<const int> chans, int t, int num_bands) {
  const auto& scale = vlc_[tables::kScale];
  const auto& scale_rl = vlc_[tables::kScaleRunLevel];
  for (int c : chans) {
    ChannelCtx& ch = ch_[size_t(c)];
    if (ch.reuse_sf && num_bands > 0) {
      // band_map_ is laid out as [t][table_idx][band]; map[b] is the saved band that covers
      // current band b.
      const uint8_t* map = &band_map_[(size_t(t) * kMaxBlockSizes + size_t(ch.table_idx)) * kMaxBands];
      for (int b = 0; b < num_bands; ++b)
        ch.scale_factors[size_t(b)] = ch.saved_scale_factors[size_t(ch.scale_factor_idx)][map[b]];
    }
    // On subframe 0 the short-circuit reads no bit and always takes new scale factors.
    if (ch.cur_subframe == 0 || r.get1()) {
      if (!ch.reuse_sf) {
        ch.scale_factor_step = int(r.get(2)) + 1;
        // Integer start value: step 1→45, 2→22, 3→15, 4→11. For example step 3 with deltas +2, −1
        // yields 17 then 16.
        int v = 45 / ch.scale_factor_step;
        for (int b = 0; b < num_bands; ++b) {
          bool matched;
          const int d = codec::vlc_read(r, scale, 3, matched);
          if (!matched) return DecoderError::invalid("WMA Pro scale-factor VLC");
          v += d;
          ch.scale_factors[size_t(b)] = v;
        }
      } else {
        int i = 0;
        while (i < num_bands) {
          // Symbol 1 ends the corrections early and leaves the rest of the bands at their remapped
          // values; symbol 0 is an escape.
          const int sym = codec::vlc_read(r, scale_rl, 3);
          if (sym < 0) return DecoderError::invalid("WMA Pro scale-factor VLC");
          if (sym == 1) break;
          if (sym > 119) return DecoderError::invalid("WMA Pro scale-factor VLC index");
          int run, level;
          bool sign;
          if (sym == 0) {
            // Bit 0 holds the sign, bits 1–5 the run (0..31) and bits 6–13 the level; e.g. w = 131
            // gives sign 1, run 1, level 2.
            const uint32_t w = r.get(14);
            run = int((w >> 1) & 31);
            level = int(w >> 6);
            sign = w & 1;
          } else {
            run = tables::pro_scale_run_level.run[size_t(sym)];
            level = tables::pro_scale_run_level.level[size_t(sym)];
            sign = r.get1();
          }
          // The run skips bands that stay unchanged; a run landing at or past the last band is an
          // error.
          i += run;
          if (i >= num_bands) return DecoderError::invalid("WMA Pro scale-factor run overflow");
          // Sign bit 1 adds the level and 0 subtracts it.
          ch.scale_factors[size_t(i)] += sign ? level : -level;
          ++i;
        }
      }
      // Alternates between the two saved slots; the remap at the top of a later call reads the
      // slot written here.
      ch.scale_factor_idx ^= 1;
      auto& saved = ch.saved_scale_factors[size_t(ch.scale_factor_idx)];
      std::copy_n(ch.scale_factors.begin(), num_bands, saved.begin());
      // Records the block-size index the saved values belong to, so a later subframe of a
      // different size can remap them.
      ch.table_idx = t;
      ch.reuse_sf = true;
    }
    // Band gains in decode_subframe are relative to this maximum, so the loudest band gets exactly
    // quant_step. With num_bands of 0 this is just element 0.
    int mx = ch.scale_factors[0];
    for (int b = 1; b < num_bands; ++b) mx = std::max(mx, ch.scale_factors[size_t(b)]);
    ch.max_scale_factor = mx;
  }
  return Ok{};
}

// Reads one bit to choose between two coefficient tables, then decodes magnitudes in two phases.
// The first phase reads groups of four magnitudes while they fit below num_vec_coeffs. Without
// vec_coded, this phase stops after a long enough run of zeros. The second phase reads run-level
// symbols up to len. The caller has zeroed coeffs, so skipped positions stay 0.
Status WmaProDecoder::decode_coeffs(BitReader& r, ChannelCtx& ch, float* coeffs, int len, bool vec_coded) {
  const int set = int(r.get1());
  const auto& coef_vlc = vlc_[set ? tables::kCoef1 : tables::kCoef0];
  const auto& rl = tables::pro_coef_run_level[set];
  const int last_sym = int(rl.run.size()) - 1;
  const auto& vec4 = vlc_[tables::kVec4];
  const auto& vec2 = vlc_[tables::kVec2];
  const auto& vec1 = vlc_[tables::kVec1];
  int cur = 0;
  int zeros = 0;
  bool rl_mode = false;
  auto single = [&](uint32_t& out) -> Status {
    // Symbol 100 is an escape that adds a large_value; e.g. prefix 0 and a byte of 5 give 105.
    const int v = codec::vlc_read(r, vec1, 2);
    if (v < 0) return DecoderError::invalid("WMA Pro vec1 VLC");
    out = uint32_t(v);
    if (v == 100) out += large_value(r);
    return Ok{};
  };
  // cur + 3 < num_vec_coeffs keeps all four slots in range. When vec_coded is false,
  // num_vec_coeffs equals len and only the zero-run switch ends this phase.
  while ((vec_coded || !rl_mode) && cur + 3 < ch.num_vec_coeffs) {
    uint32_t vals[4];
    bool matched;
    const int idx = codec::vlc_read(r, vec4, 2, matched);
    if (!matched) return DecoderError::invalid("WMA Pro vec4 VLC");
    // An index of −1 means the four values come as two pairs, each pair either from vec2 or as two
    // single escapes.
    if (idx == -1) {
      for (int i = 0; i < 4; i += 2) {
        const int v2 = codec::vlc_read(r, vec2, 2, matched);
        if (!matched) return DecoderError::invalid("WMA Pro vec2 VLC");
        if (v2 == -1) {
          if (auto st = single(vals[i]); !st) return st;
          if (auto st = single(vals[i + 1]); !st) return st;
        } else {
          // v2 packs two 4-bit magnitudes, e.g. 0x23 → 2 and 3.
          vals[i] = uint32_t(v2) >> 4;
          vals[i + 1] = uint32_t(v2) & 15;
        }
      }
    } else {
      // idx packs four 4-bit magnitudes, high nibble first, e.g. 0x1203 → 1, 2, 0, 3.
      vals[0] = uint32_t(idx) >> 12;
      vals[1] = (uint32_t(idx) >> 8) & 15;
      vals[2] = (uint32_t(idx) >> 4) & 15;
      vals[3] = uint32_t(idx) & 15;
    }
    for (int i = 0; i < 4; ++i) {
      // A sign bit is read only for nonzero magnitudes.
      if (vals[i]) {
        const float v = float(vals[i]);
        coeffs[cur] = signed_level(v, r.get1());
        zeros = 0;
      } else {
        coeffs[cur] = 0.0f;
        // The threshold is subframe_len_/256: for 2048 the ninth consecutive zero switches modes,
        // and below 256 the first zero does. The switch only takes effect after the current group
        // of four.
        if (++zeros > (subframe_len_ >> 8)) rl_mode = true;
      }
      ++cur;
    }
  }
  while (cur < len) {
    const int sym = codec::vlc_read(r, coef_vlc, 3);
    // Symbol 1 ends the spectrum and leaves the remaining coefficients at zero.
    if (sym == 1) break;
    float level;
    int run;
    if (sym <= 0) {
      level = float(large_value(r));
      // The run prefix is 0 → run 0; 10 → 2 bits + 1 (1..4); 110 → floor_log2(len−1)+1 bits + 4.
      // For len 256 that is 8 bits, giving runs 4..259. The prefix 111 is rejected.
      if (!r.get1()) run = 0;
      else if (!r.get1()) run = int(r.get(2)) + 1;
      else if (!r.get1()) run = int(r.get(unsigned(floor_log2(uint32_t(len - 1)) + 1))) + 4;
      else return DecoderError::invalid("WMA Pro broken coefficient escape");
    } else if (sym > last_sym) {
      return DecoderError::invalid("WMA Pro coefficient VLC index");
    } else {
      run = rl.run[size_t(sym)];
      level = float(rl.level[size_t(sym)]);
    }
    cur += run;
    // A run reaching exactly len stops without a write and is accepted; one past len is caught by
    // the check below.
    if (cur >= len) break;
    coeffs[cur] = signed_level(level, r.get1());
    ++cur;
  }
  if (cur > len) return DecoderError::invalid("WMA Pro spectral RLE overflow");
  return Ok{};
}

// For each transformed group and each band, positions in flagged bands are replaced by the matrix
// times the group's channel vector. In stereo streams, unflagged bands are instead scaled by
// 181/128. Band ends are clamped to len, and bands needs num_bands+1 edges.
void WmaProDecoder::inverse_channel_transform(const std::vector<ChannelGroup>& groups, int start, int len,
                                              std::span<const int> bands, int num_bands) {
  // Each position's inputs are copied out first because the outputs overwrite them in place.
  float data[kMaxChannels];
  for (const auto& g : groups) {
    if (!g.transform) continue;
    const size_t n = g.channels.size();
    for (int b = 0; b < num_bands; ++b) {
      const int y0 = bands[size_t(b)], y1 = std::min(bands[size_t(b + 1)], len);
      if (g.transform_band[size_t(b)]) {
        for (int y = y0; y < y1; ++y) {
          for (size_t j = 0; j < n; ++j) data[j] = ch_[size_t(g.channels[j])].out[size_t(start + y)];
          for (size_t i = 0; i < n; ++i) {
            float sum = 0;
            for (size_t j = 0; j < n; ++j) sum += data[j] * g.matrix[i * n + j];
            ch_[size_t(g.channels[i])].out[size_t(start + y)] = sum;
          }
        }
      } else if (num_channels_ == 2) {
        for (size_t i = 0; i < n; ++i)
          for (int y = y0; y < y1; ++y) ch_[size_t(g.channels[i])].out[size_t(start + y)] *= 181.0f / 128.0f;
      }
    }
  }
}

// Picks the channels for the next subframe and advances their positions. It then reads fill bits,
// the channel transform, coefficient flags, quantiser step and scale factors, and decodes
// coefficients in place into each channel's out buffer. After the inverse channel transform, each
// channel is rescaled band by band and inverse-MDCT'd. Finally the previous block is overlapped
// with a window and cur_subframe is advanced.
Status WmaProDecoder::decode_subframe(BitReader& r, size_t frame_bits) {
  const int R = samples_per_frame_;
  // The channel that is furthest behind sets the next subframe.
  int best = R;
  // The strict < picks the lowest-index channel on ties and checks the subframe index only of
  // channels that become the candidate.
  int cand = -1;
  for (int c = 0; c < num_channels_; ++c) {
    const ChannelCtx& ch = ch_[size_t(c)];
    if (ch.decoded_samples < best) {
      if (ch.cur_subframe >= ch.num_subframes) return DecoderError::invalid("WMA Pro broken subframe index");
      best = ch.decoded_samples;
      cand = c;
    }
  }
  // No candidate means every channel has already decoded a whole frame.
  if (cand < 0) return DecoderError::invalid("WMA Pro broken subframe index");
  const int len = ch_[size_t(cand)].subframe_len[size_t(ch_[size_t(cand)].cur_subframe)];
  std::vector<int> chans;
  // Every channel at the same position whose next subframe has the same length shares this
  // subframe; its position advances now, before any decoding.
  for (int c = 0; c < num_channels_; ++c) {
    ChannelCtx& ch = ch_[size_t(c)];
    if (ch.decoded_samples == best && ch.cur_subframe < ch.num_subframes &&
        ch.subframe_len[size_t(ch.cur_subframe)] == len) {
      chans.push_back(c);
      ch.decoded_samples += len;
    }
  }
  if (chans.empty()) return DecoderError::invalid("WMA Pro subframe has no channels");
  subframe_len_ = len;
  // Block-size index from the ratio, e.g. R 2048 and len 512 give t = 2.
  const int t = floor_log2(uint32_t(R / len));
  if (t >= num_block_sizes_) return DecoderError::invalid("WMA Pro invalid block-size index");
  const int B = num_sfb_[size_t(t)];
  std::span<const int> bands(sfb_offsets_[size_t(t)].data(), size_t(B + 1));
  // Coefficients land half a frame in, e.g. best 512 with R 2048 gives start 1536; the region must
  // fit in kOutputSize.
  const int start = best + R / 2;
  if (size_t(start + len) > kOutputSize) return DecoderError::invalid("WMA Pro coefficient buffer overflow");

  // The fill length is a 2-bit count, or, when that is 0, a 4-bit width l followed by an l-bit
  // count + 1. For example 00, l = 3, value 5 skips 6 bits. The length is checked against
  // frame_bits before skipping.
  if (r.get1()) {
    int n = int(r.get(2));
    if (n == 0) {
      const unsigned l = r.get(4);
      n = int(r.get(l)) + 1;
    }
    if (r.bits_read() + size_t(n) > frame_bits) return DecoderError::invalid("WMA Pro fill bits overflow");
    r.skip(size_t(n));
  }
  if (r.get1()) return DecoderError::unsupported("WMA Pro reserved subframe bit");
  std::vector<ChannelGroup> groups;
  // Mono streams carry no transform, so groups stays empty and the inverse transform does nothing.
  if (num_channels_ > 1) {
    if (r.get1()) return DecoderError::unsupported("WMA Pro channel-transform extension");
    if (auto st = decode_channel_transform(r, chans, B, groups); !st) return st;
  }
  bool any = false;
  for (int c : chans) {
    ch_[size_t(c)].transmit_coefs = r.get1();
    any |= ch_[size_t(c)].transmit_coefs;
  }
  bool vec_coded = false;
  if (any) {
    vec_coded = r.get1();
    if (vec_coded) {
      // e.g. len 256: (259/4) = 64 → 7 bits, so counts up to 127×4 can be coded but anything above
      // len is rejected.
      const unsigned bits = unsigned(floor_log2(uint32_t((len + 3) / 4)) + 1);
      for (int c : chans) {
        const int v = int(r.get(bits)) << 2;
        if (v > len) return DecoderError::invalid("WMA Pro num_vec_coeffs too large");
        ch_[size_t(c)].num_vec_coeffs = v;
      }
    } else {
      for (int c : chans) ch_[size_t(c)].num_vec_coeffs = len;
    }
    // Base step from sample depth (16 bits → 1440>>4 = 90) plus a signed 6-bit delta. The two
    // extreme deltas continue with 5-bit chunks where 31 means "add 31 and continue". For example
    // d = 31 followed by chunks 31, 4 gives base + 31 + 35 = base + 66.
    int step = ((bits_per_sample_ * 90) >> 4) + r.get_signed(6);
    const int d = step - ((bits_per_sample_ * 90) >> 4);
    if (d == 31 || d == -32) {
      int q = 0, e = d;
      while (r.bits_read() + 5 < frame_bits) {
        e = int(r.get(5));
        if (e != 31) break;
        q += 31;
      }
      step += d == 31 ? q + e : -(q + e);
    }
    if (chans.size() == 1) {
      ch_[size_t(chans[0])].quant_step = step;
    } else {
      // mod_bits sets the width of each channel's extra step. A channel with its bit set adds the
      // read value + 1, or just 1 when mod_bits is 0.
      const unsigned mod_bits = r.get(3);
      for (int c : chans) {
        ch_[size_t(c)].quant_step = step;
        if (r.get1()) ch_[size_t(c)].quant_step += mod_bits ? int(r.get(mod_bits)) + 1 : 1;
      }
    }
    if (auto st = decode_scale_factors(r, chans, t, B); !st) return st;
  }
  for (int c : chans) {
    ChannelCtx& ch = ch_[size_t(c)];
    // Zeroed first so channels that send nothing, or whose bits ran out, contribute silence.
    float* coeffs = ch.out.data() + start;
    std::fill_n(coeffs, len, 0.0f);
    if (ch.transmit_coefs && r.bits_read() < frame_bits)
      if (auto st = decode_coeffs(r, ch, coeffs, len, vec_coded); !st) return st;
  }
  if (any) {
    // Channels are mixed on the unscaled levels first; each channel is then scaled with its own
    // step and scale factors.
    inverse_channel_transform(groups, start, len, bands, B);
    std::vector<float> work(static_cast<size_t>(len));
    for (int c : chans) {
      ChannelCtx& ch = ch_[size_t(c)];
      std::fill(work.begin(), work.end(), 0.0f);
      float* coeffs = ch.out.data() + start;
      for (int b = 0; b < B; ++b) {
        // Gain in dB relative to the loudest band: quant 90, sf 40, max 45, step 1 → 85 dB →
        // 10^(85/20) ≈ 17783.
        const int e = ch.quant_step + (ch.scale_factors[size_t(b)] - ch.max_scale_factor) * ch.scale_factor_step;
        const float g = float(std::pow(10.0, e / 20.0));
        const int y1 = std::min(bands[size_t(b + 1)], len);
        for (int i = bands[size_t(b)]; i < y1; ++i) work[size_t(i)] = g * coeffs[i];
      }
      // The LFE channel keeps only coefficients below this block size's cutoff.
      if (lfe_channel_ && *lfe_channel_ == c && lfe_cutoff_[size_t(t)] < len)
        std::fill(work.begin() + lfe_cutoff_[size_t(t)], work.end(), 0.0f);
      // Transform sizes start at 64, so len 64 uses mdct_[0]; the result is written back over
      // coeffs in out.
      mdct_[size_t(floor_log2(uint32_t(len)) - 6)].imdct_half(coeffs, work.data());
    }
  }
  for (int c : chans) {
    ChannelCtx& ch = ch_[size_t(c)];
    // The overlap width is the shorter of the two blocks and must be a power of two of at least 64
    // to select a window.
    const int prev = ch.prev_block_len;
    const int w = std::min(len, prev);
    if (w < 64 || (w & (w - 1)) != 0) return DecoderError::invalid("WMA Pro invalid overlap window");
    // When the current block is shorter, the window is shifted by half the difference. For example
    // prev 1024, len 256, start 2048 gives p = 1536 + 384 = 1920 and w = 256.
    int p = std::max(start - prev / 2, 0);
    if (len < prev) p += (prev - len) / 2;
    const auto& win = windows_[size_t(floor_log2(uint32_t(w)) - 6)];
    if (ch.out.size() < size_t(p + w) || win.size() < size_t(w))
      return DecoderError::invalid("WMA Pro overlap buffer overflow");
    float* s = ch.out.data() + p;
    const float* v = win.data();
    // Both ends of each mirrored pair are read before either is written, because the update is in
    // place.
    for (int k = 0; k < w / 2; ++k) {
      const float s0 = s[k], s1 = s[w - 1 - k];
      s[k] = s0 * v[w - 1 - k] - s1 * v[k];
      s[w - 1 - k] = s0 * v[k] + s1 * v[w - 1 - k];
    }
    // Stored after the overlap so the next subframe of this channel windows against this length.
    ch.prev_block_len = len;
  }
  for (int c : chans) {
    ChannelCtx& ch = ch_[size_t(c)];
    if (ch.cur_subframe >= ch.num_subframes) return DecoderError::invalid("WMA Pro broken subframe");
    ++ch.cur_subframe;
  }
  return Ok{};
}

}  // namespace zantho::wma
