// The VC-1 code tables: generated source, coding sets and code completeness.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bit_writer.hpp"
#include "vc1/frame_decoder.hpp"
#include "vc1/tables/vc1_tables.hpp"

namespace zantho::wmv::vc1 {
namespace {

// Reruns the generator on the JSON table data and byte-compares its output with the checked-in
// vc1_tables.cpp. cmp -s exits nonzero on any difference. The test is skipped when the JSON file
// or python3 is missing.
TEST(Vc1Tables, GeneratedSourceIsCurrent) {
  const std::string json = std::string(ZANTHO_SHARED_DIR) + "/data/codec-tables/vc1.json";
  const std::string src = std::string(ZANTHO_SOURCE_DIR) + "/codecs/wmv/src/vc1/tables";
  if (std::system(("test -f '" + json + "' && command -v python3 >/dev/null").c_str()) != 0)
    GTEST_SKIP() << "table data or python3 absent";
  const std::string cmd =
      "python3 '" + src + "/gen_vc1_tables.py' '" + json + "' | cmp -s - '" + src + "/vc1_tables.cpp'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run codecs/wmv/src/vc1/tables/gen_vc1_tables.py again";
}

TEST(Vc1Tables, CodingSetsHaveTheirSizesAndLimits) {
  const Vc1Codes c = Vc1Codes::build();
  // For each of the eight AC coding sets: the number of run/level entries, and how many of them
  // are not-last entries.
  const uint32_t counts[8] = {185, 168, 132, 148, 102, 102, 162, 174};
  const uint32_t not_last[8] = {119, 99, 85, 81, 67, 58, 126, 109};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c.ac[i].count, counts[i]) << i;
    EXPECT_EQ(c.ac[i].not_last, not_last[i]) << i;
  }
  // Set 6, worked through: entry 0 is run 0, level 1. Levels climb to 56 at index 55, and index 56
  // starts run 1. Index 126, just past the 126 not-last entries, is the first last entry, again
  // with level 1.
  const AcSet& hr = c.ac[6];
  EXPECT_EQ(hr.run[0], 0);
  EXPECT_EQ(hr.level[0], 1);
  EXPECT_EQ(hr.level[55], 56);
  EXPECT_EQ(hr.run[56], 1);
  EXPECT_EQ(hr.level[126], 1);
  EXPECT_EQ(c.ac[6].max_level[0][0], 56);
  EXPECT_EQ(c.ac[7].max_level[0][0], 32);
  EXPECT_EQ(c.ac[6].max_run[1][1], 16);
  EXPECT_EQ(c.ac[7].max_run[1][1], 30);
  // The escape code of every set decodes to the set's count.
  for (int i = 0; i < 8; ++i) {
    // The escape is each list's final code. It is left-aligned in a 32-bit word and followed by
    // two zero bytes, so the reader never runs short of bits.
    const auto& e = tables::ac_lists[i].codes.back();
    uint32_t v = e.code << (32 - e.length);
    std::vector<uint8_t> bytes = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 0};
    codec::BitReader br(bytes);
    EXPECT_EQ(c.ac[i].tree.decode(br), int32_t(counts[i])) << i;
  }
}

TEST(Vc1Tables, PCbpcyCodesAreComplete) {
  for (const auto& t : tables::cbpcy_p) {
    double kraft = 0;
    // Kraft sum: a prefix code leaves no bit pattern unused exactly when the sum of 2^-length over
    // its codes is 1.
    for (const auto& e : t) kraft += 1.0 / double(1ull << e.length);
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
}

}  // namespace
}  // namespace zantho::wmv::vc1
