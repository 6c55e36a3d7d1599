// Decoding behaviour of both codecs on real streams: input cut anywhere,
// flushing, and damage that costs only the damaged unit.
#include <gtest/gtest.h>

#include "asf_objects.hpp"
#include "wma/pro_decoder.hpp"
#include "wma/wma_decoder.hpp"
#include "wma_test_support.hpp"

namespace zantho::wma::test {
namespace {

// Returns nullopt when the shared vector file is absent or holds no audio objects, so callers can
// skip the test.
std::optional<AudioObjects> load(const char* name) {
  auto objs = audio_objects(shared_vectors() / name);
  if (!objs || objs->objects.empty()) return std::nullopt;
  return objs;
}

// Feeds every object with its own pts and concatenates the samples. skip_object drops one object
// to simulate a lost packet. Errors and empty results add nothing.
template <class Codec>
std::vector<float> decode_all(Codec& codec, const AudioObjects& objs, size_t skip_object = SIZE_MAX) {
  std::vector<float> out;
  for (size_t i = 0; i < objs.objects.size(); ++i) {
    if (i == skip_object) continue;
    auto b = codec.decode_packet(objs.objects[i], objs.pts[i]);
    if (b && b.value()) out.insert(out.end(), b.value()->samples.begin(), b.value()->samples.end());
  }
  return out;
}

// Feeding the same bytes in 37-byte pieces must give exactly the samples of whole objects, and
// each block carries the pts of the piece that began its superframe.
TEST(WmaDecode, InputCutAnywhereGivesTheSameSamples) {
  auto objs = load("wma/house.wma");
  if (!objs) GTEST_SKIP() << "house.wma missing";
  auto whole = WmaDecoder::create(objs->params);
  ASSERT_TRUE(whole);
  const auto want = decode_all(*whole, *objs);
  // The same bytes in pieces of 37: blocks come out as superframes complete,
  // each with the pts of the call that last found nothing pending.
  auto cut = WmaDecoder::create(objs->params);
  ASSERT_TRUE(cut);
  std::vector<uint8_t> all;
  for (const auto& o : objs->objects) all.insert(all.end(), o.begin(), o.end());
  std::vector<float> got;
  uint32_t pts = 0, start_pts = 0;
  const size_t ba = objs->params.block_align;
  for (size_t at = 0; at < all.size(); at += 37, pts += 10) {
    const size_t n = std::min<size_t>(37, all.size() - at);
    // A piece starting on a block_align boundary opens a new superframe. Only then does this
    // piece's pts, advancing 10 per piece, become the one the next block reports.
    if (at % ba == 0) start_pts = pts;  // nothing pending: this call's pts counts
    auto b = cut->decode_packet(std::span<const uint8_t>(all.data() + at, n), pts);
    ASSERT_TRUE(b) << b.error().to_string();
    if (b.value()) {
      EXPECT_EQ(b.value()->pts, start_pts);
      got.insert(got.end(), b.value()->samples.begin(), b.value()->samples.end());
    }
  }
  EXPECT_EQ(got, want);
}

// An empty input flushes: the first flush yields one all-zero block of 2048 * 2 samples with the
// flush's pts. A second flush yields nothing, and data afterwards is an error.
TEST(WmaDecode, FlushOnceThenRefuseData) {
  auto objs = load("wma/Ring03Part3.wma");
  if (!objs) GTEST_SKIP();
  auto d = WmaDecoder::create(objs->params);
  ASSERT_TRUE(d);
  auto f = d->decode_packet({}, 77);
  ASSERT_TRUE(f && f.value());
  EXPECT_EQ(f.value()->pts, 77u);
  EXPECT_EQ(f.value()->samples, std::vector<float>(2048 * 2, 0.0f));
  auto again = d->decode_packet({}, 78);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value());
  auto data = d->decode_packet(objs->objects[0], 0);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message, "WMAv1/2 data supplied after decoder flush");
}

