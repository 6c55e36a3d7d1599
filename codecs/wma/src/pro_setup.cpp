// WMA Pro: stream checks, frame geometry, band tables, transforms and code tables.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tables/wma_tables.hpp"
#include "wma/pro_decoder.hpp"

namespace zantho::wma {
namespace {


constexpr int kCriticalFreqs[28] = {100,  200,  300,  400,  510,  630,   770,   920,   1080,  1270,
                                    1480, 1720, 2000, 2320, 2700, 3150,  3700,  4400,  5300,  6400,
                                    7700, 9500, 12000, 15500, 20675, 28575, 41375, 63875};

int floor_log2(uint32_t x) { return x == 0 ? 0 : 31 - __builtin_clz(x); }

std::string format(const char* fmt, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

// Bits per sample come from extradata bytes 0 and 1, the channel mask from bytes 2 to 5 (both
// little-endian), and the flags from byte 14.
Expected<WmaProDecoder> WmaProDecoder::create(const StreamParams& s) {
  WmaProDecoder d;
  if (s.format_tag != 0x0162)
    return DecoderError::unsupported(format("WMA Pro decoder requires format tag 0x0162, got 0x%04x", s.format_tag));
  if (s.block_align == 0) return DecoderError::invalid("WMA Pro block_align is zero");
  if (s.extradata.size() < 18)
    return DecoderError::invalid(format("WMA Pro extradata too short: %zu < 18", s.extradata.size()));
  if (s.sample_rate == 0) return DecoderError::invalid("WMA Pro sample rate is zero");
  const auto& x = s.extradata;
  d.bits_per_sample_ = x[0] | (x[1] << 8);
  const uint32_t mask = uint32_t(x[2]) | uint32_t(x[3]) << 8 | uint32_t(x[4]) << 16 | uint32_t(x[5]) << 24;
  const unsigned flags = x[14];
  if (d.bits_per_sample_ < 1 || d.bits_per_sample_ > 32)
    return DecoderError::unsupported(format("WMA Pro bits per sample %d", d.bits_per_sample_));
  int channels = 0;
  bool layout_ok;
  // A nonzero mask sets the channel count to its number of set bits, which must not exceed the
  // container's channel count.
  if (mask != 0) {
    channels = std::popcount(mask);
    layout_ok = channels >= 1 && channels <= kMaxChannels && channels <= s.channels;
  } else {
    channels = s.channels;
    layout_ok = channels >= 1 && channels <= kMaxChannels;
  }
  if (!layout_ok)
    return DecoderError::unsupported(format("WMA Pro channel layout: stream=%u, mask=0x%08x", unsigned(s.channels), mask));
  d.num_channels_ = channels;
  d.block_align_ = s.block_align;
  d.sample_rate_ = s.sample_rate;

  const uint32_t rate = s.sample_rate;
  // The log2 frame size comes from the rate, and flag bits 1 and 2 shift it; 44100 gives 11, case
  // 1 raises it to 12, or 4096 samples.
  int bits = rate <= 16000 ? 9 : rate <= 22050 ? 10 : rate <= 48000 ? 11 : rate <= 96000 ? 12 : 13;
  switch ((flags >> 1) & 3) {
    case 1: bits += 1; break;
    case 2: bits -= 1; break;
    case 3: bits -= 2; break;
    default: break;
  }
  if (bits >= 14) return DecoderError::unsupported(format("WMA Pro %d-bit frame size", bits));
  d.samples_per_frame_ = 1 << bits;
  const int R = d.samples_per_frame_;
  // Flag bits 3 to 5 give m: up to 2^m subframes, with the shortest R >> m, which must be at least
  // 64. subframe_len_bits_ is 1 for m = 0 and 2 for m = 3.
  const int m = int((flags >> 3) & 7);
  if (m > 5) return DecoderError::invalid("WMA Pro too many subframes");
  if ((R >> m) < 64) return DecoderError::invalid("WMA Pro subframe too small");
  d.max_num_subframes_ = 1 << m;
  d.max_subframe_len_bit_ = m == 2 || m == 4;
  d.subframe_len_bits_ = m == 0 ? 1 : floor_log2(uint32_t(m)) + 1;
  d.min_samples_per_subframe_ = R >> m;
  d.num_block_sizes_ = m + 1;
  d.len_prefix_ = flags & 0x40;
  d.dynamic_range_ = flags & 0x80;
  // For block_align 2048 this gives 11 + 4 = 15 bits.
  d.log2_frame_size_ = floor_log2(s.block_align) + 4;

  for (int i = 0; i < d.num_block_sizes_; ++i) {
    const int n = R >> i;
    auto& off = d.sfb_offsets_[size_t(i)];
    off[0] = 0;
    int band = 1;
    for (int f = 0; f < 28 && band <= 28 && off[size_t(band - 1)] < n; ++f) {
      // The edge is 2·n·f/rate plus 2, rounded down to a multiple of 4; n = 2048, rate 44100 and f
      // = 100 give 9 + 2 = 11, which becomes 8. An edge is kept only when it rises, and the last
      // edge is forced to n.
      const int o = int((int64_t(2) * n * kCriticalFreqs[f]) / rate + 2) & ~3;
      if (o > off[size_t(band - 1)]) off[size_t(band++)] = o;
      if (o >= n) break;
    }
    off[size_t(band - 1)] = n;
    d.num_sfb_[size_t(i)] = band - 1;
    if (band - 1 <= 0) return DecoderError::invalid("WMA Pro scale-factor bands invalid");
  }
  d.band_map_.assign(size_t(kMaxBlockSizes) * kMaxBlockSizes * kMaxBands, 0);
  for (int i = 0; i < d.num_block_sizes_; ++i) {
    for (int b = 0; b < d.num_sfb_[size_t(i)]; ++b) {
      // Maps each band at size i to the band at size xs that holds its midpoint, both measured in
      // full-frame units by shifting left by the size index.
      const int mid = ((d.sfb_offsets_[size_t(i)][size_t(b)] + d.sfb_offsets_[size_t(i)][size_t(b + 1)] - 1) << i) >> 1;
      for (int xs = 0; xs < d.num_block_sizes_; ++xs) {
        int v = 0;
        while (v < 28 && (d.sfb_offsets_[size_t(xs)][size_t(v + 1)] << xs) < mid) ++v;
        d.band_map_[(size_t(i) * kMaxBlockSizes + size_t(xs)) * kMaxBands + size_t(b)] = uint8_t(v);
      }
    }
  }
  // Transforms and sine windows are built for every size from 64 to 8192, whatever the frame size.
  // The scale divides by half the size and by 2^(bits_per_sample - 1).
  for (int l = 6; l <= 13; ++l) {
    const double scale = 1.0 / double(1u << (l - 1)) / double(uint64_t(1) << (d.bits_per_sample_ - 1));
    d.mdct_.emplace_back(size_t(1) << l, scale);
    const int n = 1 << l;
    std::vector<float> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) w[size_t(k)] = float(std::sin((k + 0.5) * std::numbers::pi / (2.0 * n)));
    d.windows_.push_back(std::move(w));
  }
  for (int i = 0; i < d.num_block_sizes_; ++i) {
    const int n = R >> i;
    // The cutoff is (440n + 1.5·rate - 1)/rate, truncated, then kept between 4 and n; n = 2048 at
    // 44100 gives 21.
    const int c = int((int64_t(440) * n + 3 * int64_t(rate / 2) - 1) / rate);
    d.lfe_cutoff_[size_t(i)] = c < 4 ? 4 : std::min(c, n);
  }
  for (int t = 0; t < 7; ++t) {
    const auto& spec = tables::pro_code_tables[t];
    if (auto st = codec::build_vlc_from_lengths(d.vlc_[size_t(t)], spec.first_level_bits, spec.lengths, spec.symbols,
                                                spec.symbol_offset);
        !st)
      return st.error();
  }
  // When mask bit 3 is set, the LFE channel's index is the number of set bits among mask bits 0 to
  // 2, so 0x3F gives 3.
  if (mask & 8) d.lfe_channel_ = std::popcount(mask & 7);
  d.ch_.resize(size_t(channels));
  for (auto& c : d.ch_) {
    c.out.assign(kOutputSize, 0.0f);
    c.prev_block_len = R;
  }
  return d;
}

}  // namespace zantho::wma
