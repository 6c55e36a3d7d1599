/*
 * Checks the most-significant-bit-first BitReader. Strict read_bits returns nullopt when too few
 * bits remain but still consumes them, while get and peek pad with zeros; decode012 reads the
 * prefix code 0, 10, 11. It also checks VlcTree prefix decoding, which stops at the first symbol,
 * fails on empty input or a missing branch, and allows a zero-length code at the root.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/bit_reader.hpp"
#include "common/vlc_tree.hpp"

namespace zantho::codec {
namespace {

TEST(BitReader, RunningOutConsumesWhatWasThereAndReportsNone) {
  const uint8_t one[] = {0xA5};
  BitReader br(one);
  // 0xA5 is 10100101. Its top six bits, 101001, are 0x29, which leaves two bits, so the 3-bit read
  // fails yet still moves the position to the end of byte 1.
  EXPECT_EQ(br.read_bits(6), 0x29u);
  EXPECT_EQ(br.read_bits(3), std::nullopt);
  EXPECT_EQ(br.position(), 1u);
  EXPECT_EQ(br.read_bits(0), 0u);
  EXPECT_EQ(br.read_bits(1), std::nullopt);
}

TEST(BitReader, StartsAtABitOffset) {
  const uint8_t two[] = {0xFF, 0x05};
  // Offset 13 skips the first byte and five bits of 0x05 (00000101), which leaves 101, that is 5.
  BitReader br(two, 13);
  EXPECT_EQ(br.read_bits(3), 5u);
  EXPECT_EQ(br.read_bits(1), std::nullopt);
}

TEST(BitReader, ReadsThirtyTwoBitsAcrossBytesAndZerosPastTheEnd) {
  const uint8_t d[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  BitReader br(d, 4);
  EXPECT_EQ(br.read_bits(32), 0x23456789u);
  // After 4 + 32 bits, only the low nibble of 0x9A, 1010, is left, so peek(8) pads it to 10100000
  // = 0xA0.
  EXPECT_EQ(br.peek(8), 0xA0u);  // 4 real bits, then zeros
  EXPECT_EQ(br.get(8), 0xA0u);   // the lenient form counts missing bits as 0
  EXPECT_TRUE(br.at_end());
  EXPECT_EQ(br.decode012(), 0u);
}

TEST(BitReader, Decode012) {
  const uint8_t d[] = {0b01011000};  // 0 | 10 | 11 | 0..
  BitReader br(d);
  EXPECT_EQ(br.decode012(), 0u);
  EXPECT_EQ(br.decode012(), 1u);
  EXPECT_EQ(br.decode012(), 2u);
}

TEST(VlcTree, PrefixCodeStopsAtTheFirstSymbol) {
  VlcTree t;
  t.insert(0b0, 1, 'A');
  t.insert(0b01, 2, 'B');
  const uint8_t d[] = {0b01000000};
  BitReader br(d);
  EXPECT_EQ(t.decode(br), 'A');
  EXPECT_EQ(br.bits_read(), 1u);
}

TEST(VlcTree, EndOfDataMissingBranchAndRootSymbol) {
  VlcTree t;
  t.insert(0b10, 2, 7);
  t.finish();
  BitReader empty(std::span<const uint8_t>{});
  EXPECT_EQ(t.decode(empty), std::nullopt);
  const uint8_t d[] = {0b11000000};
  BitReader br(d);
  // The first bit 1 follows the branch toward code 10, but the second bit 1 has no branch, so
  // decoding fails after reading both bits.
  EXPECT_EQ(t.decode(br), std::nullopt);  // 11 is not a code
  EXPECT_EQ(br.bits_read(), 2u);

  VlcTree root;
  root.insert(0, 0, 42);
  BitReader none(std::span<const uint8_t>{});
  EXPECT_EQ(root.decode(none), 42);
}

}  // namespace
}  // namespace zantho::codec