TEST(WmaDecode, EmptyReservoirWithNoFrames) {
  auto objs = load("wma/Ring03Part3.wma");
  if (!objs) GTEST_SKIP();
  auto d = WmaDecoder::create(objs->params);
  ASSERT_TRUE(d);
  std::vector<uint8_t> sf(objs->objects[0].begin(), objs->objects[0].begin() + objs->params.block_align);
  // Clearing the high nibble of the first byte makes the frame count 0. The error then reports the
  // superframe's bits minus the first 8.
  sf[0] &= 0xF0;  // frame count 0 while the reservoir is empty
  auto r = d->decode_packet(sf, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nb_frames is -1 bits left " + std::to_string(sf.size() * 8 - 8));
}

// Three superframes decode whole for reference. With the middle one filled with 0xFF, the decode
// keeps the other two, counts one skipped unit and names the reason. The surviving first block
// matches the clean one sample for sample.
TEST(WmaDecode, DamagedSuperframeCostsOnlyItsOwnSamples) {
  auto objs = load("wma/house.wma");
  if (!objs) GTEST_SKIP();
  const size_t ba = objs->params.block_align;
  std::vector<uint8_t> three(objs->objects[0].begin(), objs->objects[0].begin() + 3 * ba);
  auto clean = WmaDecoder::create(objs->params);
  ASSERT_TRUE(clean);
  auto want = clean->decode_packet(three, 0);
  ASSERT_TRUE(want && want.value());
  const size_t per = want.value()->samples.size() / 3;
  // The middle superframe's gain never ends: "total_gain overread".
  std::fill(three.begin() + ptrdiff_t(ba), three.begin() + ptrdiff_t(2 * ba), 0xFF);
  auto d = WmaDecoder::create(objs->params);
  ASSERT_TRUE(d);
  auto got = d->decode_packet(three, 0);
  ASSERT_TRUE(got && got.value()) << (got ? "" : got.error().to_string());
  EXPECT_EQ(got.value()->skipped_units, 1u);
  EXPECT_EQ(got.value()->skip_reason, "total_gain overread");
  ASSERT_EQ(got.value()->samples.size(), 2 * per);
  EXPECT_TRUE(std::equal(want.value()->samples.begin(), want.value()->samples.begin() + ptrdiff_t(per),
                         got.value()->samples.begin()));
  // A call whose only superframe fails reports the error.
  auto only = d->decode_packet(std::vector<uint8_t>(ba, 0xFF), 0);
  ASSERT_FALSE(only);
  EXPECT_EQ(only.error().message, "total_gain overread");
}

// Dropping object 20 loses some output but not half of it. The last 20000 samples must match the
// clean run, proving the decoder has recovered by then.
TEST(WmaProDecode, LostPacketResynchronisesAtTheNextFrame) {
  auto objs = load("wvc1-advanced/ladybug.wmv");
  if (!objs) GTEST_SKIP();
  auto a = WmaProDecoder::create(objs->params);
  auto b = WmaProDecoder::create(objs->params);
  ASSERT_TRUE(a && b);
  const auto want = decode_all(*a, *objs);
  const auto got = decode_all(*b, *objs, 20);
  ASSERT_GT(got.size(), want.size() / 2);
  ASSERT_LT(got.size(), want.size());
  // After the gap the decoders agree again, sample for sample.
  const size_t tail = 20000;
  EXPECT_TRUE(std::equal(want.end() - ptrdiff_t(tail), want.end(), got.end() - ptrdiff_t(tail)));
}

TEST(WmaProDecode, EndlessContinuationIsDroppedNotKept) {
  auto objs = load("wvc1-advanced/ladybug.wmv");
  if (!objs) GTEST_SKIP();
  auto clean = WmaProDecoder::create(objs->params);
  ASSERT_TRUE(clean);
  const auto want = decode_all(*clean, *objs);
  // Packets 10..29 each claim that all their bits continue the open frame.
  AudioObjects damaged = *objs;
  const size_t ba = objs->params.block_align;
  size_t packet = 0;
  for (auto& o : damaged.objects) {
    for (size_t at = 0; at + ba <= o.size(); at += ba, ++packet) {
      if (packet < 10 || packet >= 30) continue;
      // 4 bits sequence, 2 bits, then the 16-bit continuation count.
      o[at] |= 0x03;
      o[at + 1] = 0xFF;
      o[at + 2] |= 0xFC;
    }
  }
  auto d = WmaProDecoder::create(objs->params);
  ASSERT_TRUE(d);
  const auto got = decode_all(*d, damaged);
  ASSERT_LT(got.size(), want.size());
  const size_t tail = 20000;
  EXPECT_TRUE(std::equal(want.end() - ptrdiff_t(tail), want.end(), got.end() - ptrdiff_t(tail)));
}

// After a full decode, a flush returns one block of twice samples_per_frame samples whose second
// half is zero. A second flush returns nothing.
TEST(WmaProDecode, FlushHoldsTheLastOverlapOnce) {
  auto objs = load("wvc1-advanced/ladybug.wmv");
  if (!objs) GTEST_SKIP();
  auto d = WmaProDecoder::create(objs->params);
  ASSERT_TRUE(d);
  decode_all(*d, *objs);
  auto f = d->decode_packet({}, 5);
  ASSERT_TRUE(f && f.value());
  ASSERT_EQ(f.value()->samples.size(), size_t(d->samples_per_frame()) * 2);
  for (size_t i = size_t(d->samples_per_frame()); i < f.value()->samples.size(); ++i)
    EXPECT_EQ(f.value()->samples[i], 0.0f);
  auto again = d->decode_packet({}, 6);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value());
}

}  // namespace
}  // namespace zantho::wma::test
