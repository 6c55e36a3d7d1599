// A small writer of WMA Pro streams for the syntax paths our real files never
// reach: 5.1 with an LFE channel, channel groups with the default and with
// rotated matrices, 24 bits per sample, and frames without a length prefix.
// Every frame is one 2048-sample subframe per channel (at most one subframe,
// so the tiling takes no bits), 44.1 kHz; ffmpeg's decoder is the oracle of
// what it writes (fixtures/make_clips.sh). The LFE channel carries nothing
// above its cut-off: ffmpeg keeps such coefficients where we silence them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tables/wma_tables.hpp"

namespace zantho::wma::test {

class BitWriter {
 public:
  void put(uint32_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) bit((value >> i) & 1);
  }
  void bit(bool b) {
    if (size_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (size_ % 8));
    ++size_;
  }
  void append(const BitWriter& o) {
    for (size_t i = 0; i < o.size_; ++i) bit((o.bytes_[i / 8] >> (7 - i % 8)) & 1);
  }
  size_t size() const { return size_; }
  bool at(size_t i) const { return (bytes_[i / 8] >> (7 - i % 8)) & 1; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
};

// The canonical codes of one WMA Pro code table, by symbol.
inline std::map<int, std::pair<uint32_t, unsigned>> pro_codes(int table) {
  const auto& t = tables::pro_code_tables[table];
  std::map<int, std::pair<uint32_t, unsigned>> out;
  uint64_t code = 0;
  for (size_t i = 0; i < t.lengths.size(); ++i) {
    const unsigned len = unsigned(t.lengths[i]);
    out[int(int16_t(t.symbols[i])) + t.symbol_offset] = {uint32_t(code >> (32 - len)), len};
    code += uint64_t(1) << (32 - len);
  }
  return out;
}

struct ProStreamSpec {
  std::string name;
  unsigned channels = 2;
  uint32_t mask = 3;
  unsigned bits_per_sample = 16;
  bool len_prefix = true;
  // Channel groups in order: channel lists; a group of 3 or more uses the
  // default matrix unless `rotated`; a pair uses the stereo matrix.
  std::vector<std::vector<unsigned>> groups;
  bool rotated = false;
  unsigned frames = 8;
  // Trims written into frame `trim_frame` (none when both are 0).
  unsigned trim_frame = 0, start_trim = 0, end_trim = 0;
};

class ProStreamWriter {
 public:
  static constexpr unsigned kBlockAlign = 1024;
  static constexpr unsigned kLog2FrameSize = 14;  // floor(log2(1024)) + 4
  static constexpr unsigned kBands = 26;          // 2048-sample subframes at 44.1 kHz

  explicit ProStreamWriter(ProStreamSpec s)
      : spec_(std::move(s)), scale_(pro_codes(tables::kScale)), coef_(pro_codes(tables::kCoef0)),
        vec4_(pro_codes(tables::kVec4)) {}

  std::vector<uint8_t> extradata() const {
    std::vector<uint8_t> x(18, 0);
    x[0] = uint8_t(spec_.bits_per_sample);
    for (int i = 0; i < 4; ++i) x[2 + size_t(i)] = uint8_t(spec_.mask >> (8 * i));
    x[14] = spec_.len_prefix ? 0x40 : 0x00;  // one subframe per frame, no range byte
    return x;
  }

