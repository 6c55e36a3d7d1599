// Sound files are recognised by content alone and decode equal to the ffmpeg
// command line's decode (committed references; see fixtures/make_fixtures.sh).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "support/audio_test_util.hpp"
#include "support/scratch_dir.hpp"

namespace zantho::audio_test {
namespace {

struct ClipCase {
  const char* file;
  const char* format;
  const char* reference;
  uint32_t out_rate;  // 0: the source's own rate
  double tolerance;   // libav float paths may round differently between builds
  friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.file; }
};

class DecodeMatchesReference : public ::testing::TestWithParam<ClipCase> {};

TEST_P(DecodeMatchesReference, ByContentEqualsReference) {
  const ClipCase& c = GetParam();
  auto decoder = open_bytes(shared_fixture(c.file), c.out_rate);
  ASSERT_TRUE(decoder.ok()) << decoder.error().to_string();
  EXPECT_EQ((*decoder)->info().format, c.format);
  auto got = decode_all(**decoder);
  auto want = read_f32(c.reference);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_LE(max_abs_diff(got, want), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeMatchesReference,
    ::testing::Values(ClipCase{"pcm16.wav", "wav", "pcm16.wav.ref.f32", 0, 0.0},
                      ClipCase{"adpcm.wav", "wav", "adpcm.wav.ref.f32", 0, 0.0},
                      // QuickTime's layout: a one-byte sample for each sound frame
                      ClipCase{"ima4_qt.mov", "mov,mp4,m4a,3gp,3g2,mj2", "ima4_qt.mov.ref.f32", 0, 0.0},
                      ClipCase{"vorbis.ogg", "ogg", "vorbis.ogg.ref.f32", 0, 1e-5},
                      ClipCase{"layer3.mp3", "mp3", "layer3.mp3.ref.f32", 0, 1e-5},
                      ClipCase{"layer2.mp2", "mp3", "layer2.mp2.ref.f32", 0, 1e-5},
                      ClipCase{"lossless.flac", "flac", "lossless.flac.ref.f32", 0, 0.0},
                      ClipCase{"aac.m4a", "mov,mp4,m4a,3gp,3g2,mj2", "aac.m4a.ref.f32", 0, 1e-5},
                      ClipCase{"aac.mka", "matroska,webm", "aac.mka.ref.f32", 0, 1e-5},
                      // mixdown and resampling
                      ClipCase{"mono44k.wav", "wav", "mono44k.wav.ref48k.f32", 48000, 1e-4},
                      ClipCase{"surround51_96k.flac", "flac", "surround51_96k.flac.ref48k.f32", 48000, 1e-4},
                      ClipCase{"surround71.flac", "flac", "surround71.flac.ref.f32", 0, 1e-5}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(SoundDecoder, ReportsSourceLayout) {
  auto d = open_bytes(shared_fixture("surround51_96k.flac"), 48000);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ((*d)->info().source_channels, 6u);
  EXPECT_EQ((*d)->info().source_rate, 96000u);
  EXPECT_EQ((*d)->info().output_rate, 48000u);
}

TEST(SoundDecoder, RejectsDataThatIsNoSound) {
  for (const char* name : {"not_audio.txt"}) {
    auto d = open_bytes(shared_fixture(name), 48000);
    EXPECT_FALSE(d.ok()) << name;
  }
  auto empty = open_bytes(std::make_shared<const std::vector<uint8_t>>(), 48000);
  EXPECT_FALSE(empty.ok());
}

TEST(SoundDecoder, TruncatedFileDecodesWhatIsThere) {
  auto d = open_bytes(shared_fixture("truncated.wav"), 0);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  auto got = decode_all(**d);
  auto full = read_f32("pcm16.wav.ref.f32");
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), full.size());
  EXPECT_EQ(max_abs_diff(got, full), 0.0);
}

// A source whose reads fail after a point, as a damaged disk or a broken pack entry would.
class FailingSource final : public MediaSource {
 public:
  FailingSource(SharedBytes b, size_t fail_at) : inner_(std::move(b)), fail_at_(fail_at) {}
  Result<size_t> read(std::span<uint8_t> buf) override {
    if (pos_ >= fail_at_) return Error(ZanthoError::Io, "disk read failed");
    auto n = inner_.read(buf.first(std::min(buf.size(), fail_at_ - pos_)));
    if (n.ok()) pos_ += *n;
    return n;
  }
  Result<uint64_t> seek(SeekFrom from, int64_t off) override {
    auto r = inner_.seek(from, off);
    if (r.ok()) pos_ = *r;
    return r;
  }
  bool is_seekable() const override { return true; }
  std::optional<uint64_t> byte_len() const override { return inner_.byte_len(); }

 private:
  BytesMediaSource inner_;
  size_t fail_at_;
  size_t pos_ = 0;
};

TEST(SoundDecoder, ReadFailureMidStreamIsAnError) {
  auto d = platform::LibavSoundDecoder::open(std::make_unique<FailingSource>(shared_fixture("pcm16.wav"), 8000), 0);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  std::vector<float> buf(2 * 48000);
  Status seen = ok_status();
  for (int i = 0; i < 4 && seen.ok(); ++i) {
    auto r = (*d)->read(buf);
    if (!r.ok()) seen = std::move(r).error();
    else if (*r == 0) break;
  }
  ASSERT_FALSE(seen.ok());
  EXPECT_NE(seen.error().to_string().find("disk read failed"), std::string::npos) << seen.error().to_string();
}

// A source that can no longer seek once `broken` is set.
class SeekFailsLater final : public MediaSource {
 public:
  SeekFailsLater(SharedBytes b, std::shared_ptr<const bool> broken) : inner_(std::move(b)), broken_(std::move(broken)) {}
  Result<size_t> read(std::span<uint8_t> buf) override { return inner_.read(buf); }
  Result<uint64_t> seek(SeekFrom from, int64_t off) override {
    if (*broken_) return Error(ZanthoError::Io, "disk seek failed");
    return inner_.seek(from, off);
  }
  bool is_seekable() const override { return true; }
  std::optional<uint64_t> byte_len() const override { return inner_.byte_len(); }

 private:
  BytesMediaSource inner_;
  std::shared_ptr<const bool> broken_;
};

// A loop whose file cannot be read from its start again ends in that error, and
// the decoder stays safe to call.
TEST(SoundDecoder, LoopThatCannotStartAgainIsAnError) {
  auto broken = std::make_shared<bool>(false);
  auto d = platform::LibavSoundDecoder::open(std::make_unique<SeekFailsLater>(shared_fixture("pcm16.wav"), broken), 0);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  (*d)->set_loop(true);
  *broken = true;
  std::vector<float> buf(2 * 1000);
  std::optional<Error> seen;
  size_t frames = 0;
  for (int i = 0; i < 20 && !seen; ++i) {
    auto r = (*d)->read(buf);
    if (!r.ok()) seen = std::move(r).error();
    else frames += *r;
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(frames, 4800u);  // the first pass whole
  EXPECT_NE(seen->to_string().find("rewind sound"), std::string::npos) << seen->to_string();
  EXPECT_NE(seen->to_string().find("disk seek failed"), std::string::npos) << seen->to_string();
  auto after = (*d)->read(buf);
  EXPECT_TRUE(!after.ok() || *after == 0);
}

TEST(SoundDecoder, LoopRepeatsWithoutAGap) {
  auto d = open_bytes(shared_fixture("loop100hz.wav"), 48000);
  ASSERT_TRUE(d.ok());
  (*d)->set_loop(true);
  std::vector<float> got(2 * 4800 * 3);
  auto n = (*d)->read(got);
  ASSERT_TRUE(n.ok());
  ASSERT_EQ(*n, 4800u * 3);
  auto once = decode_all(**open_bytes(shared_fixture("loop100hz.wav"), 48000));
  ASSERT_EQ(once.size(), 2u * 4800);
  for (size_t rep = 0; rep < 3; ++rep)
    for (size_t i = 0; i < once.size(); ++i) ASSERT_EQ(got[rep * once.size() + i], once[i]) << rep << " " << i;
}

// Reads `frames` stereo frames in odd-sized pieces; a failure or an early end
// fails the test.
std::vector<float> read_frames(platform::LibavSoundDecoder& d, size_t frames) {
  std::vector<float> out(frames * 2);
  size_t done = 0;
  while (done < frames) {
    auto r = d.read(std::span<float>(out).subspan(done * 2, std::min<size_t>(777, frames - done) * 2));
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    if (!r.ok() || *r == 0) break;
    done += *r;
  }
  EXPECT_EQ(done, frames);
  return out;
}

// Where `got` from sample `at` on first differs from `want` (as far as both go); empty when equal.
std::string first_difference(const std::vector<float>& got, size_t at, const std::vector<float>& want) {
  for (size_t i = 0; i < want.size() && at + i < got.size(); ++i)
    if (got[at + i] != want[i])
      return fmt::format("frame {} channel {}: {} where the sound has {}", i / 2, i % 2, got[at + i], want[i]);
  return {};
}

struct LoopCase {
  const char* file;
  const char* reference;  // ffmpeg's decode of one pass
  double tolerance;
  friend void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.file; }
};

// Each pass of a looping sound equals the sound decoded once, sample for sample,
// the seams included: the encoder's delay that the container marks at the start
// (AAC's priming, Opus's pre-skip, MP3's gapless header) is skipped on every
// pass, and no decoder state (AMR's) runs over from the pass before.
class LoopPassesEqualTheFirst : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopPassesEqualTheFirst, AtTheSourceRate) {
  const LoopCase& c = GetParam();
  auto single = open_bytes(shared_fixture(c.file), 0);
  ASSERT_TRUE(single.ok()) << single.error().to_string();
  const std::vector<float> once = decode_all(**single);
  const std::vector<float> want = read_f32(c.reference);
  ASSERT_FALSE(once.empty());
  ASSERT_EQ(once.size(), want.size());
  EXPECT_LE(max_abs_diff(once, want), c.tolerance);

