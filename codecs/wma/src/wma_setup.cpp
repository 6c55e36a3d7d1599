// WMA versions 1 and 2: every stream-dependent figure, derived once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tables/wma_tables.hpp"
#include "wma/wma_decoder.hpp"
#include "wma_fixed_tables.hpp"

namespace zantho::wma {
namespace {

// Derives every stream-dependent figure of a WMA version 1 or 2 decoder from the stream
// parameters: version and flags from the format tag and extradata, then frame and block sizes, the
// noise-coding cutoff, per-block-size exponent and high-band layouts, sine windows, noise table,
// code trees, MDCTs and exponent tables. create fills a fresh decoder in that order, and later
// steps read earlier results: nb_block_sizes_ bounds every per-size loop, and high_freq_ sets
// high_band_start_. normalised_rate maps a version 2 rate down to the nearest listed rate at or
// below it, for example 48000 to 44100 and 12000 to 11025. Version 1 rates, and rates under 8000,
// pass through unchanged.
int normalised_rate(int version, uint32_t rate) {
  if (version == 1) return int(rate);
  if (rate >= 44100) return 44100;
  if (rate >= 22050) return 22050;
  if (rate >= 16000) return 16000;
  if (rate >= 11025) return 11025;
  if (rate >= 8000) return 8000;
  return int(rate);
}

// Zero is guarded because __builtin_clz(0) is undefined, so both 0 and 1 give 0; for example, 40
// gives 5.
int floor_log2(uint32_t x) { return x == 0 ? 0 : 31 - __builtin_clz(x); }

}  // namespace

Status WmaDecoder::init_coef_reader(CoefReader& reader, int table) {
  const tables::CoefTable& t = tables::coef_tables[table];
  if (auto st = codec::build_vlc_from_codes(reader.vlc, 9, t.lengths, t.codes); !st) return st;
  const size_t n = t.codes.size();
  reader.run.assign(n, 0);
  reader.level.assign(n, 0.0f);
  size_t i = 2;
  for (size_t l = 0; l < t.run_counts.size() && i < n; ++l) {
    for (uint16_t r = 0; r < t.run_counts[l] && i < n; ++r, ++i) {
      reader.run[i] = r;
      reader.level[i] = float(l + 1);
    }
  }
  return Ok{};
}

Expected<WmaDecoder> WmaDecoder::create(const StreamParams& s) {
  WmaDecoder d;
  if (s.format_tag == 0x0160) d.version_ = 1;
  else if (s.format_tag == 0x0161) d.version_ = 2;
  else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "unsupported WMA format tag: 0x%04x", s.format_tag);
    return DecoderError::unsupported(buf);
  }
  if (s.block_align == 0) return DecoderError::invalid("block_align is not set");
  if (s.channels != 1 && s.channels != 2) return DecoderError::unsupported("only mono/stereo supported");
  d.channels_ = s.channels;
  d.sample_rate_ = s.sample_rate;
  d.bit_rate_ = s.bit_rate;
  d.block_align_ = s.block_align;

  // The flags byte is extradata byte 2 for version 1 and byte 4 for version 2. Extradata that is
  // too short leaves every flag off. Bit 1 selects VLC exponents, bit 2 the bit reservoir, bit 4
  // variable block lengths, and bits 3 and 4 feed the block-size count below.
  unsigned flags = 0;
  const auto& x = s.extradata;
  if (d.version_ == 1 && x.size() >= 4) flags = x[2];
  else if (d.version_ == 2 && x.size() >= 6) flags = x[4];
  d.use_exp_vlc_ = flags & 1;
  d.use_bit_reservoir_ = flags & 2;
  d.use_variable_block_len_ = flags & 4;
  // When the little-endian word at bytes 4 and 5 is 0x0D, variable block length is turned off,
  // whatever bit 4 said.
  if (d.version_ == 2 && x.size() >= 8 && (x[4] | (x[5] << 8)) == 0x0D) d.use_variable_block_len_ = false;

  const uint32_t rate = s.sample_rate;
  if (rate > 50000 || rate == 0 || s.bit_rate == 0) return DecoderError::invalid("invalid audio params");

  // Frames are 512 samples up to 16000 Hz and 1024 up to 22050 Hz. Up to 32000 Hz they are 1024
  // for version 1 and 2048 for version 2, and 2048 above that.
  if (rate <= 16000) d.frame_len_bits_ = 9;
  else if (rate <= 22050) d.frame_len_bits_ = 10;
  else if (rate <= 32000) d.frame_len_bits_ = d.version_ == 1 ? 10 : 11;
  else d.frame_len_bits_ = 11;
  d.frame_len_ = 1 << d.frame_len_bits_;
  d.block_len_bits_ = d.prev_block_len_bits_ = d.next_block_len_bits_ = d.frame_len_bits_;

  if (d.use_variable_block_len_) {
    // For example, flags bits 3 and 4 equal to 1 give nb 2; at 32000 bit/s or more per channel
    // that becomes 4. The cap of frame_len_bits - 7 (4 for 2048 samples) gives 5 sizes, 2048 down
    // to 128, so no block is shorter than 128.
    int nb = int((flags >> 3) & 3) + 1;
    if (s.bit_rate / s.channels >= 32000) nb += 2;
    nb = std::min(nb, d.frame_len_bits_ - 7);
    d.nb_block_sizes_ = nb + 1;
  } else {
    d.nb_block_sizes_ = 1;
  }

  d.use_noise_coding_ = true;
  float high_freq = float(rate) * 0.5f;
  const int norm_rate = normalised_rate(d.version_, rate);
  // bps is bits per sample per channel, and stereo thresholds use it raised by 1.6. At 128000
  // bit/s, stereo, 44100 Hz, bps is about 1.451 and bps1 about 2.32, so noise coding is turned off
  // below.
  const float bps = float(s.bit_rate) / float(uint32_t(s.channels) * rate);
  const float bps1 = s.channels == 2 ? bps * 1.6f : bps;
  {
    // v is bytes per channel per frame, rounded. In the example above, 1.451 * 2048 / 8 + 0.5
    // gives 372, so byte_offset_bits_ is 8 + 2 = 10.
    int v = int(double(bps) * double(d.frame_len_) / 8.0 + 0.5);
    if (v < 1) v = 1;
    d.byte_offset_bits_ = floor_log2(uint32_t(v)) + 2;
  }
  // high_freq starts at the Nyquist frequency, and the branches that turn noise coding off leave
  // it there.
  switch (norm_rate) {
    case 44100:
      if (bps1 >= 0.61f) d.use_noise_coding_ = false;
      else high_freq = high_freq * 0.4f;
      break;
    case 22050:
      if (bps1 >= 1.16f) d.use_noise_coding_ = false;
      else if (bps1 >= 0.72f) high_freq = high_freq * 0.7f;
      else high_freq = high_freq * 0.6f;
      break;
    case 16000:
      high_freq = bps > 0.5f ? high_freq * 0.5f : high_freq * 0.3f;
      break;
    case 11025:
      high_freq = high_freq * 0.7f;
      break;
    case 8000:
      if (bps <= 0.625f) high_freq = high_freq * 0.5f;
      else if (bps <= 0.75f) high_freq = high_freq * 0.65f;
      else d.use_noise_coding_ = false;
      break;
    default:
      if (bps >= 0.8f) high_freq = high_freq * 0.75f;
      else if (bps >= 0.6f) high_freq = high_freq * 0.6f;
      else high_freq = high_freq * 0.5f;
      break;
  }
  d.high_freq_ = high_freq;
  d.coefs_start_ = d.version_ == 1 ? 3 : 0;

  for (int k = 0; k < d.nb_block_sizes_; ++k) {
    const int block_len = d.frame_len_ >> k;
    auto& row = d.exponent_bands_[size_t(k)];
    int count = 0;
    // Band edges sit at the critical frequencies, rounded to coefficient indices. For 2048 samples
    // at 44100 Hz, the 100 Hz edge is (409600 + 22050) / 44100 = 9. The last band is clipped to
    // end at block_len.
    if (d.version_ == 1) {
      // One row per block size (each block size reads its own row).
      int lpos = 0;
      for (int i = 0; i < 25; ++i) {
        int pos = int((int64_t(block_len) * 2 * kCriticalFreqs[i] + rate / 2) / rate);
        if (pos > block_len) pos = block_len;
        row[size_t(count++)] = uint16_t(pos - lpos);
        if (pos >= block_len) break;
        lpos = pos;
      }
    } else {
      // Row a serves 128 << a samples (44100-Hz row 0 sums to 128). Since k never exceeds
      // frame_len_bits - 7, a is never negative. Rates under 22050 Hz always use computed rows.
      const int a = d.frame_len_bits_ - 7 - k;
      const uint8_t* fixed = nullptr;
      if (a < 3) {
        if (rate >= 44100) fixed = kBandRows44100[a];
        else if (rate >= 32000) fixed = kBandRows32000[a];
        else if (rate >= 22050) fixed = kBandRows22050[a];
      }
      if (fixed) {
        count = fixed[0];
        for (int i = 0; i < count; ++i) row[size_t(i)] = fixed[i + 1];
      } else {
        int lpos = 0;
        for (int i = 0; i < 25; ++i) {
          // Computed edges are rounded to multiples of 4, and bands of zero width are dropped. For
          // 2048 samples at 44100 Hz, the 100 Hz edge is (409600 + 88200) / 176400 * 4 = 8.
          int pos = int(((int64_t(block_len) * 2 * kCriticalFreqs[i] + 2 * int64_t(rate)) / (4 * int64_t(rate))) * 4);
          if (pos > block_len) pos = block_len;
          if (pos > lpos) row[size_t(count++)] = uint16_t(pos - lpos);
          if (pos >= block_len) break;
          lpos = pos;
        }
      }
    }
    d.exponent_band_count_[size_t(k)] = count;
    // The top 9% of coefficients are excluded: a 2048-sample frame gives 1864, and halving the
    // block gives 932.
    d.coefs_end_[size_t(k)] = (d.frame_len_ - (d.frame_len_ * 9) / 100) >> k;
    // For example, at 16000 Hz and low bps, high_freq is 2400. With 512 samples that gives 1024 *
    // 2400 / 16000 + 0.5, rounded down to 154.
    d.high_band_start_[size_t(k)] = int((float(2 * block_len) * high_freq) / float(rate) + 0.5);
    int pos = 0, n = 0;
    // High bands are the exponent bands clipped to [high_band_start, coefs_end). Empty ones are
    // skipped, and at most kMaxHighBands are kept.
    for (int j = 0; j < count; ++j) {
      int start = pos;
      pos += row[size_t(j)];
      int end = pos;
      start = std::max(start, d.high_band_start_[size_t(k)]);
      end = std::min(end, d.coefs_end_[size_t(k)]);
      if (end > start && n < kMaxHighBands) d.high_band_sizes_[size_t(k)][size_t(n++)] = uint16_t(end - start);
    }
    d.high_band_count_[size_t(k)] = n;
  }

  // Window i has as many samples as block size i and rises along a quarter sine from near 0 to
  // near 1.
  for (int i = 0; i < d.nb_block_sizes_; ++i) {
    const int n = 1 << (d.frame_len_bits_ - i);
    std::vector<float> w(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) w[size_t(j)] = float(std::sin((j + 0.5) * std::numbers::pi / (2.0 * n)));
    d.windows_.push_back(std::move(w));
  }
  d.reset_block_lengths_ = true;

  // The table stays at 8192 zeros without noise coding. Otherwise a 32-bit linear congruential
  // sequence, read as signed, is scaled so that values span about ±√3·noise_mult.
  d.noise_table_.assign(8192, 0.0f);
  if (d.use_noise_coding_) {
    d.noise_mult_ = d.use_exp_vlc_ ? 0.02f : 0.04f;
    const float norm = float((1.0 / double(1u << 31)) * std::sqrt(3.0) * double(d.noise_mult_));
    uint32_t seed = 1;
    for (int i = 0; i < 8192; ++i) {
      seed = seed * 314159u + 1u;
      d.noise_table_[size_t(i)] = float(int32_t(seed)) * norm;
    }
  }

  // Below 32000 Hz set 2 is always used. Otherwise bps1 under 0.72 picks set 0 and under 1.16
  // picks set 1. Readers 0 and 1 take tables 2·set and 2·set + 1 of the six.
  int set = 2;
  if (rate >= 32000) {
    if (bps1 < 0.72f) set = 0;
    else if (bps1 < 1.16f) set = 1;
  }
  d.coef_set_ = set;
  if (auto st = d.init_coef_reader(d.coef_readers_[0], 2 * set); !st) return st.error();
  if (auto st = d.init_coef_reader(d.coef_readers_[1], 2 * set + 1); !st) return st.error();

  for (int i = 0; i < d.nb_block_sizes_; ++i) d.mdct_.emplace_back(size_t(1) << (d.frame_len_bits_ - i), 1.0 / 32768.0);

  if (d.use_noise_coding_) {
    int8_t lens[37];
    uint16_t syms[37];
    for (int i = 0; i < 37; ++i) {
      syms[i] = kHighBandGainCode[i][0];
      lens[i] = int8_t(kHighBandGainCode[i][1]);
    }
    // Stored symbols are the value plus 18, so the offset of -18 yields gains from -18 to 18
    // across the 37 codes.
    if (auto st = codec::build_vlc_from_lengths(d.hgain_vlc_, 9, lens, syms, -18); !st) return st.error();
  }
  if (d.use_exp_vlc_) {
    if (auto st = codec::build_vlc_from_codes(d.exp_vlc_, 8, tables::exponent_lengths, tables::exponent_codes); !st)
      return st.error();
  } else {
    const int n = std::min(2048, d.frame_len_);
    d.lsp_cos_.resize(size_t(n));
    const double wdel = std::numbers::pi / d.frame_len_;
    for (int i = 0; i < n; ++i) d.lsp_cos_[size_t(i)] = float(2.0 * std::cos(wdel * i));
    // lsp_pow_e_ holds 2^(-(e-126)/4) for exponent byte e. For mantissa step i, a is
    // ((128+i)/256)^(-1/4) and b is the next step's value, starting from 1. So m1 + m2 equals a,
    // and adding m2 once more reaches b: linear interpolation between steps.
    for (int i = 0; i < 256; ++i) d.lsp_pow_e_[size_t(i)] = std::exp2f(float(i - 126) * -0.25f);
    float b = 1.0f;
    for (int i = 127; i >= 0; --i) {
      const int m = 128 + i;
      float a = float(m) * (0.5f / 128.0f);
      a = float(1.0 / std::sqrt(std::sqrt(double(a))));
      d.lsp_pow_m1_[size_t(i)] = 2 * a - b;
      d.lsp_pow_m2_[size_t(i)] = b - a;
      b = a;
    }
  }

  // Index e + 60 holds 10^(e/16) for e from -60 to 95; for example, e = 16 gives 10.
  for (int e = -60; e < 96; ++e) d.exp_power_[size_t(e + 60)] = float(std::pow(10.0, e / 16.0));
  d.ch_ = std::make_unique<std::array<Channel, 2>>();
  // Holds 4096 samples, twice the largest frame of 2048.
  d.output_.assign(4096, 0.0f);
  return d;
}

}  // namespace zantho::wma