  // The packets, block align bytes each.
  std::vector<uint8_t> packets() const {
    const size_t P = kBlockAlign * 8, header = 6 + kLog2FrameSize;
    std::vector<uint8_t> out;
    if (spec_.len_prefix) {
      for (unsigned f = 0; f < spec_.frames; ++f) {
        BitWriter p;
        p.put(f & 15, 4);
        p.put(0, 2);
        p.put(0, kLog2FrameSize);  // nothing continues
        p.append(frame(f, 0));
        while (p.size() < P) p.bit(false);
        out.insert(out.end(), p.bytes().begin(), p.bytes().end());
      }
      return out;
    }
    // Without a length prefix a frame is decoded once the next packet
    // completes it: each frame fills the rest of its packet and ends with the
    // first 8 bits of the next one.
    const size_t frame_bits = P - header;
    std::vector<BitWriter> frames;
    for (unsigned f = 0; f < spec_.frames; ++f) frames.push_back(frame(f, frame_bits));
    for (unsigned k = 0; k <= spec_.frames; ++k) {
      BitWriter p;
      p.put(k & 15, 4);
      p.put(0, 2);
      p.put(k == 0 ? 0 : 8, kLog2FrameSize);
      if (k > 0)
        for (size_t i = frame_bits - 8; i < frame_bits; ++i) p.bit(frames[k - 1].at(i));
      if (k < spec_.frames)
        for (size_t i = 0; i < frame_bits - 8; ++i) p.bit(frames[k].at(i));
      while (p.size() < P) p.bit(false);
      out.insert(out.end(), p.bytes().begin(), p.bytes().end());
    }
    return out;
  }

