// WMA versions 1 and 2: exponents (code table or LSP) and the rebuilding of
// a channel's spectrum from levels, exponents and noise.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tables/wma_tables.hpp"
#include "wma/wma_decoder.hpp"

namespace zantho::wma {

// Fills exponents band by band using this block size's width table. Each value comes from a
// running exponent looked up in exp_power_ at last_exp + 60, which allows −60..95. Version 1 codes
// the first band's exponent absolutely in 5 bits plus 10, e.g. 7 → 17. Version 2 starts from 36
// and codes every band as a VLC delta of code − 60. The largest value becomes max_exponent.
Status WmaDecoder::decode_exp_vlc(BitReader& r, Channel& ch) {
  const int bsize = frame_len_bits_ - block_len_bits_;
  const auto& row = exponent_bands_[size_t(bsize)];
  const int count = exponent_band_count_[size_t(bsize)];
  float* ptr = ch.exponents.data();
  int q = 0, band = 0;
  int last_exp;
  float max_scale;
  char buf[160];
  if (version_ == 1) {
    last_exp = int(r.get(5)) + 10;
    const float v = exp_power_[size_t(last_exp + 60)];
    max_scale = v;
    if (count == 0 || row[0] > block_len_) {
      std::snprintf(buf, sizeof buf, "exponent band table exhausted: bsize=%d block_len=%d q=%d bands=%d", bsize,
                    block_len_, q, count);
      return DecoderError::invalid(buf);
    }
    std::fill_n(ptr, row[0], v);
    q = row[0];
    band = 1;
  } else {
    last_exp = 36;
    max_scale = 0;
  }
  while (q < block_len_) {
    bool matched;
    const int code = codec::vlc_read(r, exp_vlc_, 3, matched);
    if (!matched) return DecoderError::invalid("invalid exponent code");
    last_exp += code - 60;
    // The unsigned cast makes negative indices fail the same test, so only 156 table entries are
    // reachable.
    if (unsigned(last_exp + 60) >= 156u) {
      std::snprintf(buf, sizeof buf, "Exponent out of range: %d", last_exp);
      return DecoderError::invalid(buf);
    }
    const float v = exp_power_[size_t(last_exp + 60)];
    max_scale = std::max(max_scale, v);
    if (band >= count) {
      std::snprintf(buf, sizeof buf, "exponent band table exhausted: bsize=%d block_len=%d q=%d bands=%d", bsize,
                    block_len_, q, count);
      return DecoderError::invalid(buf);
    }
    // Bands must tile the block exactly; running out of bands or overshooting block_len_ is an
    // error.
    const int width = row[size_t(band++)];
    if (q + width > block_len_) {
      std::snprintf(buf, sizeof buf, "exponent band table overrun: bsize=%d block_len=%d q=%d band=%d", bsize,
                    block_len_, q, width);
      return DecoderError::invalid(buf);
    }
    std::fill_n(ptr + q, width, v);
    q += width;
  }
  ch.max_exponent = max_scale;
  return Ok{};
}

// Reads 10 LSP values, 3 bits for indices 0, 8 and 9 and 4 bits for the rest. At each cosine point
// it forms the two products over the even- and odd-indexed values and sums their weighted squares.
// The result, turned into v^(−1/4), is the exponent for that position, and the largest becomes
// max_exponent.
void WmaDecoder::decode_exp_lsp(BitReader& r, Channel& ch) {
  float lsp[10];
  for (int i = 0; i < 10; ++i) {
    const unsigned v = (i == 0 || i >= 8) ? r.get(3) : r.get(4);
    lsp[i] = tables::lsp_codebook[i][v];
  }
  float max_v = 0;
  const int n = std::min(block_len_, int(lsp_cos_.size()));
  for (int i = 0; i < n; ++i) {
    float p = 0.5f, q = 0.5f;
    const float w = lsp_cos_[size_t(i)];
    for (int j = 1; j < 10; j += 2) {
      q *= w - lsp[j - 1];
      p *= w - lsp[j];
    }
    p *= p * (2.0f - w);
    q *= q * (2.0f + w);
    const float v = p + q;
    // v^(-1/4) from the float's exponent and the top mantissa bits.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const uint32_t e = (bits >> 23) & 255;
    const uint32_t m = (bits >> 16) & 127;
    // Moves the low 16 mantissa bits into a float with exponent 127, so t lies in [1, 2) and
    // interpolates between table entries.
    const uint32_t tb = ((bits << 7) & 0x7FFFFF) | (127u << 23);
    float t;
    std::memcpy(&t, &tb, 4);
    const float res = lsp_pow_e_[e] * (lsp_pow_m1_[m] + lsp_pow_m2_[m] * t);
    max_v = std::max(max_v, res);
    ch.exponents[size_t(i)] = res;
  }
  ch.max_exponent = max_v;
}

// Builds the block's spectrum from levels, exponents and noise. exp_at maps a coefficient index at
// this block size onto the saved exponents' size, e.g. exponents from bsize 0 read at bsize 2 use
// index 4i. put counts but drops writes past the block. With noise coding, low coefficients are
// noise, and coded high bands are noise scaled by their power relative to the last coded band and
// their coded gain. Other bands are level plus noise, and the part above coefs_end_ is noise.
void WmaDecoder::reconstruct(Channel& ch, int bsize, float mult, float mdct_norm, int nb_coefs) {
  const int esize = ch.exponents_bsize;
  const float* exps = ch.exponents.data();
  float* coefs = ch.coefs.data();
  const float* coefs1 = ch.coefs1.data();
  const int bl = block_len_;
  int out = 0;  // next coefficient written; never past the block
  auto put = [&](float v) {
    if (out < bl) coefs[out] = v;
    ++out;
  };
  auto exp_at = [&](int base, int i) {
    const int idx = base + ((i << bsize) >> esize);
    return exps[std::clamp(idx, 0, 2047)];
  };
  if (use_noise_coding_) {
    for (int i = 0; i < coefs_start_; ++i) put(noise() * exp_at(0, i) * mult);
    const int n_high = high_band_count_[size_t(bsize)];
    const auto& sizes = high_band_sizes_[size_t(bsize)];
    float power[kMaxHighBands] = {};
    int last = 0;
    int pos = (high_band_start_[size_t(bsize)] << bsize) >> esize;
    for (int j = 0; j < n_high; ++j) {
      const int n = sizes[size_t(j)];
      if (ch.high_band_coded[size_t(j)]) {
        float e2 = 0;
        for (int i = 0; i < n; ++i) {
          const float v = exp_at(pos, i);
          e2 += v * v;
        }
        power[j] = e2 / float(n);
        last = j;
      }
      pos += (n << bsize) >> esize;
    }
    pos = (coefs_start_ << bsize) >> esize;
    int c1 = 0;
    for (int j = -1; j < n_high; ++j) {
      const int n = j < 0 ? std::max(high_band_start_[size_t(bsize)] - coefs_start_, 0) : sizes[size_t(j)];
      if (j >= 0 && ch.high_band_coded[size_t(j)]) {
        float mult1 = power[last] > 0 ? std::sqrt(power[j] / power[last]) : 0.0f;
        mult1 = float(mult1 * std::pow(10.0, ch.high_band_values[size_t(j)] * 0.05));
        mult1 = mult1 / (ch.max_exponent * noise_mult_);
        mult1 *= mdct_norm;
        for (int i = 0; i < n; ++i) put(noise() * exp_at(pos, i) * mult1);
      } else {
        for (int i = 0; i < n; ++i) {
          const float level = c1 < 2048 ? coefs1[c1] : 0.0f;
          ++c1;
          put((level + noise()) * exp_at(pos, i) * mult);
        }
      }
      pos += (n << bsize) >> esize;
    }
    const int n = bl - coefs_end_[size_t(bsize)];
    // The shift steps back one current-size coefficient in exponent units, taking the exponent
    // just below the coded range.
    const float mult1 = mult * exps[std::clamp(pos + ((-(1 << bsize)) >> esize), 0, 2047)];
    for (int i = 0; i < n; ++i) put(noise() * mult1);
  } else {
    for (int i = 0; i < coefs_start_; ++i) put(0.0f);
    // When exponents were decoded at this block size, index i maps to itself, so the clamped
    // lookup is skipped.
    if (bsize == esize && coefs_start_ + nb_coefs <= bl) {
      // Exponents of this very block size: one per coefficient.
      for (int i = 0; i < nb_coefs; ++i) coefs[out + i] = coefs1[i] * exps[i] * mult;
      out += nb_coefs;
    } else {
      for (int i = 0; i < nb_coefs; ++i) put(coefs1[i] * exp_at(0, i) * mult);
    }
    const int n = bl - coefs_end_[size_t(bsize)];
    for (int i = 0; i < n; ++i) put(0.0f);
  }
}

}  // namespace zantho::wma
