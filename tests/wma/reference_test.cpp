// Whole files through the ASF audio entry type against the figures of
// ffmpeg's float decode (fixtures/make_clips.sh regenerates clips and figures).
//
// Fixed offsets between the two decodes, as our decoders produce them:
// - WMA versions 1 and 2: our output starts with two frames (2 x frame_len
//   samples per channel) that ffmpeg leaves out: the overlap of the very first
//   frame and the frame whose start lies in the lost first superframe.
// - WMA Pro: the first frame is dropped by both; our final flush adds one
//   frame of samples per channel (the last overlap, then zeros) after ffmpeg's end.
#include <gtest/gtest.h>

#include "asf/audio_decoder.hpp"
#include "wma_test_support.hpp"

namespace zantho::wma::test {
namespace {

struct Decoded {
  std::vector<float> samples;
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t tag = 0;
  size_t warnings = 0;
};

Decoded decode_file(const std::filesystem::path& path) {
  Decoded d;
  auto src = asf::FileSource::open(path.string());
  EXPECT_TRUE(src) << path;
  if (!src) return d;
  auto dec = asf::AsfWmaDecoder::open(std::move(src.value()));
  EXPECT_TRUE(dec) << (dec ? "" : dec.error().to_string());
  if (!dec) return d;
  d.rate = dec->sample_rate();
  d.channels = dec->channels();
  d.tag = dec->format_tag();
  for (;;) {
    auto b = dec->next_frame();
    EXPECT_TRUE(b) << (b ? "" : b.error().to_string());
    if (!b || !b.value()) break;
    d.samples.insert(d.samples.end(), b.value()->samples.begin(), b.value()->samples.end());
    d.warnings += dec->take_warnings().size();
  }
  return d;
}

// Compares one decode with its figures; `lead` and `tail` are our extra values.
void expect_matches(const std::string& name, const Decoded& d, size_t lead, size_t tail) {
  const Reference ref = load_reference(name);
  ASSERT_TRUE(ref.loaded) << name;
  EXPECT_EQ(d.channels, ref.channels);
  EXPECT_EQ(d.rate, ref.rate);
  EXPECT_EQ(d.warnings, 0u);
  ASSERT_EQ(d.samples.size(), ref.values + lead + tail);
  const float* ours = d.samples.data() + lead;
  for (size_t e = 0; e < ref.excerpt_offsets.size(); ++e) {
    const size_t off = ref.excerpt_offsets[e];
    const size_t n = std::min<size_t>(1024, ref.values - off);
    const float* want = ref.excerpts.data() + e * 1024;
    double sig = 0;
    for (size_t i = 0; i < n; ++i) sig += double(want[i]) * want[i];
    if (sig == 0) {
      for (size_t i = 0; i < n; ++i) EXPECT_NEAR(ours[off + i], 0.0f, 1e-6f) << off + i;
    } else {
      EXPECT_GE(snr_db(ours + off, want, n), 90.0) << "excerpt at " << off;
    }
  }
  // Every block's level, all through the file.
  for (size_t b = 0; b < ref.block_rms.size(); ++b) {
    const size_t from = b * ref.block, to = std::min(ref.values, from + ref.block);
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(ours[i]) * ours[i];
    const double rms = std::sqrt(s / double(to - from));
    EXPECT_NEAR(rms, ref.block_rms[b], 1e-4 * ref.block_rms[b] + 1e-7) << "block " << b;
  }
}

size_t frame_len_of(const Decoded& d) {
  if (d.rate <= 16000) return 512;
  if (d.rate <= 22050) return 1024;
  if (d.rate <= 32000) return d.tag == 0x0160 ? 1024 : 2048;
  return 2048;
}

void check(const std::filesystem::path& path) {
  SCOPED_TRACE(path.filename().string());
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "missing " << path;
  const Decoded d = decode_file(path);
  if (d.tag == 0x0162) expect_matches(path.filename().string(), d, 0, 2048 * d.channels);
  else expect_matches(path.filename().string(), d, 2 * frame_len_of(d) * d.channels, 0);
}

TEST(WmaReference, SharedWmaFiles) {
  for (const char* f : {"wma/house.wma", "wma/Ring03Part3.wma"}) check(shared_vectors() / f);
}

TEST(WmaReference, SharedMovieSoundtracks) {
  for (const char* f : {"wmv1-wmv2/bee.wmv", "wmv1-wmv2/smooth.wmv", "wmv3-main/ball.wmv",
                        "wmv3-main/red2SecondsGreen30.wmv"})
    check(shared_vectors() / f);
}

TEST(WmaReference, WmaProStereoSoundtrack) { check(shared_vectors() / "wvc1-advanced/ladybug.wmv"); }

TEST(WmaReference, FfmpegMadeClips) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(fixtures() / "clips")) {
    check(e.path());
    ++n;
  }
  EXPECT_GE(n, 10u);
}

}  // namespace
}  // namespace zantho::wma::test
