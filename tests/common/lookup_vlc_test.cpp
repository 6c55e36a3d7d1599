// Multi-level code tables: the builders' codes, limits and errors, and the
// lookup; plus the bit reader's sized form that both audio decoders use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bit_reader.hpp"
#include "common/lookup_vlc.hpp"

namespace zantho::codec {
namespace {

// Packs a string of '0' and '1' most significant bit first, zero-padding the last byte; "101"
// becomes 0xA0.
std::vector<uint8_t> bits_to_bytes(const std::string& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

TEST(SizedBitReader, ZerosPastTheSizeAndTheLimit) {
  const std::vector<uint8_t> data = {0xFF, 0xFF};
  // Only 11 bits hold data, but the position may advance to 19; reads beyond bit 11 yield zeros.
  BitReader r(data, 11, 19);  // 11 bits, position may run to 19
  EXPECT_EQ(r.get(0), 0u);
  EXPECT_EQ(r.bits_read(), 0u);
  r.skip(8);
  // After skip(8), bits 8 to 10 are 111, and two zero bits follow to give 11100; the position
  // still moves by the full 5, to 13.
  EXPECT_EQ(r.get(5), 0b11100u);  // 3 bits left: they, then zeros
  EXPECT_EQ(r.bits_read(), 13u);
  EXPECT_EQ(r.get(5), 0u);
  EXPECT_EQ(r.get(5), 0u);
  // The second zero read would reach 23, but the position stops at the limit of 19.
  EXPECT_EQ(r.bits_read(), 19u);  // stops at the limit
  EXPECT_EQ(r.bits_left(), 0u);
}

TEST(SizedBitReader, SignedSixBits) {
  const auto a = bits_to_bytes("100000011111");
  BitReader r(a, 12, 20);
  // Six bits are read as two's complement: 100000 is -32 and 011111 is 31.
  EXPECT_EQ(r.get_signed(6), -32);
  EXPECT_EQ(r.get_signed(6), 31);
}

TEST(LookupVlc, CodesFromLengthsAreCanonical) {
  LookupVlc v;
  const int8_t lens[] = {1, 2, 2};
  // Lengths 1, 2 and 2 get canonical codes in symbol order: 0, 10 and 11. With no symbol list, the
  // index is returned.
  ASSERT_TRUE(build_vlc_from_lengths(v, 4, lens, {}, 0));
  const char* words[] = {"0", "10", "11"};
  for (int sym = 0; sym < 3; ++sym) {
    const auto bytes = bits_to_bytes(std::string(words[sym]) + "0000");
    BitReader r(bytes);
    EXPECT_EQ(vlc_read(r, v, 1), sym);
    EXPECT_EQ(r.bits_read(), std::string(words[sym]).size());
  }
}

TEST(LookupVlc, BuilderErrors) {
  struct Case {
    std::vector<int8_t> lens;
    const char* error;  // nullptr: builds
  };
  // Three 1-bit codes need more code space than exists. In {2, 1}, the code after 00 would begin
  // at 01, which is no valid 1-bit code. A negative length skips code space without a symbol.
  const Case cases[] = {
      {{1, 1, 1}, "Overdetermined VLC tree"},
      {{2, 1}, "Invalid VLC (length 1)"},
      {{-1, 1}, nullptr},
      {{1, 2, 3, 3}, nullptr},
  };
  for (const auto& c : cases) {
    LookupVlc v;
    auto st = build_vlc_from_lengths(v, 4, c.lens, {}, 0);
    if (c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, c.error);
      EXPECT_EQ(st.error().kind, DecoderError::Kind::InvalidData);
    } else {
      EXPECT_TRUE(st);
    }
  }
  LookupVlc v;
  const uint8_t lens1[] = {2};
  const uint32_t codes1[] = {5};
  // Code 5 needs three bits, more than its length of 2, and the error names symbol 0.
  auto st = build_vlc_from_codes(v, 9, lens1, codes1);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Invalid code 5 for 0");
  const uint8_t lens2[] = {28};
  const uint32_t codes2[] = {1};
  st = build_vlc_from_codes(v, 9, lens2, codes2);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "Too long VLC (28)");
  const uint8_t lens3[] = {2, 2};
  const uint32_t codes3[] = {1, 1};
  // Two symbols with the same 2-bit code are refused.
  st = build_vlc_from_codes(v, 9, lens3, codes3);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "incorrect VLC codes");
}

