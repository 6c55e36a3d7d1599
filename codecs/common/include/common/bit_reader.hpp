// Most-significant-bit-first reader over a borrowed byte slice.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace zantho::codec {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data, size_t bit_offset = 0)
      : data_(data), size_bits_(data.size() * 8), limit_(size_bits_) {
    bit_pos_ = bit_offset;
    if (bit_pos_ > total_bits()) bit_pos_ = total_bits();
  }
  // A reader of `size_bits` bits (at most the data's) whose position may run
  // on past them up to `limit`; bits at or past `size_bits` read as zeros.
  BitReader(std::span<const uint8_t> data, size_t size_bits, size_t limit)
      : data_(data), size_bits_(size_bits < data.size() * 8 ? size_bits : data.size() * 8),
        limit_(limit < size_bits_ ? size_bits_ : limit) {}

  size_t total_bits() const { return size_bits_; }
  size_t limit() const { return limit_; }
  size_t bits_read() const { return bit_pos_; }
  size_t bits_left() const { return bit_pos_ < size_bits_ ? size_bits_ - bit_pos_ : 0; }
  bool at_end() const { return bit_pos_ >= size_bits_; }
  // Byte index of the next unread bit (the data length once exhausted).
  size_t position() const { return bit_pos_ / 8; }

  // The next n bits (n <= 32); none when the data runs out first, in which case
  // the bits that were there stay consumed.
  std::optional<uint32_t> read_bits(unsigned n) {
    if (n == 0) return 0u;
    if (n > bits_left()) {
      bit_pos_ = total_bits();
      return std::nullopt;
    }
    uint32_t v = static_cast<uint32_t>(peek64() >> (64 - n));
    bit_pos_ += n;
    return v;
  }
  // read_bits with missing bits counted as zeros: the convention of the
  // picture-layer readers.
  uint32_t get(unsigned n) {
    if (n == 0) return 0;
    uint32_t v = peek(n);
    skip(n);
    return v;
  }
  uint32_t get1() { return get(1); }
  // The next n bits (n <= 32) as a two's-complement value.
  int32_t get_signed(unsigned n) {
    if (n == 0) return 0;
    return int32_t(get(n) << (32 - n)) >> (32 - n);
  }
  // Next n bits (n <= 32) without consuming them; zeros past the end.
  uint32_t peek(unsigned n) const {
    if (n == 0) return 0;
    return static_cast<uint32_t>(peek64() >> (64 - n));
  }
  // Back to an earlier read position.
  void rewind_to(size_t bit) { bit_pos_ = bit < limit_ ? bit : limit_; }
  void skip(size_t n) { bit_pos_ = (n > limit_ - bit_pos_) ? limit_ : bit_pos_ + n; }
  void skip_to_limit() { bit_pos_ = limit_; }
  // 0, 10, 11 -> 0, 1, 2; missing bits read as 0.
  unsigned decode012() {
    if (!get1()) return 0;
    return get1() + 1;
  }

 private:
  // The next bits left-aligned (at least 57 valid), zeros past the end.
  uint64_t peek64() const {
    if (bit_pos_ >= size_bits_) return 0;
    size_t byte = bit_pos_ >> 3;
    unsigned shift = bit_pos_ & 7;
    uint64_t v = 0;
    if (byte + 8 <= data_.size()) {
      std::memcpy(&v, data_.data() + byte, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      v <<= shift;
    } else {
      for (int i = 0; i < 9; ++i) {
        uint64_t b = byte + size_t(i) < data_.size() ? data_[byte + size_t(i)] : 0;
        if (i < 8) v = (v << 8) | b;
        else v = (v << shift) | (b >> (8 - shift));
      }
    }
    const size_t rest = size_bits_ - bit_pos_;
    if (rest < 64) v &= ~uint64_t(0) << (64 - rest);
    return v;
  }

  std::span<const uint8_t> data_;
  size_t size_bits_ = 0;
  size_t limit_ = 0;
  size_t bit_pos_ = 0;
};

}  // namespace zantho::codec
