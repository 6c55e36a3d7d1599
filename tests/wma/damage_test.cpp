// Damaged files through the ASF audio entry type: cut at (nearly) every packet or
// with flipped bits, they never fail as a whole and keep the sound before
// (and, for flips, after) the damage.
#include <gtest/gtest.h>

#include <random>

#include "asf/audio_decoder.hpp"
#include "wma_test_support.hpp"

namespace zantho::wma::test {
namespace {

struct Decode {
  std::vector<float> samples;
  bool failed = false;
  size_t warnings = 0;
};

Decode decode_bytes(std::vector<uint8_t> bytes) {
  Decode run;
  auto dec = asf::AsfWmaDecoder::open(std::make_unique<asf::MemorySource>(std::move(bytes)));
  if (!dec) {
    run.failed = true;
    return run;
  }
  for (;;) {
    auto b = dec->next_frame();
    run.warnings += dec->take_warnings().size();
    if (!b) {
      run.failed = true;
      break;
    }
    if (!b.value()) break;
    run.samples.insert(run.samples.end(), b.value()->samples.begin(), b.value()->samples.end());
  }
  return run;
}

struct Layout {
  size_t data_start = 0, packet = 0, packets = 0;
};

Layout layout_of(const std::vector<uint8_t>& bytes) {
  Layout l;
  auto dec = asf::AsfWmaDecoder::open(std::make_unique<asf::MemorySource>(bytes));
  if (!dec) return l;
  l.data_start = dec->file().data_start;
  l.packet = dec->file().max_packet_size;
  l.packets = (bytes.size() - l.data_start) / l.packet;
  return l;
}

// The samples of `got` before its last `tail` ones equal `want`'s.
bool same_start(const std::vector<float>& got, const std::vector<float>& want, size_t tail) {
  const size_t n = got.size() > tail ? got.size() - tail : 0;
  return n <= want.size() && std::equal(got.begin(), got.begin() + ptrdiff_t(n), want.begin());
}

TEST(WmaDamage, CutAtEveryPacket) {
  for (const char* name : {"wma/house.wma", "wma/Ring03Part3.wma", "wvc1-advanced/ladybug.wmv"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_file(shared_vectors() / name);
    if (bytes.empty()) GTEST_SKIP() << name << " missing";
    const Decode clean = decode_bytes(bytes);
    ASSERT_FALSE(clean.failed);
    const Layout l = layout_of(bytes);
    ASSERT_GT(l.packets, 0u);
    size_t last = 0;
    const size_t step = std::max<size_t>(1, l.packets / 40);  // every packet of the short files
    for (size_t k = 0; k <= l.packets; k += step) {
      const size_t cut = std::min(bytes.size(), l.data_start + k * l.packet + l.packet / 3);
      const Decode run = decode_bytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
      ASSERT_FALSE(run.failed) << "cut at packet " << k;
      // Only the final flush (one frame of overlap) differs from the whole file.
      EXPECT_TRUE(same_start(run.samples, clean.samples, 2048 * 2)) << "cut at packet " << k;
      EXPECT_GE(run.samples.size() + 2048 * 2, last) << "cut at packet " << k;
      last = run.samples.size();
    }
  }
}

TEST(WmaDamage, FlippedBitsCostOnlyTheirUnits) {
  for (const char* name : {"wma/house.wma", "wma/Ring03Part3.wma", "wvc1-advanced/ladybug.wmv"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_file(shared_vectors() / name);
    if (bytes.empty()) GTEST_SKIP() << name << " missing";
    const Decode clean = decode_bytes(bytes);
    const Layout l = layout_of(bytes);
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 20; ++trial) {
      auto damaged = bytes;
      // A few bits somewhere in the second half of the data packets.
      const size_t from = l.data_start + (l.packets / 2) * l.packet;
      std::uniform_int_distribution<size_t> pos(from, damaged.size() - 1);
      for (int i = 0; i < 4; ++i) damaged[pos(rng)] ^= uint8_t(1u << (rng() % 8));
      const Decode run = decode_bytes(std::move(damaged));
      ASSERT_FALSE(run.failed) << "trial " << trial;
      // Everything decoded before the damaged packets is untouched...
      const size_t before = clean.samples.size() * (l.packets / 2) / l.packets / 2;
      ASSERT_GE(run.samples.size(), before);
      EXPECT_TRUE(std::equal(run.samples.begin(), run.samples.begin() + ptrdiff_t(before), clean.samples.begin()));
      // ...and most of the rest is still there.
      EXPECT_GE(run.samples.size(), clean.samples.size() * 3 / 4) << "trial " << trial;
    }
  }
}

}  // namespace
}  // namespace zantho::wma::test
