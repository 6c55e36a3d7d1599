// WMA Pro: packets, the frame reservoir, frames and their channel tiling.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wma/pro_decoder.hpp"

namespace zantho::wma {
namespace {


// The most leftover packet bits kept for the next packet; a larger remainder is reported as an
// error.
constexpr size_t kMaxSavedBits = 262144;

// Messages longer than the 160-byte buffer are cut off by snprintf.
std::string format(const char* fmt, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Appends the next n bits of r at bit position `at` of `buf` (which grows).
void append_bits(std::vector<uint8_t>& buf, size_t at, BitReader& r, size_t n) {
  // The bits are ORed in, so the bits of buf from `at` onward must already be zero; resize
  // zero-fills only the new bytes. Bits are written in chunks up to each byte boundary; with at =
  // 5 and n = 6, 3 bits fill the low end of byte 0 and 3 bits fill the top of byte 1.
  buf.resize((at + n + 7) / 8, 0);
  while (n > 0) {
    const unsigned take = unsigned(std::min<size_t>(n, 8 - (at & 7)));
    const uint32_t v = r.get(take);
    buf[at / 8] |= uint8_t(v << (8 - (at & 7) - take));
    at += take;
    n -= take;
  }
}

// Maps 0 to 0, since __builtin_clz(0) is undefined.
int floor_log2(uint32_t x) { return x == 0 ? 0 : 31 - __builtin_clz(x); }

}  // namespace

// The next n bits of r as bytes, most significant first, zero-padded.
std::vector<uint8_t> take_bits(BitReader& r, size_t n) {
  std::vector<uint8_t> out;
  append_bits(out, 0, r, n);
  return out;
}

// Empty data flushes only once: it drops the reservoir and the buffered input, then emits one
// frame per channel of R samples, where the first R/2 are the carried overlap and the rest are
// zeros. Later empty calls return no block.
Expected<std::optional<AudioBlock>> WmaProDecoder::decode_packet(std::span<const uint8_t> data, uint32_t pts) {
  if (data.empty()) {
    if (flushed_) return std::optional<AudioBlock>{};
    flushed_ = true;
    drop_reservoir();
    input_.clear();
    pending_pts_set_ = false;
    Frame f;
    const int R = samples_per_frame_;
    for (const auto& c : ch_) {
      std::vector<float> v(size_t(R), 0.0f);
      std::copy_n(c.out.begin(), R / 2, v.begin());
      f.channels.push_back(std::move(v));
    }
    std::vector<Frame> frames;
    frames.push_back(std::move(f));
    return pack_output(frames, pts);
  }
  // The block takes the pts of the call that began the buffered input.
  if (input_.empty()) {
    pending_pts_set_ = true;
    pending_pts_ = pts;
  }
  input_.insert(input_.end(), data.begin(), data.end());
  const uint32_t block_pts = pending_pts_;
  std::vector<Frame> frames;
  std::optional<DecoderError> first_error;
  uint32_t skipped = 0;
  size_t used = 0;
  // Only whole block_align packets are decoded; a partial tail stays in input_ for the next call.
  while (input_.size() - used >= size_t(block_align_)) {
    std::span<const uint8_t> packet(input_.data() + used, size_t(block_align_));
    used += size_t(block_align_);
    // A damaged packet costs only its own frames.
    const size_t mark = frames.size();
    // A failed packet drops only the frames it pushed, and decoding goes on; the error is returned
    // only when no frame at all was produced.
    if (auto st = process_packet(packet, frames); !st) {
      frames.resize(mark);
      if (!first_error) first_error = st.error();
      ++skipped;
    }
    if (used == input_.size()) pending_pts_set_ = false;
  }
  input_.erase(input_.begin(), input_.begin() + ptrdiff_t(used));
  auto block = pack_output(frames, block_pts);
  if (first_error) {
    if (!block) return *first_error;
    block->skipped_units = skipped;
    block->skip_reason = first_error->message;
  }
  return block;
}

// The packet header is a 4-bit sequence number and 2 skipped bits, then c, a log2_frame_size_-bit
// count of the bits that continue the frame started in an earlier packet.
Status WmaProDecoder::process_packet(std::span<const uint8_t> packet, std::vector<Frame>& frames) {
  const size_t P = packet.size() * 8;
  BitReader r(packet, P, P + 8);
  const int seq = int(r.get(4));
  r.skip(2);
  const size_t c = r.get(unsigned(log2_frame_size_));
  if (seq_seen_ && !packet_loss_ && seq != ((last_seq_ + 1) & 15)) packet_loss_ = true;
  last_seq_ = seq;
  seq_seen_ = true;
  const bool lost = packet_loss_;
  const size_t remaining = P - std::min(P, r.bits_read());
  const size_t n = std::min(c, remaining);
  bool reservoir_done = false;
  // The continuation bits join the saved partial frame. When c exceeds what this packet holds, the
  // frame runs on into the next packet and nothing is decoded yet.
  if (n > 0 && saved_bits_ > 0 && !lost) {
    // A frame longer than any frame can be is damage: start again at the next frame.
    const size_t largest = size_t(1) << log2_frame_size_;
    if (saved_bits_ + n > largest) {
      drop_reservoir();
      r.skip(n);
      if (c > remaining) return Ok{};
    } else {
      append_bits(reservoir_, saved_bits_, r, n);
      saved_bits_ += n;
      if (c > remaining) return Ok{};
      if (auto st = decode_reservoir(frames); !st) return st;
      reservoir_done = true;
    }
  } else if (n > 0) {
    r.skip(n);
  } else if (saved_bits_ > 0) {
    drop_reservoir();
  }
  if (!reservoir_done) {
    // After a loss the stale reservoir is dropped and the flag cleared, so the next packet starts
    // clean.
    if (lost) {
      drop_reservoir();
      packet_loss_ = false;
    }
    if (c > remaining) return Ok{};
  }
  // Each length-prefixed frame states its own bit length. It is peeked, so decode_frame reads it
  // again, then copied out so the frame's reader stops at that length, and the frame must use
  // exactly that many bits.
  if (len_prefix_) {
    const size_t lfs = size_t(log2_frame_size_);
    while (P > r.bits_read() && P - r.bits_read() > lfs) {
      const size_t len = r.peek(unsigned(lfs));
      // A zero length or one longer than what remains ends the loop; those bits become the
      // reservoir below.
      if (len == 0 || len > P - r.bits_read()) break;
      std::vector<uint8_t> bytes = take_bits(r, len);
      BitReader fr(bytes, len, len + 8);
      std::optional<Frame> frame;
      bool more = false;
      if (auto st = decode_frame(fr, len, frame, more); !st) return st;
      if (frame) frames.push_back(std::move(*frame));
      if (fr.bits_read() != len)
        return DecoderError::invalid(
            format("WMA Pro frame did not consume declared length: %zu != %zu", fr.bits_read(), len));
      if (!more) break;
    }
  }
  // Bits left after the last whole frame begin a frame that the next packet's continuation
  // completes; when none are left, the reservoir is emptied.
  const size_t rest = P > r.bits_read() ? P - r.bits_read() : 0;
  if (rest < 1) {
    drop_reservoir();
  } else {
    if (rest > kMaxSavedBits) {
      r.skip(rest);
      drop_reservoir();
      return DecoderError::invalid("WMA Pro frame reservoir overflow");
    }
    reservoir_ = take_bits(r, rest);
    saved_bits_ = rest;
  }
  return Ok{};
}

// Takes the bytes and clears the reservoir before decoding, so a failing frame leaves no old bits
// behind. The loop needs at least 2 bits and stops when a frame reports no more or makes no
// progress.
Status WmaProDecoder::decode_reservoir(std::vector<Frame>& frames) {
  std::vector<uint8_t> bytes = std::move(reservoir_);
  const size_t bits = saved_bits_;
  drop_reservoir();
  if (bits > bytes.size() * 8) return DecoderError::invalid("bitstream size exceeds buffer");
  BitReader r(bytes, bits, bits + 8);
  while (r.bits_read() + 2 <= bits) {
    const size_t before = r.bits_read();
    std::optional<Frame> frame;
    bool more = false;
    if (auto st = decode_frame(r, bits, frame, more); !st) return st;
    if (frame) frames.push_back(std::move(*frame));
    if (!more || r.bits_read() <= before) break;
  }
  return Ok{};
}

// Splits the R samples of every channel into subframes. m is the lowest position not yet covered
// and at_m counts the channels that sit there. The channels at m all take the next subframe when
// it is shared, when only one of them is there, or when only the minimum length is left; otherwise
// each reads a bit.
Status WmaProDecoder::decode_tiling(BitReader& r) {
  const int R = samples_per_frame_;
  const int C = num_channels_;
  int covered[kMaxChannels] = {};
  for (auto& c : ch_) c.num_subframes = 0;
  int m = 0;
  int at_m = C;
  const bool shared = max_num_subframes_ == 1 ? true : bool(r.get1());
  do {
    bool takes[kMaxChannels] = {};
    bool any = false;
    for (int c = 0; c < C; ++c) {
      if (covered[c] != m) continue;
      if (shared || at_m == 1 || m == R - min_samples_per_subframe_) takes[c] = true;
      else takes[c] = r.get1();
      any |= takes[c];
    }
    // A subframe that no channel takes would never let the tiling end.
    if (!any) return DecoderError::invalid("WMA Pro subframe taken by no channel");
    int len;
    // When only the minimum length remains it is forced. Otherwise len = R >> shift, so with R =
    // 2048 a shift of 3 gives 256.
    if (m == R - min_samples_per_subframe_) {
      len = min_samples_per_subframe_;
    } else {
      int shift;
      if (max_subframe_len_bit_) {
        if (!r.get1()) shift = 0;
        else shift = 1 + (subframe_len_bits_ > 1 ? int(r.get(unsigned(subframe_len_bits_ - 1))) : 0);
      } else {
        shift = int(r.get(unsigned(subframe_len_bits_)));
      }
      len = R >> shift;
      if (len < min_samples_per_subframe_) return DecoderError::invalid("broken WMA Pro subframe length");
    }
    m += len;
    // Channels that took the subframe advance by len. Channels that did not, and sit at or before
    // the new m, pull m down to their position and recount at_m.
    for (int c = 0; c < C; ++c) {
      ChannelCtx& ch = ch_[size_t(c)];
      if (takes[c]) {
        if (ch.num_subframes >= kMaxSubframes) return DecoderError::invalid("WMA Pro num_subframes > 31");
        ch.subframe_len[size_t(ch.num_subframes++)] = len;
        covered[c] += len;
        if (covered[c] > R) return DecoderError::invalid("WMA Pro channel tiling overflow");
      } else if (covered[c] <= m) {
        if (covered[c] < m) {
          m = covered[c];
          at_m = 0;
        }
        ++at_m;
      }
    }
  } while (m < R);
  // Every channel must end up covering exactly R samples.
  for (int c = 0; c < C; ++c)
    if (covered[c] != R) return DecoderError::invalid("WMA Pro incomplete channel tiling");
  return Ok{};
}

// The frame is read in this order: the optional length, the tiling, the skipped channel-transform
// bits, 8 optional dynamic-range bits, the trim flags, and then subframes. Each trim uses
// floor_log2(2R) bits, so 12 bits when R = 2048.
Status WmaProDecoder::decode_frame(BitReader& r, size_t frame_bits, std::optional<Frame>& frame, bool& more) {
  const int R = samples_per_frame_;
  const int C = num_channels_;
  const size_t start_pos = r.bits_read();
  size_t declared = 0;
  if (len_prefix_) declared = r.get(unsigned(log2_frame_size_));
  if (auto st = decode_tiling(r); !st) return st;
  if (C > 1 && r.get1()) {
    if (r.get1()) r.skip(size_t(4) * C * C);
  }
  if (dynamic_range_) r.skip(8);
  int start_trim = 0, end_trim = 0;
  if (r.get1()) {
    const unsigned bits = unsigned(floor_log2(uint32_t(2 * R)));
    if (r.get1()) start_trim = int(r.get(bits));
    if (r.get1()) end_trim = int(r.get(bits));
  }
  for (auto& c : ch_) {
    c.decoded_samples = 0;
    c.cur_subframe = 0;
    c.reuse_sf = false;
  }
  // decode_subframe must raise some channel's decoded_samples, or this loop never ends.
  for (;;) {
    bool done = true;
    for (const auto& c : ch_)
      if (c.decoded_samples < R) done = false;
    if (done) break;
    if (auto st = decode_subframe(r, frame_bits); !st) return st;
  }
  Frame f;
  // The first R samples of out make up the frame, and the next R/2 slide to the front as overlap
  // for the following frame, so out needs at least 3R/2 values.
  for (auto& c : ch_) {
    f.channels.emplace_back(c.out.begin(), c.out.begin() + R);
    std::copy_n(c.out.begin() + R, R / 2, c.out.begin());
  }
  // A skipped frame gives no output but still slides its overlap.
  if (skip_frame_) {
    skip_frame_ = false;
  } else {
    // With R = 2048, start trim 100 and end trim 3000, keep_end is 0, so every channel comes out
    // empty.
    if (start_trim != 0 || end_trim != 0) {
      // The end trim may exceed the frame: clamp instead of wrapping.
      const int keep_end = std::max(R - end_trim, 0);
      const int keep_start = std::min(start_trim, R);
      for (auto& v : f.channels) {
        if (keep_start >= keep_end) v.clear();
        else v = std::vector<float>(v.begin() + keep_start, v.begin() + keep_end);
      }
    }
    frame = std::move(f);
  }
  // declared counts the length field and the rest of the frame plus 2 bits, the one skipped here
  // and the continuation bit read below.
  if (len_prefix_) {
    const size_t consumed = r.bits_read() - start_pos;
    if (declared != consumed + 2)
      return DecoderError::invalid(format("WMA Pro frame length mismatch: declared=%zu, consumed=%zu", declared, consumed));
    r.skip(1);
  } else {
    while (r.bits_read() < frame_bits && r.peek(1) == 0) r.skip(1);
  }
  more = r.bits_read() < frame_bits ? bool(r.get1()) : false;
  ++frame_num_;
  return Ok{};
}

// Frames are interleaved one after another, each sized by channel 0, and shorter channels are
// padded with zeros; two channels of 3 samples give L0 R0 L1 R1 L2 R2. An empty frame list gives
// no block.
std::optional<AudioBlock> WmaProDecoder::pack_output(const std::vector<Frame>& frames, uint32_t pts) const {
  if (frames.empty()) return std::nullopt;
  AudioBlock block;
  block.pts = pts;
  block.sample_rate = sample_rate_;
  block.channels = uint16_t(num_channels_);
  for (const auto& f : frames) {
    const size_t n = f.channels.empty() ? 0 : f.channels[0].size();
    const size_t base = block.samples.size();
    block.samples.resize(base + n * size_t(num_channels_));
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < size_t(num_channels_); ++c)
        block.samples[base + i * size_t(num_channels_) + c] = i < f.channels[c].size() ? f.channels[c][i] : 0.0f;
  }
  return block;
}

}  // namespace zantho::wma
