/*
 * Computes MD5 digests in pieces. update passes bytes through a 64-byte buffer into block, which
 * unpacks each block into sixteen little-endian words. block then runs the 64 unrolled steps on a
 * copy of the state and adds the copy back. finish appends the padding and the bit length through
 * update, then emits the four state words little-endian. hex wraps the whole sequence for one-shot
 * use.
 */
#include "md5.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace zantho::tool {
namespace {
constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// One of the 64 steps, with its function, message word and shift known at
// compile time: unrolled, the register renaming of a, b, c, d costs nothing.
template <size_t I>
inline void step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t* m) {
  uint32_t f;
  // These are the four round functions; the first takes each bit from c where b has that bit set
  // and from d elsewhere.
  if constexpr (I < 16) f = d ^ (b & (c ^ d));
  else if constexpr (I < 32) f = c ^ (d & (b ^ c));
  else if constexpr (I < 48) f = b ^ c ^ d;
  else f = c ^ (b | ~d);
  // This is the message-word order of each round; for I = 17 it gives (5*17+1) % 16 = 6.
  constexpr size_t g = I < 16 ? I : I < 32 ? (5 * I + 1) % 16 : I < 48 ? (3 * I + 5) % 16 : (7 * I) % 16;
  // The roles rotate: the new (a, b, c, d) is the old (d, new b, b, c).
  uint32_t t = d;
  d = c;
  c = b;
  b = b + std::rotl(a + f + kK[I] + m[g], kS[I]);
  a = t;
}
}  // namespace

Md5::Md5() : a_(0x67452301), b_(0xefcdab89), c_(0x98badcfe), d_(0x10325476) {}

void Md5::block(const uint8_t* p) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(p[i * 4]) | uint32_t(p[i * 4 + 1]) << 8 | uint32_t(p[i * 4 + 2]) << 16 |
           uint32_t(p[i * 4 + 3]) << 24;
  uint32_t a = a_, b = b_, c = c_, d = d_;
  [&]<size_t... I>(std::index_sequence<I...>) { (step<I>(a, b, c, d, m), ...); }(std::make_index_sequence<64>{});
  a_ += a; b_ += b; c_ += c; d_ += d;
}

void Md5::update(std::span<const uint8_t> data) {
  length_ += data.size();
  size_t i = 0;
  // A partly filled buffer is topped up first; if the data does not fill it, the bytes wait there
  // for the next call.
  if (used_) {
    size_t take = std::min(data.size(), size_t(64) - used_);
    std::memcpy(buffer_ + used_, data.data(), take);
    used_ += take;
    i = take;
    if (used_ < 64) return;
    block(buffer_);
    used_ = 0;
  }
  // Whole blocks are hashed straight from the input without copying.
  for (; i + 64 <= data.size(); i += 64) block(data.data() + i);
  std::memcpy(buffer_, data.data() + i, data.size() - i);
  used_ = data.size() - i;
}

std::array<uint8_t, 16> Md5::finish() {
  // The bit count is taken before padding, because update adds the padding and the length bytes to
  // length_.
  uint64_t bits = length_ * 8;
  uint8_t pad[72] = {0x80};
  // Pads to 56 mod 64 so that the 8 length bytes end a block; with 60 bytes buffered, 60 bytes of
  // padding reach byte 56 of the next block.
  size_t padlen = (used_ < 56) ? 56 - used_ : 120 - used_;
  update(std::span<const uint8_t>(pad, padlen));
  uint8_t len[8];
  for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (8 * i));
  update(std::span<const uint8_t>(len, 8));
  std::array<uint8_t, 16> out;
  uint32_t words[4] = {a_, b_, c_, d_};
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  return out;
}

std::string Md5::finish_hex() {
  auto d = finish();
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) { s.push_back(digits[b >> 4]); s.push_back(digits[b & 15]); }
  return s;
}

std::string Md5::hex(std::span<const uint8_t> data) {
  Md5 m;
  m.update(data);
  return m.finish_hex();
}

}  // namespace zantho::tool
