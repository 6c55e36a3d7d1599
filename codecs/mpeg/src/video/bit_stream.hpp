// MSB-first bit reader over a byte slice. Bits past the end read as 0, so a
// read never fails by itself; callers check `overrun()` where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zantho::mpeg2 {

class BitStream {
 public:
  BitStream() = default;
  explicit BitStream(std::span<const uint8_t> data)
      : data_(data.data()), size_(data.size()), size_bits_(uint64_t(data.size()) * 8) {}

  // Up to 32 bits without moving.
  uint32_t show_bits(int n) const {
    if (n == 0) return 0;
    return uint32_t(window() >> (64 - n));
  }
  void skip_bits(int n) {
    pos_ += uint64_t(n);
    if (pos_ > kMaxPos) pos_ = kMaxPos;  // saturate far beyond any real slice
  }
  uint32_t get_bits(int n) {
    uint32_t v = show_bits(n);
    skip_bits(n);
    return v;
  }
  bool get_bit() { return get_bits(1) != 0; }
  // Signed value of n bits (two's complement).
  int32_t get_sbits(int n) {
    uint32_t v = get_bits(n);
    return int32_t(v << (32 - n)) >> (32 - n);
  }
  // extra_information: while the next bit is 1 skip it and a byte; then the 0 bit.
  // False when the data ran out before the 0 bit.
  bool skip_extra_information() {
    while (!overrun() && get_bit()) skip_bits(8);
    if (overrun()) return false;
    return true;
  }

  uint64_t position() const { return pos_; }
  uint64_t size_bits() const { return size_bits_; }
  int64_t bits_left() const { return int64_t(size_bits_) - int64_t(pos_); }
  bool overrun() const { return pos_ > size_bits_; }

 private:
  static constexpr uint64_t kMaxPos = uint64_t(1) << 60;

  // The 64 bits starting at the current position, left-aligned.
  uint64_t window() const {
    uint64_t byte = pos_ >> 3;
    uint64_t v = 0;
    if (byte + 8 <= size_) {
      uint8_t b[8];
      std::memcpy(b, data_ + byte, 8);
      v = (uint64_t(b[0]) << 56) | (uint64_t(b[1]) << 48) | (uint64_t(b[2]) << 40) |
          (uint64_t(b[3]) << 32) | (uint64_t(b[4]) << 24) | (uint64_t(b[5]) << 16) |
          (uint64_t(b[6]) << 8) | uint64_t(b[7]);
    } else {
      for (int i = 0; i < 8; ++i) {
        v <<= 8;
        if (byte + uint64_t(i) < size_) v |= data_[byte + uint64_t(i)];
      }
    }
    return v << (pos_ & 7);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t size_bits_ = 0;
  uint64_t pos_ = 0;
};

}  // namespace zantho::mpeg2