  auto d = open_bytes(shared_fixture(c.file), 0);
  ASSERT_TRUE(d.ok());
  (*d)->set_loop(true);
  const size_t pass = once.size() / 2;
  const std::vector<float> got = read_frames(**d, 3 * pass + pass / 2);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(first_difference(got, k * once.size(), once), "") << "pass " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(Formats, LoopPassesEqualTheFirst,
                         ::testing::Values(LoopCase{"aac.m4a", "aac.m4a.ref.f32", 1e-5},
                                           LoopCase{"opus.ogg", "opus.ogg.ref.f32", 1e-5},
                                           LoopCase{"amrnb.3gp", "amrnb.3gp.ref.f32", 1e-5},
                                           LoopCase{"layer3.mp3", "layer3.mp3.ref.f32", 1e-5},
                                           LoopCase{"vorbis.ogg", "vorbis.ogg.ref.f32", 1e-5},
                                           LoopCase{"lossless.flac", "lossless.flac.ref.f32", 0.0}),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Resampled, a loop runs on across its seams as the sound played three times in
// a row does: the resampler is not restarted with the decoder.
TEST(SoundDecoder, ResampledLoopRunsOnAcrossTheSeams) {
  const std::vector<float> want = read_f32("aac44k.m4a.loop3.ref48k.f32");
  ASSERT_FALSE(want.empty());
  auto d = open_bytes(shared_fixture("aac44k.m4a"), 48000);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  (*d)->set_loop(true);
  std::vector<float> got = read_frames(**d, want.size() / 2);
  // The reference ends with the resampler's flush; the loop goes on into a fourth pass.
  got.resize(got.size() - 2 * 64);
  EXPECT_LE(max_abs_diff(got, want), 1e-5);
}

TEST(SoundDecoder, RewindStartsTheSoundAgainAsFirstDecoded) {
  for (const char* file : {"aac.m4a", "opus.ogg", "amrnb.3gp"}) {
    auto single = open_bytes(shared_fixture(file), 0);
    ASSERT_TRUE(single.ok()) << file;
    const std::vector<float> once = decode_all(**single);
    auto d = open_bytes(shared_fixture(file), 0);
    ASSERT_TRUE(d.ok()) << file;
    read_frames(**d, 1000);
    ASSERT_TRUE((*d)->rewind().ok()) << file;
    const std::vector<float> again = decode_all(**d);
    EXPECT_EQ(again.size(), once.size()) << file;
    EXPECT_EQ(first_difference(again, 0, once), "") << file;
  }
}

TEST(SoundDecoder, LoopingASoundWithNoSamplesEnds) {
  auto d = open_bytes(std::make_shared<const std::vector<uint8_t>>(constant_wav(48000, 0, 0, 0)), 48000);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  (*d)->set_loop(true);
  std::vector<float> buf(2 * 64);
  auto r = (*d)->read(buf);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 0u);
}


}  // namespace
}  // namespace zantho::audio_test

