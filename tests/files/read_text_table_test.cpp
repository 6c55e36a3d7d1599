/*
 * Checks ReadTextTable, a bit table kept as 32-bit words in pages of kPageWords. Its snapshot
 * bytes equal those of the plain word vector and decode back to it, and a truncated list is
 * refused. set reports only new marks inside the table's size, and a copy does not see marks made
 * on its source afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "files/read_text_table.hpp"
#include "files/snapshot_codec.hpp"

namespace zantho {
namespace {

namespace sc = snapshot_codec;

// Words spread over several pages, a partial last page and an untouched page.
std::vector<uint32_t> sample_words() {
  // Three full pages plus 7 words, with bits set in the first and last word of page 0 and in the
  // very last word. Pages 1 and 2 stay all zero.
  std::vector<uint32_t> w(3 * ReadTextTable::kPageWords + 7, 0);
  w[0] = 1;
  w[ReadTextTable::kPageWords - 1] = 0x80000000u;
  w[3 * ReadTextTable::kPageWords + 6] = 0xDEADBEEFu;
  return w;
}

TEST(ReadTextTable, StoredExactlyAsAListOfWords) {
  for (const auto& words : {std::vector<uint32_t>{}, std::vector<uint32_t>{0, 7}, sample_words(),
                            std::vector<uint32_t>(0x40000, 0)}) {
    ReadTextTable table;
    table.assign_words(words);
    auto bytes = sc::encode(table);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, *sc::encode(words)) << words.size() << " words";
    auto back = sc::decode<ReadTextTable>(*bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, table);
    EXPECT_EQ(back->words(), words);
  }
}

TEST(ReadTextTable, RefusesATruncatedList) {
  auto bytes = *sc::encode(sample_words());
  bytes.pop_back();
  EXPECT_FALSE(sc::decode<ReadTextTable>(bytes).ok());
}

TEST(ReadTextTable, MarksOnlyWithinItsSize) {
  // Two words hold 64 bits, so bit 64 is outside the table: set returns false and test reports no
  // mark. Setting a bit that is already marked also returns false.
  ReadTextTable table(2);
  EXPECT_TRUE(table.set(5));
  EXPECT_FALSE(table.set(5));
  EXPECT_TRUE(table.set(63));
  EXPECT_FALSE(table.set(64));
  EXPECT_TRUE(table.test(5));
  EXPECT_FALSE(table.test(64));
  EXPECT_EQ(table.words(), (std::vector<uint32_t>{1u << 5, 1u << 31}));
}

TEST(ReadTextTable, CopiesDoNotSeeLaterMarks) {
  ReadTextTable table;
  table.assign_words(sample_words());
  const ReadTextTable before = table;
  ReadTextTable other = table;
  // Marks on table after both copies are made leave before and other unchanged, and set_word on
  // other does not reach table.
  EXPECT_TRUE(table.set(32 * 5 + 1));                                 // first page, shared
  EXPECT_TRUE(table.set(32 * ReadTextTable::kPageWords * 2));         // untouched page
  other.set_word(0, 0);
  EXPECT_EQ(before.words(), sample_words());
  EXPECT_NE(table, before);
  EXPECT_EQ(other[0], 0u);
  EXPECT_EQ(table[0], 1u);
  EXPECT_TRUE(table.test(32 * 5 + 1));
  EXPECT_FALSE(other.test(32 * 5 + 1));
  // Setting a word back to what it was makes the tables equal again.
  other.set_word(0, 1);
  EXPECT_EQ(other, before);
}

}  // namespace
}  // namespace zantho
