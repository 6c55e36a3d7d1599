/*
 * Checks snapshot_codec's stored form for Variants and for a whole ThreadManagerSnapshotV1. Each
 * value kind encodes to fixed golden bytes, and nested tables decode back with the same text and
 * next_index. Truncated input, an unknown leading tag and tables nested far too deep are refused.
 * A full thread snapshot survives encode and decode and still applies to a fresh manager.
 */
#include <gtest/gtest.h>

#include "vm/variant_snapshot.hpp"
#include "vm/thread_manager.hpp"

namespace zantho {
namespace {

// A failed encode is reported through gtest and returns an empty vector, so the later comparisons
// fail plainly instead of dereferencing an error.
std::vector<uint8_t> encode(const Variant& v) {
  auto bytes = snapshot_codec::encode(v);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

// Fixed bytes pin the stored layout of each kind, so any change to the encoding shows up here as a
// byte difference.
TEST(VariantStoredForm, GoldenBytes) {
  using B = std::vector<uint8_t>;
  EXPECT_EQ(encode(Variant()), (B{0, 0, 0, 0}));
  EXPECT_EQ(encode(Variant::truth()), (B{1, 0, 0, 0}));
  EXPECT_EQ(encode(Variant::integer(-2)), (B{2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(encode(Variant::real(1.0f)), (B{3, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(encode(Variant::string("ab")), (B{4, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(encode(Variant::const_string("a", 7)), (B{5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a', 7, 0, 0, 0}));
  Table t;
  t.assign(1, Variant::truth());
  EXPECT_EQ(encode(Variant::table(t)),
            (B{6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, /*count*/ 1, 0, 0, 0, /*next*/ 2, 0, 0, 0}));
  EXPECT_EQ(encode(Variant::frame({1, 2, ~uint64_t{0}, 3})),
            (B{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
               0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(VariantStoredForm, RoundTripsNestedTables) {
  Table inner;
  inner.assign(-1, Variant::string("deep"));
  Table outer;
  outer.assign(0, Variant::table(inner));
  outer.assign(5, Variant::real(2.5f));
  Variant v = Variant::table(outer);
  auto back = snapshot_codec::decode<Variant>(encode(v));
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back->debug(), v.debug());
  EXPECT_EQ(back->as_table()->next_index, v.as_table()->next_index);
}

TEST(VariantStoredForm, DamagedBytesAreRefused) {
  auto bytes = encode(Variant::string("hello"));
  // Every strict prefix, from zero bytes up to one short of the full encoding, must be refused.
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    EXPECT_FALSE(snapshot_codec::decode<Variant>(std::span(bytes.data(), cut)).ok()) << cut;
  // A leading value of 8 is not used by any of the golden forms above and must be refused.
  EXPECT_FALSE(snapshot_codec::decode<Variant>(std::vector<uint8_t>{8, 0, 0, 0}).ok());
  // Tables nested far deeper than scripts can build are refused, not recursed into.
  std::vector<uint8_t> deep;
  // The same table prefix repeated 10000 times describes nesting that scripts cannot build.
  for (int i = 0; i < 10000; ++i) deep.insert(deep.end(), {6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(snapshot_codec::decode<Variant>(deep).ok());
}

// Capture, edit one stack slot and the wait, encode, decode, then apply. The check is that
// current_id, the edits and thread 3's start address of 64 all survive the trip.
TEST(ThreadSnapshotStoredForm, RoundTrips) {
  ThreadManager threads;
  threads.thread_start(0, 40);
  threads.thread_start(3, 64);
  threads.current_id = 3;
  auto snapshot = threads.capture_snapshot_v1();
  snapshot.contexts[3].stack[0] = Variant::string("x");
  snapshot.contexts[3].wait_ms = 100;
  auto bytes = snapshot_codec::encode(snapshot);
  ASSERT_TRUE(bytes.ok());
  auto back = snapshot_codec::decode<ThreadManagerSnapshotV1>(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back->current_id, 3u);
  ASSERT_EQ(back->contexts.size(), 32u);
  EXPECT_EQ(back->contexts[3].stack[0].debug(), "String(\"x\")");
  EXPECT_EQ(back->contexts[3].wait_ms, 100u);
  EXPECT_EQ(back->contexts[3].start_addr, 64u);
  ThreadManager restored;
  // 1000 is passed as the code-end bound for the decoded snapshot.
  EXPECT_TRUE(restored.apply_snapshot_v1(*back, 1000).ok());
  EXPECT_EQ(restored.current_id, 3u);
}

}  // namespace
}  // namespace zantho