  // A RIFF WAVE file holding the stream (the form ffmpeg reads it in).
  std::vector<uint8_t> wav() const {
    const auto x = extradata();
    const auto data = packets();
    std::vector<uint8_t> w;
    auto u16 = [&](uint32_t v) {
      w.push_back(uint8_t(v));
      w.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    };
    auto tag = [&](const char* t) {
      for (int i = 0; i < 4; ++i) w.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    u32(uint32_t(4 + 8 + 18 + x.size() + 8 + data.size()));
    tag("WAVE");
    tag("fmt ");
    u32(uint32_t(18 + x.size()));
    u16(0x0162);
    u16(spec_.channels);
    u32(44100);
    u32(16000);
    u16(kBlockAlign);
    u16(spec_.bits_per_sample);
    u16(uint32_t(x.size()));
    w.insert(w.end(), x.begin(), x.end());
    tag("data");
    u32(uint32_t(data.size()));
    w.insert(w.end(), data.begin(), data.end());
    return w;
  }

 private:
  void code(BitWriter& w, const std::map<int, std::pair<uint32_t, unsigned>>& table, int symbol) const {
    const auto& c = table.at(symbol);
    w.put(c.first, c.second);
  }

  // One frame; `exact_bits` > 0 pads it with subframe filler to that size.
  BitWriter frame(unsigned index, size_t exact_bits) const {
    BitWriter body = subframe(index, 0);
    const bool trim = index == spec_.trim_frame && (spec_.start_trim || spec_.end_trim);
    size_t base = body.size() + (spec_.channels > 1 ? 1 : 0) + 1 + (trim ? 26 : 0);  // post-processing and trims
    size_t filler = 0;
    if (exact_bits) {
      base += 21;  // filler present (already counted) + 2 + 4 + 15 bits of count
      filler = exact_bits - base;
      body = subframe(index, filler);
    }
    BitWriter f;
    if (spec_.len_prefix) f.put(uint32_t(kLog2FrameSize + base + 2), kLog2FrameSize);
    if (spec_.channels > 1) f.bit(false);  // no post-processing
    f.bit(trim);
    if (trim) {
      f.bit(true);
      f.put(spec_.start_trim, 12);  // floor(log2(2 x 2048)) bits
      f.bit(true);
      f.put(spec_.end_trim, 12);
    }
    f.append(body);
    if (spec_.len_prefix) {
      f.bit(false);  // filler bit
      f.bit(false);  // no more frames
    }
    return f;
  }

  BitWriter subframe(unsigned index, size_t filler) const {
    const unsigned C = spec_.channels;
    BitWriter w;
    if (filler) {
      w.bit(true);
      w.put(0, 2);
      w.put(15, 4);
      w.put(uint32_t(filler - 1), 15);
      for (size_t i = 0; i < filler; ++i) w.bit(false);
    } else {
      w.bit(false);
    }
    w.bit(false);  // reserved
    if (C > 1) {
      w.bit(false);  // no transform extension
      std::vector<bool> grouped(C, false);
      unsigned remaining = C;
      for (const auto& g : spec_.groups) {
        if (remaining > 2)
          for (unsigned c = 0; c < C; ++c)
            if (!grouped[c]) w.bit(std::find(g.begin(), g.end(), c) != g.end());
        for (unsigned c : g) grouped[c] = true;
        remaining -= unsigned(g.size());
        if (g.size() == 2) {
          w.bit(false);  // stereo matrix
        } else if (g.size() > 2) {
          w.bit(true);  // transform
          w.bit(spec_.rotated);
          if (spec_.rotated) {
            const unsigned n = unsigned(g.size());
            for (unsigned i = 0; i < n * (n - 1) / 2; ++i) w.put((7 * i + 5 + index) % 64, 6);
            for (unsigned i = 0; i < n; ++i) w.bit((i + index) % 3 != 0);
          }
        }
        if (g.size() >= 2) {
          // Every other frame transforms all bands; the rest alternate band by band.
          w.bit(index % 2 == 0);
          if (index % 2 != 0)
            for (unsigned b = 0; b < kBands; ++b) w.bit(b % 2 == 0);
        }
      }
    }
    for (unsigned c = 0; c < C; ++c) w.bit(true);  // every channel carries coefficients
    w.bit(false);                                  // no vector counts: all len
    w.put(uint32_t((index % 5) - 2) & 63, 6);      // quantisation step offset
    if (C > 1) {
      w.put(2, 3);  // modifiers of 2 bits
      for (unsigned c = 0; c < C; ++c) {
        w.bit(c % 2 == 1);
        if (c % 2 == 1) w.put(c % 4, 2);
      }
    }
    for (unsigned c = 0; c < C; ++c) {
      w.put(c % 4, 2);  // scale-factor step
      for (unsigned b = 0; b < kBands; ++b) code(w, scale_, (b + c + index) % 3 == 0 ? 1 : (b % 3 == 1 ? -1 : 0));
    }
    for (unsigned c = 0; c < C; ++c) {
      w.bit(false);  // coefficient set 0
      // Vector part: one quad of ones, then zero quads until run-level mode.
      code(w, vec4_, 0x1111);
      for (int i = 0; i < 4; ++i) w.bit((i + c) % 2 == 0);
      for (int q = 0; q < 3; ++q) code(w, vec4_, 0);
      // Run-level part: a few tones that differ by channel and frame. The LFE
      // channel, as an encoder codes it, stays below its cut-off (21 here).
      if (c == lfe_channel()) {
        code(w, coef_, 2);
        w.bit(true);
        code(w, coef_, 2);
        w.bit(false);
        code(w, coef_, 1);
        continue;
      }
      for (unsigned k = 0; k < 12; ++k) {
        const int sym = 2 + int((k + c + index) % 3);  // runs 0, 1, 2 of level 1
        code(w, coef_, sym);
        w.bit((k + c) % 2 == 0);
        // An escape with a large level and a long skip now and then.
        if (k % 5 == 4) {
          code(w, coef_, 0);
          w.bit(false);
          w.put(40 + 10 * c + index, 8);  // level
          w.bit(true);
          w.bit(true);
          w.bit(false);
          w.put(20 + c, 11);  // skip of 20 + c + 4
          w.bit(true);
        }
      }
      code(w, coef_, 1);  // end of block
    }
    return w;
  }

  // Index of the LFE channel (mask bit 3), or none.
  unsigned lfe_channel() const {
    if (!(spec_.mask & 8)) return ~0u;
    return unsigned(__builtin_popcount(spec_.mask & 7));
  }

  ProStreamSpec spec_;
  std::map<int, std::pair<uint32_t, unsigned>> scale_, coef_, vec4_;
};

}  // namespace zantho::wma::test