namespace zantho::audio_test {
namespace {

// Content picks the demuxer, so a "sound" that is a playlist must not make the
// decoder open the files it names.
TEST(SoundDecoderSafety, PlaylistsAndReferenceFormatsAreRefused) {
  auto secret = zantho::test::case_dir() / "not-a-sound.wav";
  {
    std::ofstream out(secret, std::ios::binary);
    auto wav = shared_fixture("pcm16.wav");
    out.write(reinterpret_cast<const char*>(wav->data()), std::streamsize(wav->size()));
  }
  const std::string path = secret.string();
  const std::string texts[] = {
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:" + path + "\n#EXT-X-ENDLIST\n",
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:" + path + "\n",
      "ffconcat version 1.0\nfile '" + path + "'\n",
  };
  for (const std::string& text : texts) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
    auto decoder = open_bytes(bytes, 48000);
    EXPECT_FALSE(decoder.ok()) << text;
  }
  std::filesystem::remove(secret);
}

// A damaged header's sample rate of 285 MHz would take minutes to resample.
TEST(SoundDecoderSafety, AbsurdSampleRatesAreRefused) {
  auto wav = shared_fixture("pcm16.wav");
  std::vector<uint8_t> bytes(*wav);
  ASSERT_GT(bytes.size(), 32u);
  const uint32_t rate = 285212800;
  for (int i = 0; i < 4; ++i) bytes[24 + size_t(i)] = uint8_t(rate >> (8 * i));  // fmt chunk's sample rate
  auto decoder = open_bytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), 48000);
  ASSERT_FALSE(decoder.ok());
  EXPECT_NE(decoder.error().to_string().find("sample rate 285212800 Hz is out of range"), std::string::npos)
      << decoder.error().to_string();
}


