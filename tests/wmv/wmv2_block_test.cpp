// Block layer: DC prediction and the escape-3 coefficient forms.
#include <gtest/gtest.h>

#include "bit_writer.hpp"
#include "wmv/macroblock_decoder.hpp"
#include "wmv2_scan.hpp"

namespace zantho::wmv {
namespace {

using test::bits;

TEST(Wmv2Block, DcPredictionAtTheTopLeftUsesTheFlatNeighbours) {
  MacroblockDecoder mb(64, 64);
  for (int n : {0, 4, 5}) {
    auto [pred, top] = mb.predict_dc(0, 0, n, 8);
    EXPECT_EQ(pred, 128);
    EXPECT_FALSE(top);
  }
}

// Escape mode 3 of an inter block (run-level table 3, escape 000001101).
TEST(Wmv2Block, InterEscapeThreeForms) {
  struct Case {
    const char* name;
    unsigned qscale;
    std::string stream;
    int16_t value;      // coefficient at scan position 0
    unsigned level_len;
    unsigned run_len;
  } cases[] = {
      // qscale < 8: level length from 3 bits; a zero level becomes -k
      {"zero level q4", 4, "000001101 00 1 001 00 000 0 0", -3, 1, 3},
      // qscale >= 8: 2 + number of zeros before a 1 (here five zeros -> 7)
      {"unary length 7", 8, "000001101 00 1 000001 00 000 0 0000011", 2 * 8 * 3 + 7, 7, 3},
      // six zeros give 8 and the next bit already belongs to the run length
      {"unary length 8", 8, "000001101 00 1 000000 11 000000 1 00000010", -(2 * 8 * 2 + 7), 8, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MacroblockDecoder mb(16, 16);
    mb.rl_table_index = 0;
    auto data = bits(c.stream);
    BitReader br(data);
    int16_t block[64] = {};
    ASSERT_TRUE(mb.wmv2_decode_block_inter_ref(br, c.qscale, scan::kInter, block).ok());
    EXPECT_EQ(block[0], c.value);
    EXPECT_EQ(mb.esc3_level_length, c.level_len);
    EXPECT_EQ(mb.esc3_run_length, c.run_len);
  }
}

TEST(Wmv2Block, CoefficientPositionsPastTheBlockEndAtTheLastScanPosition) {
  MacroblockDecoder mb(16, 16);
  mb.rl_table_index = 0;
  // Escape 3, not last, run 40 (6-bit run field), twice: the second lands
  // beyond position 63 and ends the block there.
  auto data = bits("000001101 00 0 001 11 101000 0 1   000001101 00 0 101000 0 1");
  BitReader br(data);
  int16_t block[64] = {};
  ASSERT_TRUE(mb.wmv2_decode_block_inter_ref(br, 4, scan::kInter, block).ok());
  EXPECT_EQ(block[scan::kInter[40]], 2 * 4 + 3);
  EXPECT_EQ(block[scan::kInter[63]], 2 * 4 + 3);
}

TEST(Wmv2Block, MissingCodeIsAnError) {
  MacroblockDecoder mb(16, 16);
  mb.rl_table_index = 0;
  BitReader empty(std::span<const uint8_t>{});
  int16_t block[64] = {};
  auto st = mb.wmv2_decode_block_inter_ref(empty, 4, scan::kInter, block);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "WMV2: inter tcoeff VLC underrun");
}

}  // namespace
}  // namespace zantho::wmv
