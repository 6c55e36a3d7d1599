// The generated code tables: regenerated from the table data they must be
// unchanged, and the figures the format fixes hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "common/bit_reader.hpp"
#include "common/lookup_vlc.hpp"
#include "tables/wma_tables.hpp"

namespace zantho::wma {
namespace {

// The pipeline's exit status is that of cmp -s, which is 0 only when the generator's output equals
// the committed wma_tables.cpp byte for byte.
TEST(WmaTables, GeneratedSourceIsCurrent) {
  const std::string src = std::string(ZANTHO_SOURCE_DIR) + "/codecs/wma/tables";
  const std::string data = std::string(ZANTHO_SHARED_DIR) + "/data/codec-tables";
  const std::string cmd = "python3 '" + src + "/gen_tables.py' '" + data + "' | cmp -s - '" + src + "/wma_tables.cpp'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run codecs/wma/tables/gen_tables.py again";
}

TEST(WmaTables, CoefficientTables) {
  // sizes, counts and longest are parallel arrays indexed by table number t, from 0 to 5.
  const size_t sizes[6] = {666, 555, 1336, 1072, 476, 435};
  const size_t counts[6] = {60, 40, 340, 180, 70, 40};
  const int longest[6] = {20, 19, 22, 20, 21, 18};
  for (int t = 0; t < 6; ++t) {
    const auto& c = tables::coef_tables[t];
    EXPECT_EQ(c.codes.size(), sizes[t]);
    EXPECT_EQ(c.lengths.size(), sizes[t]);
    EXPECT_EQ(c.run_counts.size(), counts[t]);
    // The run counts cover every entry except two, so their sum is the table size minus 2; for
    // table 0 that is 666 - 2 = 664.
    EXPECT_EQ(std::accumulate(c.run_counts.begin(), c.run_counts.end(), size_t(0)), sizes[t] - 2);
    EXPECT_EQ(*std::max_element(c.lengths.begin(), c.lengths.end()), longest[t]);
    codec::LookupVlc v;
    // A 9-bit first-level lookup is built from each table's lengths and codes; a false return
    // means they do not form a usable code set.
    EXPECT_TRUE(codec::build_vlc_from_codes(v, 9, c.lengths, c.codes)) << t;
  }
  // Spot checks of single entries pin the table contents, beyond the sizes and lengths checked
  // above.
  const auto& t0 = tables::coef_tables[0];
  EXPECT_EQ(t0.codes[0], 0x258u);
  EXPECT_EQ(t0.lengths[0], 11);
  EXPECT_EQ(t0.codes[1], 0x3Du);
  EXPECT_EQ(t0.lengths[2], 2);
  EXPECT_EQ(t0.run_counts[0], 317);
  const auto& t2 = tables::coef_tables[2];
  EXPECT_EQ(t2.codes[0], 0x3E6u);
  EXPECT_EQ(t2.codes[1], 0xF6u);
  EXPECT_EQ(t2.run_counts[2], 78);
  EXPECT_EQ(tables::exponent_codes.size(), 121u);
  // EXPECT_FLOAT_EQ allows a difference of up to 4 ULPs, so these codebook values must match
  // almost exactly.
  EXPECT_FLOAT_EQ(tables::lsp_codebook[5][10], -1.40037388f);
  EXPECT_FLOAT_EQ(tables::lsp_codebook[7][7], -1.62033904f);
}

// Run and level of every symbol from the maxrun lists the format gives.
std::vector<std::pair<int, int>> by_rule(const std::vector<std::pair<int, int>>& maxruns, size_t symbols) {
  // Indices 0 and 1 are placeholders that the test never compares, because its loop starts at
  // symbol 2.
  std::vector<std::pair<int, int>> out(2, {0, 0});
  int level = 1;
  // Each (count, maxrun) pair gives count consecutive levels, each with runs 0..maxrun. For the
  // scale list: level 1 run 0 is index 2, levels 2-5 with 25 runs fill 3..102, level 6 with runs
  // 0..10 fills 103..113, and levels 7-9 with runs 0,1 fill 114..119, giving 120 in all.
  for (const auto& [count, maxrun] : maxruns)
    for (int i = 0; i < count; ++i, ++level)
      for (int run = 0; run <= maxrun; ++run) out.emplace_back(run, level);
  // resize pads with {0, 0} or truncates; the lists given here produce exactly `symbols` entries.
  out.resize(symbols);
  return out;
}

TEST(WmaProTables, RunLevelTablesFollowTheirRule) {
  struct Case {
    const tables::RunLevel& rl;
    std::vector<std::pair<int, int>> maxruns;  // (levels, maxrun)
    size_t symbols;
  };
  const Case cases[] = {
      {tables::pro_coef_run_level[0], {{1, 149}, {1, 39}, {1, 19}, {1, 9}, {1, 4}, {22, 1}, {1, 0}}, 272},
      {tables::pro_coef_run_level[1], {{1, 99}, {1, 29}, {1, 9}, {1, 5}, {3, 2}, {42, 1}, {3, 0}}, 244},
      {tables::pro_scale_run_level, {{1, 0}, {4, 24}, {1, 10}, {3, 1}}, 120},
  };
  for (const auto& c : cases) {
    const auto want = by_rule(c.maxruns, c.symbols);
    // ASSERT ends this test on a size mismatch, so the loop below never indexes past run or level.
    ASSERT_EQ(c.rl.run.size(), c.symbols);
    for (size_t s = 2; s < c.symbols; ++s) {
      EXPECT_EQ(c.rl.run[s], want[s].first) << s;
      EXPECT_EQ(c.rl.level[s], want[s].second) << s;
    }
  }
}

TEST(WmaProTables, CompleteCodesWithTheirShortestEntries) {
  const size_t sizes[7] = {121, 120, 272, 244, 127, 137, 101};
  const int longest[7] = {19, 21, 21, 22, 14, 12, 11};
  for (int t = 0; t < 7; ++t) {
    const auto& spec = tables::pro_code_tables[t];
    EXPECT_EQ(spec.lengths.size(), sizes[t]);
    uint64_t kraft = 0;
    int max_len = 0;
    for (int8_t l : spec.lengths) {
      // This is the Kraft sum scaled by 2^32: a code of length l adds 2^(32-l), and a complete
      // prefix code sums to exactly 2^32. For example, lengths {1, 2, 2} give 2^31 + 2^30 + 2^30 =
      // 2^32.
      kraft += uint64_t(1) << (32 - l);
      max_len = std::max<int>(max_len, l);
    }
    EXPECT_EQ(kraft, uint64_t(1) << 32) << t;
    EXPECT_EQ(max_len, longest[t]) << t;
    // The lookup depth covers the longest code.
    EXPECT_GE(spec.first_level_bits * spec.lookup_depth, max_len) << t;
  }
  struct Word {
    int table;
    const char* bits;
    int symbol;
  };
  // Each bits string is one codeword, written first bit first. symbol is the value vlc_read must
  // return once the table's symbols and symbol_offset are applied.
  const Word words[] = {{tables::kScale, "1", 0},          {tables::kScale, "01", -1},     {tables::kScale, "001", 1},
                        {tables::kScaleRunLevel, "01", 1}, {tables::kCoef0, "00", 2},      {tables::kCoef1, "011", 102},
                        {tables::kVec4, "0", -1},          {tables::kVec4, "100000", 0x1111},
                        {tables::kVec2, "001", -1},        {tables::kVec2, "1111", 0x21}, {tables::kVec1, "1001", 10}};
  for (const auto& w : words) {
    const auto& spec = tables::pro_code_tables[w.table];
    codec::LookupVlc v;
    ASSERT_TRUE(codec::build_vlc_from_lengths(v, spec.first_level_bits, spec.lengths, spec.symbols, spec.symbol_offset));
    // The codeword is packed most significant bit first into four zero bytes, so codewords of up
    // to 32 bits fit and the zero bits after the codeword pad the rest.
    std::vector<uint8_t> bytes(4, 0);
    const std::string bits = w.bits;
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    codec::BitReader r(bytes);
    EXPECT_EQ(codec::vlc_read(r, v, spec.lookup_depth), w.symbol) << w.table << " " << w.bits;
    // The reader must consume exactly the codeword, which checks its length as well as the symbol.
    EXPECT_EQ(r.bits_read(), bits.size());
  }
}

}  // namespace
}  // namespace zantho::wma