TEST(SoundDecoderSafety, RatesNoRealSoundHasAreRefused) {
  for (uint32_t rate : {5u, 999u, 384001u}) {
    auto d = open_bytes(std::make_shared<const std::vector<uint8_t>>(tone_wav(8000, rate, 0.1)), 48000);
    ASSERT_FALSE(d.ok()) << rate;
    EXPECT_NE(d.error().to_string().find("sample rate " + std::to_string(rate) + " Hz is out of range"),
              std::string::npos)
        << d.error().to_string();
  }
  auto lowest = open_bytes(std::make_shared<const std::vector<uint8_t>>(tone_wav(1000, 1000, 0.1)), 48000);
  EXPECT_TRUE(lowest.ok()) << lowest.error().to_string();
}

// Sound far below the output rate is resampled a piece of each decoded frame
// at a time: the pieces join without a gap or a repeat, in both channels.
TEST(SoundDecoder, LowRatesResampleInPiecesThatJoin) {
  constexpr uint32_t kRate = 2000, kOut = 48000;
  auto d = open_bytes(std::make_shared<const std::vector<uint8_t>>(tone_wav(kRate, kRate, 2.0)), kOut);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  const std::vector<float> got = decode_all(**d);
  const size_t frames = got.size() / 2;
  EXPECT_NEAR(double(frames), 2.0 * kOut, kOut * 0.01);
  // Each channel is its tone, late by the resampler's delay: a dropped or
  // repeated piece would shift the tone's phase from there on.
  const double amplitude = 16000.0 / 32768.0;
  for (size_t c = 0; c < 2; ++c) {
    const double hz = c == 0 ? 440.0 : 660.0;
    double best = 1e9;
    for (int delay = 0; delay < 400; ++delay) {
      double error = 0;
      for (size_t f = kOut / 2; f < kOut * 3 / 2; ++f) {
        const double want = amplitude * std::sin(6.283185307 * hz * (double(f) - delay) / kOut);
        error += (got[2 * f + c] - want) * (got[2 * f + c] - want);
      }
      best = std::min(best, std::sqrt(error / kOut));
    }
    EXPECT_LT(best, 0.02) << "channel " << c;
  }
}

}  // namespace
}  // namespace zantho::audio_test
