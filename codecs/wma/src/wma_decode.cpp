// WMA versions 1 and 2: superframes, the bit reservoir, frames and blocks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "signed_level.hpp"
#include "wma/wma_decoder.hpp"

namespace zantho::wma {
namespace {

// Output longer than 255 characters is cut off by snprintf.
std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A reader over `bytes` of `size_bits` bits whose position may run 8 bits on.
Expected<BitReader> sized_reader(std::span<const uint8_t> bytes, size_t size_bits) {
  // The extra 8 bits only raise the reader's limit; the stated size must still fit in the bytes.
  if (size_bits > bytes.size() * 8) return DecoderError::invalid("bitstream size exceeds buffer");
  return BitReader(bytes, size_bits, size_bits + 8);
}

// Bits needed to hold v, e.g. 4 → 3 and 0 → 0.
int bit_length(unsigned v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

}  // namespace

// An empty packet flushes the decoder. The first flush returns one block made from each channel's
// held frame_out tail and drops buffered input. Later flushes return nothing. Otherwise bytes are
// appended to pending_ and every whole block_align_-sized superframe is decoded into one
// interleaved block. Leftover bytes wait for the next packet.
Expected<std::optional<AudioBlock>> WmaDecoder::decode_packet(std::span<const uint8_t> data, uint32_t pts) {
  if (data.empty()) {
    if (flushed_) return std::optional<AudioBlock>{};
    flushed_ = true;
    pending_.clear();
    pending_pts_.reset();
    reservoir_.clear();
    AudioBlock block;
    block.pts = pts;
    block.sample_rate = sample_rate_;
    block.channels = channels_;
    block.samples.resize(size_t(frame_len_) * channels_);
    for (int i = 0; i < frame_len_; ++i)
      for (int c = 0; c < channels_; ++c) block.samples[size_t(i) * channels_ + size_t(c)] = (*ch_)[size_t(c)].frame_out[size_t(i)];
    return std::optional<AudioBlock>(std::move(block));
  }
  if (flushed_) return DecoderError::invalid("WMAv1/2 data supplied after decoder flush");
  // The pts of the packet that started the pending bytes stamps the output.
  if (pending_.empty()) pending_pts_ = pts;
  pending_.insert(pending_.end(), data.begin(), data.end());
  AudioBlock block;
  block.pts = pending_pts_.value_or(pts);
  block.sample_rate = sample_rate_;
  block.channels = channels_;
  std::optional<DecoderError> first_error;
  size_t used = 0;
  // e.g. block_align 1000 and 2500 pending bytes decode two superframes and keep 500 bytes.
  while (pending_.size() - used >= block_align_) {
    std::span<const uint8_t> sf(pending_.data() + used, block_align_);
    used += block_align_;
    // A damaged superframe costs only its own samples.
    const size_t mark = block.samples.size();
    if (auto st = decode_superframe(sf, block.samples); !st) {
      // Drops whatever the failed superframe had already appended.
      block.samples.resize(mark);
      if (!first_error) first_error = st.error();
      ++block.skipped_units;
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(used));
  if (pending_.empty()) pending_pts_.reset();
  if (first_error) {
    // An error is returned only if nothing decoded; otherwise it travels as skip_reason with the
    // samples.
    if (block.samples.empty()) return *first_error;
    block.skip_reason = first_error->message;
  }
  if (block.samples.empty()) return std::optional<AudioBlock>{};
  return std::optional<AudioBlock>(std::move(block));
}

// Without the bit reservoir, the superframe is a single frame. With it, the header gives a frame
// count and the bit length of the frame that began in the previous superframe. Those bits are
// appended to reservoir_, and that frame is decoded from reservoir_, starting at last_bitoffset_.
// Whole frames are then read from the superframe itself. The unread tail becomes the new
// reservoir, and last_bitoffset_ records the bit where it starts.
Status WmaDecoder::decode_superframe(std::span<const uint8_t> sf, std::vector<float>& out) {
  const size_t len = sf.size();
  std::vector<std::vector<float>> samples(channels_);
  // Every channel receives the same number of samples, so channel 0's count is used for all.
  auto interleave = [&] {
    const size_t n = samples[0].size();
    const size_t base = out.size();
    out.resize(base + n * channels_);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < channels_; ++c) out[base + i * channels_ + c] = samples[c][i];
  };
  auto r0 = sized_reader(sf, len * 8);
  if (!r0) return r0.error();
  BitReader& r = r0.value();
  if (!use_bit_reservoir_) {
    if (auto st = decode_frame(r, samples); !st) return st;
    interleave();
    return Ok{};
  }
  r.skip(4);
  // With an empty reservoir there is no straddling frame to count, e.g. a header value of 3 gives
  // 2 frames.
  int nb_frames = int(r.get(4)) - (reservoir_.empty() ? 1 : 0);
  if (nb_frames <= 0) {
    const long bits_left = long(len * 8) - 8;
    if (nb_frames < 0 || bits_left <= 8)
      return DecoderError::invalid(format("nb_frames is %d bits left %ld", nb_frames, bits_left));
    // With no frame to finish here, everything after the first byte is stored for the next
    // superframe.
    if (reservoir_.size() + len - 1 > kReservoirSize) return DecoderError::invalid("bit reservoir overflow");
    reservoir_.insert(reservoir_.end(), sf.begin() + 1, sf.end());
    return Ok{};
  }
  if (byte_offset_bits_ + 3 > 32) return DecoderError::invalid("get_bits > 32");
  const size_t bit_offset = r.get(unsigned(byte_offset_bits_ + 3));
  if (bit_offset > r.bits_left()) return DecoderError::invalid("Invalid last frame bit offset");
  if (!reservoir_.empty()) {
    const size_t old_len = reservoir_.size();
    if (old_len + (bit_offset + 7) / 8 > kReservoirSize) return DecoderError::invalid("bit reservoir overflow");
    size_t left = bit_offset;
    while (left >= 8) {
      reservoir_.push_back(uint8_t(r.get(8)));
      left -= 8;
    }
    // A partial byte is left-aligned, e.g. 3 bits 101 become 10100000.
    if (left > 0) reservoir_.push_back(uint8_t(r.get(unsigned(left)) << (8 - left)));
    const size_t bits = old_len * 8 + bit_offset;
    auto rr0 = sized_reader(std::span<const uint8_t>(reservoir_.data(), (bits + 7) / 8), bits);
    if (!rr0) return rr0.error();
    BitReader& rr = rr0.value();
    // Skips the bits of the first reservoir byte that the previous superframe's frames already
    // consumed.
    rr.skip(size_t(last_bitoffset_));
    if (auto st = decode_frame(rr, samples); !st) return st;
    --nb_frames;
  }
  // The header is 4 + 4 + (byte_offset_bits_+3) bits, so new frames begin after those plus the
  // bit_offset bits.
  const size_t pos = bit_offset + size_t(byte_offset_bits_) + 11;
  if (pos >= (size_t(1) << 18) || pos > len * 8) return DecoderError::invalid("invalid superframe pos");
  auto tail = sf.subspan(pos / 8);
  auto rt0 = sized_reader(tail, tail.size() * 8);
  if (!rt0) return rt0.error();
  BitReader& rt = rt0.value();
  rt.skip(pos & 7);
  // Makes the first block of these frames read its previous and current lengths explicitly.
  reset_block_lengths_ = true;
  for (int i = 0; i < nb_frames; ++i)
    if (auto st = decode_frame(rt, samples); !st) return st;
  // End position in superframe bits: the byte-aligned start of the tail reader plus what it
  // consumed.
  const size_t e = (pos & ~size_t(7)) + rt.bits_read();
  last_bitoffset_ = int(e & 7);
  // Ending at or past the last byte leaves nothing to carry over.
  if (e / 8 >= len) {
    reservoir_.clear();
  } else {
    if (len - e / 8 > kReservoirSize) return DecoderError::invalid("invalid reservoir len");
    reservoir_.assign(sf.begin() + ptrdiff_t(e / 8), sf.end());
  }
  interleave();
  return Ok{};
}

// frame_out holds two frames' worth of samples. Blocks overlap-add into it until the frame is
// covered. The first frame_len_ samples are then emitted, and the second half moves down as the
// overlap for the next frame.
Status WmaDecoder::decode_frame(BitReader& r, std::vector<std::vector<float>>& samples) {
  block_num_ = 0;
  block_pos_ = 0;
  for (;;) {
    auto done = decode_block(r);
    if (!done) return done.error();
    if (done.value()) break;
  }
  for (size_t c = 0; c < channels_; ++c) {
    auto& fo = (*ch_)[c].frame_out;
    samples[c].insert(samples[c].end(), fo.begin(), fo.begin() + frame_len_);
    std::memmove(fo.data(), fo.data() + frame_len_, sizeof(float) * size_t(frame_len_));
  }
  return Ok{};
}

// Block lengths are coded as reductions from the frame length in bit_length(nb_block_sizes_−1)
// bits. For example, 4 sizes use 2 bits, and with frame_len_bits_ 11 a value of 2 means 512.
Expected<bool> WmaDecoder::decode_block(BitReader& r) {
  if (use_variable_block_len_) {
    const unsigned n = unsigned(bit_length(unsigned(nb_block_sizes_ - 1)));
    if (reset_block_lengths_) {
      reset_block_lengths_ = false;
      unsigned v = r.get(n);
      if (int(v) >= nb_block_sizes_) return DecoderError::invalid("prev_block_len_bits out of range");
      prev_block_len_bits_ = frame_len_bits_ - int(v);
      v = r.get(n);
      if (int(v) >= nb_block_sizes_) return DecoderError::invalid("block_len_bits out of range");
      block_len_bits_ = frame_len_bits_ - int(v);
    } else {
      // Lengths shift one place: prev ← current ← next; only the new next is read.
      prev_block_len_bits_ = block_len_bits_;
      block_len_bits_ = next_block_len_bits_;
    }
    const unsigned v = r.get(n);
    if (int(v) >= nb_block_sizes_) return DecoderError::invalid("next_block_len_bits out of range");
    next_block_len_bits_ = frame_len_bits_ - int(v);
  } else {
    next_block_len_bits_ = prev_block_len_bits_ = block_len_bits_ = frame_len_bits_;
  }
  // bsize 0 is the full frame length; larger indices are shorter blocks.
  const int bsize = frame_len_bits_ - block_len_bits_;
  if (bsize < 0 || bsize >= nb_block_sizes_) return DecoderError::invalid("block_len_bits not initialized");
  block_len_ = 1 << block_len_bits_;
  if (block_pos_ + block_len_ > frame_len_)
    return DecoderError::invalid(format(
        "frame_len overflow: block_pos=%d block_len=%d frame_len=%d prev_bits=%d block_bits=%d next_bits=%d",
        block_pos_, block_len_, frame_len_, prev_block_len_bits_, block_len_bits_, next_block_len_bits_));
  auto& chs = *ch_;
  // Only stereo streams send the mid/side bit.
  if (channels_ == 2) ms_stereo_ = r.get1();
  bool any = false;
  for (size_t c = 0; c < channels_; ++c) {
    chs[c].coded = r.get1();
    any |= chs[c].coded;
  }
  if (any) {
    // 7-bit chunks where 127 continues, e.g. 127 then 5 give 1 + 127 + 5 = 133.
    int total_gain = 1;
    for (;;) {
      if (r.bits_left() < 7) return DecoderError::invalid("total_gain overread");
      const int a = int(r.get(7));
      total_gain += a;
      if (a != 127) break;
    }
    // Escape level width shrinks as gain rises, e.g. gain 20 → 12 bits.
    const int coef_nb_bits = total_gain < 15 ? 13 : total_gain < 32 ? 12 : total_gain < 40 ? 11 : total_gain < 45 ? 10 : 9;
    int nb_coefs[2];
    for (size_t c = 0; c < channels_; ++c) nb_coefs[c] = coefs_end_[size_t(bsize)] - coefs_start_;
    const int n_high = high_band_count_[size_t(bsize)];
    if (use_noise_coding_) {
      for (size_t c = 0; c < channels_; ++c) {
        if (!chs[c].coded) continue;
        for (int i = 0; i < n_high; ++i) {
          const bool coded = r.get1();
          chs[c].high_band_coded[size_t(i)] = coded;
          // Coefficients of a noise-coded high band are not sent as levels, so they come off the
          // run-level count.
          if (coded) nb_coefs[c] -= high_band_sizes_[size_t(bsize)][size_t(i)];
        }
      }
      for (size_t c = 0; c < channels_; ++c) {
        if (!chs[c].coded) continue;
        bool first = true;
        int val = 0;
        for (int i = 0; i < n_high; ++i) {
          if (!chs[c].high_band_coded[size_t(i)]) continue;
          if (first) {
            // The first coded band's gain is absolute (7 bits − 19, so −19..108); later bands add
            // VLC deltas.
            val = int(r.get(7)) - 19;
            first = false;
          } else {
            bool matched;
            const int code = codec::vlc_read(r, hgain_vlc_, 2, matched);
            if (!matched) return DecoderError::invalid("invalid high band gain code");
            val += code;
          }
          chs[c].high_band_values[size_t(i)] = val;
        }
      }
    }
    // Full-length blocks always carry exponents; shorter ones send a bit. Otherwise earlier
    // exponents are reused, possibly from another block size, recorded in exponents_bsize.
    if (block_len_bits_ == frame_len_bits_ || r.get1()) {
      for (size_t c = 0; c < channels_; ++c) {
        if (!chs[c].coded) continue;
        if (use_exp_vlc_) {
          if (auto st = decode_exp_vlc(r, chs[c]); !st) return st.error();
        } else {
          decode_exp_lsp(r, chs[c]);
        }
        chs[c].exponents_bsize = bsize;
        chs[c].exponents_initialized = true;
      }
    }
    for (size_t c = 0; c < channels_; ++c)
      if (chs[c].coded && !chs[c].exponents_initialized) return DecoderError::invalid("exponents not initialized");
    for (size_t c = 0; c < channels_; ++c) {
      if (chs[c].coded) {
        // Under mid/side the second channel uses the second coefficient reader.
        const CoefReader& reader = coef_readers_[(c == 1 && ms_stereo_) ? 1 : 0];
        // Zeroed across the block so positions without a level stay 0.
        std::fill_n(chs[c].coefs1.begin(), block_len_, 0.0f);
        if (auto st = decode_run_level(r, reader, chs[c].coefs1.data(), nb_coefs[c], coef_nb_bits); !st)
          return st.error();
      }
      // Version 1 stereo realigns to a byte after each channel, coded or not, e.g. 13 bits read
      // skips 3.
      if (version_ == 1 && channels_ == 2) r.skip((8 - (r.bits_read() & 7)) & 7);
    }
    // e.g. block 256: half 128 → 1/128; version 1 scales this by √128, giving ≈ 0.0884.
    const int half = block_len_ / 2;
    float mdct_norm = 1.0f / float(half);
    if (version_ == 1) mdct_norm *= std::sqrt(float(half));
    for (size_t c = 0; c < channels_; ++c) {
      if (!chs[c].coded) continue;
      // The negated comparison also catches NaN; mult divides by this value.
      if (!(chs[c].max_exponent > 0.0f) || !std::isfinite(chs[c].max_exponent))
        return DecoderError::invalid("exponents are all zero");
      const float mult = float(std::pow(10.0, total_gain * 0.05) / chs[c].max_exponent) * mdct_norm;
      reconstruct(chs[c], bsize, mult, mdct_norm, nb_coefs[c]);
    }
    if (ms_stereo_ && chs[1].coded) {
      // Mid is zeroed and marked coded so block_next still inverse-transforms it when only side
      // was sent.
      if (!chs[0].coded) {
        std::fill_n(chs[0].coefs.begin(), block_len_, 0.0f);
        chs[0].coded = true;
      }
      for (int i = 0; i < block_len_; ++i) {
        const float a = chs[0].coefs[size_t(i)], b = chs[1].coefs[size_t(i)];
        chs[0].coefs[size_t(i)] = a + b;
        chs[1].coefs[size_t(i)] = a - b;
      }
    }
  }
  return block_next(bsize);
}

// Each channel's block is inverse-transformed into output_ (2·bl samples). Its first half is
// overlap-added into frame_out with a window matching the shorter of this block and the previous
// one. The second half is stored with a window matching the next block. When channel 1 is uncoded
// under mid/side, output_ still holds channel 0's result, and channel 1 gets the same samples.
// Returns true once the blocks cover the frame.
bool WmaDecoder::block_next(int bsize) {
  auto& chs = *ch_;
  const int bl = block_len_;
  for (size_t c = 0; c < channels_; ++c) {
    if (chs[c].coded) mdct_[size_t(bsize)].imdct_full(output_.data(), chs[c].coefs.data());
    else if (!(ms_stereo_ && c == 1)) std::fill_n(output_.begin(), 2 * bl, 0.0f);
    // Block centre sits half a frame in, e.g. frame 2048, block 512 at position 0 → offset 768.
    float* out = chs[c].frame_out.data() + frame_len_ / 2 + block_pos_ - bl / 2;
    const float* in = output_.data();
    if (block_len_bits_ <= prev_block_len_bits_) {
      const float* w = windows_[size_t(bsize)].data();
      for (int i = 0; i < bl; ++i) out[i] += in[i] * w[i];
    } else {
      // A shorter previous block overlaps only m centred samples. The first n outputs are left as
      // they are and the last n are overwritten unwindowed, e.g. bl 512, prev 128 → n 192.
      const int m = 1 << prev_block_len_bits_;
      const int n = (bl - m) / 2;
      const float* w = windows_[size_t(frame_len_bits_ - prev_block_len_bits_)].data();
      for (int i = 0; i < m; ++i) out[n + i] += in[n + i] * w[i];
      for (int i = 0; i < n; ++i) out[n + m + i] = in[n + m + i];
    }
    out += bl;
    in += bl;
    // This half is assigned, not added, because it starts the tail the next block overlaps.
    if (block_len_bits_ <= next_block_len_bits_) {
      const float* w = windows_[size_t(bsize)].data();
      for (int i = 0; i < bl; ++i) out[i] = in[i] * w[bl - 1 - i];
    } else {
      const int m = 1 << next_block_len_bits_;
      const int n = (bl - m) / 2;
      const float* w = windows_[size_t(frame_len_bits_ - next_block_len_bits_)].data();
      for (int i = 0; i < n; ++i) out[i] = in[i];
      for (int i = 0; i < m; ++i) out[n + i] = in[n + i] * w[m - 1 - i];
      for (int i = 0; i < n; ++i) out[n + m + i] = 0.0f;
    }
  }
  ++block_num_;
  block_pos_ += bl;
  return block_pos_ >= frame_len_;
}

// Symbol 1 ends the block, symbol 0 is an escape with a coef_nb_bits level and a frame_len_bits_
// run, and larger symbols index the run and level tables. The mask keeps every store inside the
// block, e.g. block 256 and offset 300 write index 44. Overrunning limit is still reported after
// the loop.
Status WmaDecoder::decode_run_level(BitReader& reader_in, const CoefReader& reader, float* out, int limit,
                                    int coef_nb_bits) {
  // A local copy keeps the read position in registers across the stores;
  // it goes back on every way out.
  BitReader r = reader_in;
  // Runs on every return, including error returns, so the caller's reader always ends where this
  // copy stopped.
  struct WriteBack {
    BitReader& to;
    const BitReader& from;
    ~WriteBack() { to = from; }
  } write_back{reader_in, r};
  const int mask = block_len_ - 1;
  int offset = 0;
  while (offset < limit) {
    const int code = codec::vlc_read(r, reader.vlc, 3);
    if (code < 0) return DecoderError::invalid("invalid coefficient code");
    if (code > 1) {
      offset += reader.run[size_t(code)];
      out[offset & mask] = signed_level(reader.level[size_t(code)], r.get1());
    } else if (code == 1) {
      break;
    } else {
      const float level = float(r.get(unsigned(coef_nb_bits)));
      offset += int(r.get(unsigned(frame_len_bits_)));
      out[offset & mask] = signed_level(level, r.get1());
    }
    ++offset;
  }
  if (offset > limit) return DecoderError::invalid("overflow in spectral RLE");
  return Ok{};
}

}  // namespace zantho::wma
