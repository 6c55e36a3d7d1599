// The generated code lists: the checks of the table data's own self-check
// that concern WMV1/WMV2, against the generated source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/vlc_tree.hpp"
#include "tables/wmv_tables.hpp"
#include "wmv/macroblock_decoder.hpp"

namespace zantho::wmv {
namespace {

using tables::VlcCode;

// Writes the code's low length bits most significant first, keeping leading zeros, so code 5 of
// length 4 reads "0101". Codes are compared as text because equal values of different lengths are
// different codes.
std::string bits(const VlcCode& c) {
  std::string s;
  for (int i = c.length - 1; i >= 0; --i) s.push_back((c.code >> i) & 1 ? '1' : '0');
  return s;
}

// Returns the first entry carrying sym. "?" matches no real code, so a missing symbol fails the
// comparison rather than stopping the test.
std::string code_of(std::span<const VlcCode> t, int32_t sym) {
  for (const auto& c : t)
    if (c.symbol == sym) return bits(c);
  return "?";
}

// Checking only neighbours after a sort is enough. If A prefixes C, every string sorting between
// them also starts with A, so A's immediate successor does. An exact duplicate is caught too,
// since it prefixes its twin.
void check_prefix_free(std::span<const VlcCode> t) {
  std::vector<std::string> codes;
  for (const auto& c : t) codes.push_back(bits(c));
  std::sort(codes.begin(), codes.end());
  for (size_t i = 1; i < codes.size(); ++i)
    EXPECT_NE(codes[i].rfind(codes[i - 1], 0), 0u) << codes[i - 1] << " prefixes " << codes[i];
}

int longest(std::span<const VlcCode> t) {
  int m = 0;
  for (const auto& c : t) m = std::max<int>(m, c.length);
  return m;
}

TEST(WmvTables, IntraMacroblockCodes) {
  static const char* kCodes[64] = {
      "1", "010111", "01001", "00101", "00110", "001000111", "0100000", "0010000", "00010", "001111100",
      "0111010", "0011101", "000010", "011101100", "01110111", "00000000", "00011", "010110111", "0101100",
      "0010011", "000001", "0101101000", "01000110", "00111111", "011110", "0011100010010", "010110101",
      "01000010", "0100010", "00111000101", "0100011110", "010000111", "0110", "000000011", "0011110", "011100",
      "0010010", "001110001000", "001000100", "001110000", "011111", "01000111110", "00111001", "010001110",
      "0000001", "00111000110", "010110110", "001000101", "010100", "01000111111", "001111101", "000011000",
      "0000111", "00111000111", "010000110", "000011001", "010101", "0111011011", "000000010", "001000110",
      "00001101", "0011100010011", "0111011010", "0101101001"};
  // Asserted rather than expected, since the loop below looks up all 64 symbols by number.
  ASSERT_EQ(tables::intra_mb.size(), 64u);
  for (int s = 0; s < 64; ++s) EXPECT_EQ(code_of(tables::intra_mb, s), kCodes[s]) << s;
  check_prefix_free(tables::intra_mb);
  EXPECT_EQ(longest(tables::intra_mb), 13);
}

TEST(WmvTables, DcAndInterMacroblockLists) {
  struct Dc {
    std::span<const VlcCode> t;
    int longest;
    const char* first[4];
  } dcs[] = {{tables::dc_set0_luma, 24, {"1", "01", "0001", "00001"}},
             {tables::dc_set0_chroma, 23, {"00", "01", "101", "1001"}},
             {tables::dc_set1_luma, 26, {"10", "11", "011", "0010"}},
             {tables::dc_set1_chroma, 25, {"00", "01", "100", "111"}}};
  // Each DC list has 120 entries. Besides size and longest length, only symbols 0 to 3 are
  // compared by text.
  for (const auto& d : dcs) {
    EXPECT_EQ(d.t.size(), 120u);
    EXPECT_EQ(longest(d.t), d.longest);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(code_of(d.t, s), d.first[s]);
    check_prefix_free(d.t);
  }
  struct Inter {
    std::span<const VlcCode> t;
    int longest;
    const char* zero;
  } inters[] = {{tables::inter_mb_0, 24, "00000010100111"},
                {tables::inter_mb_1, 20, "1010100001"},
                {tables::inter_mb_2, 17, "11010100"},
                {tables::inter_mb_3, 21, "1000000"}};
  for (const auto& i : inters) {
    EXPECT_EQ(i.t.size(), 128u);
    EXPECT_EQ(longest(i.t), i.longest);
    EXPECT_EQ(code_of(i.t, 0), i.zero);
    // Collecting the symbols into a set shows that all 128 are distinct, not only that there are
    // 128 entries.
    std::set<int32_t> syms;
    for (const auto& c : i.t) syms.insert(c.symbol);
    EXPECT_EQ(syms.size(), 128u);
    check_prefix_free(i.t);
  }
}

TEST(WmvTables, MotionVectorListsAreCanonicalAndComplete) {
  for (auto [t, lg] : {std::pair{tables::mv_0, 17}, std::pair{tables::mv_1, 15}}) {
    ASSERT_EQ(t.size(), 1100u);
    EXPECT_EQ(longest(t), lg);
    // acc is the Kraft sum scaled by 2^32, where a code of length L takes 2^(32 - L). A canonical
    // list gives each code the top L bits of the sum before it. For example, lengths 1, 2, 2 give
    // 0, then 2^31 >> 30 = 2 ("10"), then 3 ("11"), ending at exactly 2^32.
    uint64_t acc = 0;
    int escapes = 0;
    for (const auto& c : t) {
      EXPECT_EQ(uint64_t(c.code), acc >> (32 - c.length));
      acc += uint64_t(1) << (32 - c.length);
      // Symbol 0 is the one escape. Every other symbol holds two fields, above bit 8 and in the
      // low byte, each below 64.
      if (c.symbol == 0) ++escapes;
      else EXPECT_TRUE((c.symbol >> 8) < 64 && (c.symbol & 255) < 64);
    }
    EXPECT_EQ(acc, uint64_t(1) << 32);  // Kraft sum exactly 1
    EXPECT_EQ(escapes, 1);
  }
  // Spot checks at both ends: mv_0 starts at the all-zero code and ends with the one-bit code "1".
  EXPECT_EQ(bits(tables::mv_0[0]), "00000000");
  EXPECT_EQ(tables::mv_0[0].symbol, 0);
  EXPECT_EQ(tables::mv_0[1].symbol, (31 << 8) | 39);
  EXPECT_EQ(bits(tables::mv_0[2]), "000000010001");
  EXPECT_EQ(bits(tables::mv_0.back()), "1");
  EXPECT_EQ(tables::mv_0.back().symbol, (32 << 8) | 32);
  EXPECT_EQ(bits(tables::mv_1[0]), "00");
  EXPECT_EQ(code_of(tables::mv_1, 0), "1011");
}

TEST(WmvTables, RunLevelLists) {
  struct Row {
    size_t n, last;
    int longest, max_run, max_level;
    const char *escape, *first, *first_last;
  } rows[6] = {{132, 85, 13, 26, 16, "0010110", "01", "1010"},     {185, 119, 15, 37, 19, "001001010", "01", "1110"},
               {102, 67, 12, 20, 27, "0000011", "10", "0111"},     {148, 81, 15, 43, 14, "000001101", "100", "11"},
               {168, 99, 15, 36, 23, "101101001", "000", "011"},   {102, 58, 12, 40, 12, "0000011", "10", "0111"}};
  const Wmv2Codes codes = Wmv2Codes::build();
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const auto& l = tables::rl_lists[k];
    EXPECT_EQ(l.n, rows[k].n);
    EXPECT_EQ(l.last, rows[k].last);
    // Symbol n is the escape, so each list holds n run-level entries plus one code.
    EXPECT_EQ(l.codes.size(), l.n + 1);
    EXPECT_EQ(longest(l.codes), rows[k].longest);
    EXPECT_EQ(code_of(l.codes, int32_t(l.n)), rows[k].escape);
    EXPECT_EQ(code_of(l.codes, 0), rows[k].first);
    EXPECT_EQ(code_of(l.codes, int32_t(l.last)), rows[k].first_last);
    EXPECT_EQ(l.run[0], 0);
    EXPECT_EQ(l.level[0], 1);
    // Index last starts the entries flagged as last. Like index 0, it is run 0, level 1.
    EXPECT_EQ(l.run[l.last], 0);
    EXPECT_EQ(l.level[l.last], 1);
    EXPECT_EQ(*std::max_element(l.run.begin(), l.run.end()), rows[k].max_run);
    EXPECT_EQ(*std::max_element(l.level.begin(), l.level.end()), rows[k].max_level);
    // A (run, level, last) triple may appear only once among the n entries. The escape at index n
    // is left out.
    std::set<std::tuple<int, int, bool>> triples;
    for (size_t i = 0; i < l.n; ++i) {
      EXPECT_GE(l.level[i], 1);
      triples.insert({l.run[i], l.level[i], i >= l.last});
    }
    EXPECT_EQ(triples.size(), l.n);
    check_prefix_free(l.codes);
    // The escape limits are the maxima over the list's own entries.
    const Wmv2Rl& rl = codes.rl[k];
    for (size_t i = 0; i < l.n; ++i) {
      // max_level is indexed by the last flag and run, and max_run by the last flag and level.
      // Each entry must fit within both.
      EXPECT_GE(rl.max_level[i >= l.last][l.run[i]], l.level[i]);
      EXPECT_GE(rl.max_run[i >= l.last][l.level[i]], l.run[i]);
    }
  }
}

// The lookup table must give exactly what the bit-by-bit walk gives, also
// near the end of the data and for codes longer than the table.
TEST(VlcTree, LookupTableAgreesWithTheWalk) {
  // fast is built through from_codes and slow by inserting one code at a time, so the two decoders
  // share only the code list.
  VlcTree fast = VlcTree::from_codes(tables::dc_set0_luma);
  VlcTree slow;
  for (const auto& c : tables::dc_set0_luma) slow.insert(c.code, c.length, c.symbol);
  std::vector<uint8_t> data(64);
  uint32_t x = 12345;
  for (int round = 0; round < 200; ++round) {
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    // Lengths cycle through 1 to 7 bytes. Each walk runs until the first failed decode.
    const size_t len = size_t(round % 7) + 1;
    BitReader a(std::span<const uint8_t>(data).first(len)), b(std::span<const uint8_t>(data).first(len));
    for (;;) {
      auto ra = fast.decode(a), rb = slow.decode(b);
      // Both results and the bits consumed must match after every symbol, failures included. The
      // loop stops only once both have failed together.
      ASSERT_EQ(ra, rb);
      ASSERT_EQ(a.bits_read(), b.bits_read());
      if (!ra) break;
    }
  }
}

}  // namespace
}  // namespace zantho::wmv

namespace zantho::wmv {
namespace {

// The committed table source is what the generator makes from the data.
TEST(WmvTables, GeneratedSourceIsCurrent) {
  const std::string json = std::string(ZANTHO_SHARED_DIR) + "/data/codec-tables/wmv.json";
  const std::string src = std::string(ZANTHO_SOURCE_DIR) + "/codecs/wmv/src/tables";
  // std::system returns 0 only when the file exists and python3 is on the path. Otherwise the test
  // is skipped, not failed.
  if (std::system(("test -f '" + json + "' && command -v python3 >/dev/null").c_str()) != 0)
    GTEST_SKIP() << "table data or python3 absent";
  // The generator's output is piped into cmp -s against the committed file. The pipeline's status
  // is cmp's, which is 0 only for identical bytes.
  const std::string cmd = "python3 '" + src + "/gen_tables.py' '" + json + "' | cmp -s - '" + src + "/wmv_tables.cpp'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run codecs/wmv/src/tables/gen_tables.py again";
}

}  // namespace
}  // namespace zantho::wmv