TEST(LookupVlc, SkippedCodeSpaceAndMisses) {
  LookupVlc v;
  const int8_t lens[] = {-1, 1};  // code "1" for index 1; "0" is no code
  ASSERT_TRUE(build_vlc_from_lengths(v, 3, lens, {}, 0));
  const auto one = bits_to_bytes("1000");
  BitReader r(one);
  EXPECT_EQ(vlc_read(r, v, 1), 1);
  const auto zero = bits_to_bytes("0000");
  BitReader z(zero);
  bool matched = true;
  // A miss returns -1 and clears matched, so callers can tell it apart from a decoded symbol.
  EXPECT_EQ(vlc_read(z, v, 1, matched), -1);
  EXPECT_FALSE(matched);
  EXPECT_EQ(z.bits_read(), 0u);  // a first-level miss consumes nothing
}

TEST(LookupVlc, LongCodesGoThroughSubTables) {
  // 9-bit first level, codes of 1 to 14 bits: sub-tables of at most 32 entries.
  std::vector<int8_t> lens;
  // Lengths 1 to 13 followed by two 14s form a complete canonical code. Symbol i below 13 is i
  // ones then a 0, and the last two are 13 ones followed by 0 or 1, as built at the loop below.
  for (int l = 1; l <= 13; ++l) lens.push_back(int8_t(l));
  lens.push_back(14);
  lens.push_back(14);
  std::vector<uint16_t> syms;
  for (int i = 0; i < int(lens.size()); ++i) syms.push_back(uint16_t(100 + i));
  LookupVlc v;
  // The symbols are 100 + i, and the offset -100 makes vlc_read return i.
  ASSERT_TRUE(build_vlc_from_lengths(v, 9, lens, syms, -100));
  for (int i = 0; i < int(lens.size()); ++i) {
    std::string word(size_t(std::min(i, 13)), '1');
    if (i < 13) word += '0';
    else word += (i == 13 ? '0' : '1');
    const auto bytes = bits_to_bytes(word + "000000");
    BitReader r(bytes);
    EXPECT_EQ(vlc_read(r, v, 2), i) << word;
    EXPECT_EQ(r.bits_read(), word.size()) << word;
  }
  // Entries with a negative length lead to sub-tables; none of them may use more than 5 bits, that
  // is 32 entries.
  for (size_t i = 0; i < v.table.size(); ++i)
    if (v.table[i].length < 0) {
      EXPECT_LE(-v.table[i].length, 5);
    }
}

TEST(LookupVlc, SparseCodesSortLongOnesTogether) {
  // Two long codes under one prefix listed apart from each other.
  const uint8_t lens[] = {12, 1, 12, 2};
  // 0x800 and 0x801 share their first nine bits and so need the same sub-table, even though the
  // 1-bit code is listed between them.
  const uint32_t codes[] = {0x800, 0, 0x801, 3};  // 100000000000, 0, 100000000001, 11
  LookupVlc v;
  ASSERT_TRUE(build_vlc_from_codes(v, 9, lens, codes));
  const auto a = bits_to_bytes("100000000001");
  BitReader r(a);
  EXPECT_EQ(vlc_read(r, v, 3), 2);
  const auto b = bits_to_bytes("11");
  BitReader rb(b);
  EXPECT_EQ(vlc_read(rb, v, 3), 3);
}

}  // namespace
}  // namespace zantho::codec
