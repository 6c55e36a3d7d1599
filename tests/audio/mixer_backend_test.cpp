// The audio backend over a hand-rendered mixer (no device, inline decoding), so
// every test is a pure function of the calls made.
#include <thread>

#include "support/platform_audio.hpp"
#include "support/audio_test_util.hpp"
#include "base/logger.hpp"
#include "audio/audio_stream.hpp"
#include "audio/mixer/decibels.hpp"
#include "audio/mixer_backend.hpp"

namespace zantho::audio_test {
namespace {

using namespace std::chrono_literals;
// Used both as the mixer's rate and as the rate of every fixture WAV, so one rendered frame
// matches one source frame.
constexpr uint32_t kRate = 48000;

// With Manual output, nothing plays until a test calls render itself; with decoding off threads,
// each render pulls decoded audio inline.
mixer::MixerSettings offline() {
  mixer::MixerSettings s;
  s.output = mixer::MixerSettings::Output::Manual;
  s.decode_on_threads = false;
  s.sample_rate = kRate;
  return s;
}

class BackendTest : public ::testing::Test {
 protected:
  BackendTest() : backend(test::sound_decoders(), offline()) {
    // constant_wav takes the rate, a frame count and the left and right 16-bit values; 16384/32768
    // = 0.5 and 8192/32768 = 0.25.
    vfs.add("bgm/half.wav", constant_wav(kRate, kRate * 4, 16384, 16384));      // 0.5 for 4 s
    vfs.add("se/quarter.wav", constant_wav(kRate, kRate * 4, 8192, 8192));      // 0.25 for 4 s
    vfs.add("se/short.wav", constant_wav(kRate, 4800, 16384, 16384));           // 0.1 s
    // Not a WAV image, so loading this file fails at decoding and not at opening.
    vfs.add("se/text.wav", std::vector<uint8_t>(300, 'x'));
  }
  // Output is interleaved stereo: out[2i] is the left sample of frame i and out[2i + 1] is the
  // right.
  std::vector<float> render(size_t frames) {
    std::vector<float> out(frames * 2);
    backend.mixer().render(out);
    return out;
  }
  // The gain at frame i of a tween that is linear in dB from a to b over n frames; from frame n on
  // it holds b.
  static double fade(double a, double b, size_t i, size_t n) {
    return mixer::db_to_amplitude(i >= n ? b : a + (b - a) * double(i) / double(n));
  }

  MemoryVfs vfs;
  MixerBackend backend;
};

// A stream that was never loaded and one that was unloaded give the same error; an unknown id such
// as 77 is simply not playing.
TEST_F(BackendTest, PlayNeedsALoadedSource) {
  auto never = backend.play(5, {}, 0ns, vfs);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error().to_string(), "nothing is loaded on audio stream 5");
  ASSERT_TRUE(backend.load(5, SoundSource::path("bgm/half.wav"), vfs).ok());
  backend.unload(5);
  auto after_unload = backend.play(5, {}, 0ns, vfs);
  ASSERT_FALSE(after_unload.ok());
  EXPECT_EQ(after_unload.error().to_string(), "nothing is loaded on audio stream 5");
  EXPECT_FALSE(backend.is_playing(5));
  EXPECT_FALSE(backend.is_playing(77));
  EXPECT_EQ(render(8)[0], 0.0f);
}

// Neither failed load replaces half.wav; the messages tell an open failure apart from a decode
// failure. render(16)[2] is the left sample of frame 1.
TEST_F(BackendTest, FailedLoadKeepsThePreviousSource) {
  ASSERT_TRUE(backend.load(1, SoundSource::path("bgm/half.wav"), vfs).ok());
  auto missing = backend.load(1, SoundSource::path("bgm/gone.ogg"), vfs);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open audio stream from vfs: bgm/gone.ogg");
  auto undecodable = backend.load(1, SoundSource::path("se/text.wav"), vfs);
  ASSERT_FALSE(undecodable.ok());
  EXPECT_EQ(undecodable.error().message(), "decode audio from vfs stream: se/text.wav");
  ASSERT_TRUE(backend.play(1, {}, 0ns, vfs).ok());
  EXPECT_NEAR(render(16)[2], 0.5, 1e-4);
}

TEST_F(BackendTest, GainPanAndMasterVolume) {
  ASSERT_TRUE(backend.load(4096, SoundSource::path("bgm/half.wav"), vfs).ok());
  // Gain 0.5 on a 0.5 signal gives 0.25 on the left; pan -1 leaves the right at 0.
  ASSERT_TRUE(backend.play(4096, {0.5f, -1.0f, false}, 0ns, vfs).ok());
  auto out = render(16);
  EXPECT_NEAR(out[0], 0.25, 1e-4);
  EXPECT_EQ(out[1], 0.0f);
  backend.set_master_volume(0.5f);  // -6.02 dB over 10 ms
  // kRate / 50 = 960 frames, which is 20 ms, so the 10 ms master tween has ended and the last
  // frame reads 0.5 × 0.25 = 0.125.
  out = render(kRate / 50);
  EXPECT_NEAR(out[out.size() - 2], 0.125, 1e-4);
  backend.set_master_volume(0.0f);  // the mixer's silence
  // This first 20 ms render lets the tween to silence finish, so the next render can be checked
  // for exact zero.
  render(kRate / 50);
  EXPECT_EQ(render(4)[0], 0.0f);
}

// Loading quarter.wav on the playing id 0 and playing again cross-fades: the old sound falls from
// 0 to -60 dB while the new one rises from -60 to 0 dB, both over n = 24000 frames.
TEST_F(BackendTest, ReplayCrossFadesOverTheFade) {
  ASSERT_TRUE(backend.load(0, SoundSource::path("bgm/half.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(0, {}, 0ns, vfs).ok());
  render(100);
  ASSERT_TRUE(backend.load(0, SoundSource::path("se/quarter.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(0, {}, 500ms, vfs).ok());
  EXPECT_TRUE(backend.is_playing(0));
  const size_t n = kRate / 2;
  auto out = render(n + 100);
  for (size_t i : {size_t(0), n / 4, n / 2, n - 1, n + 50}) {
    double want = 0.5 * fade(0, -60, i, n) + 0.25 * fade(-60, 0, i, n);
    EXPECT_NEAR(out[2 * i], want, 1e-4) << i;
  }
}

// The 2 s fade goes on sounding, yet is_playing is false at once. After kRate frames the voice is
// halfway through a 2 × kRate fade and still above zero.
TEST_F(BackendTest, StopFadesButCountsAsStoppedAtOnce) {
  ASSERT_TRUE(backend.load(2, SoundSource::path("bgm/half.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(2, {}, 0ns, vfs).ok());
  render(10);
  backend.stop(2, 2s);
  EXPECT_FALSE(backend.is_playing(2));
  auto out = render(kRate);
  EXPECT_NEAR(out[2 * (kRate - 1)], 0.5 * fade(0, -60, kRate - 1, 2 * kRate), 1e-4);
  EXPECT_GT(out[2 * (kRate - 1)], 0.0f);
  backend.set_params(2, {0.1f, 1.0f, false}, 0ns);  // stopped: ignored
  // Frame kRate + 5 here is frame 2 × kRate + 5 since the stop, past the end of the fade, so the
  // output is silent.
  out = render(kRate + 10);
  EXPECT_EQ(out[2 * (kRate + 5)], 0.0f);
  // The source stays loaded after a stop, so play works again without a load.
  ASSERT_TRUE(backend.play(2, {}, 0ns, vfs).ok());  // no new load needed
  EXPECT_NEAR(render(4)[0], 0.5, 1e-4);
}

TEST_F(BackendTest, SoundThatEndsIsNoLongerPlaying) {
  // short.wav is 4800 frames (0.1 s); rendering kRate / 5 = 9600 frames goes past its end.
  ASSERT_TRUE(backend.load(4100, SoundSource::path("se/short.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(4100, {}, 0ns, vfs).ok());
  EXPECT_TRUE(backend.is_playing(4100));
  render(kRate / 5);
  EXPECT_FALSE(backend.is_playing(4100));
}

// once holds the whole clip decoded and interleaved. Rendering 1.5 clips plus 7 frames and
// comparing sample i with once[i mod size] shows the loop restarts at sample 0 with no gap or
// fade.
TEST_F(BackendTest, RepeatLoopsTheWholeSoundWithoutAGap) {
  auto clip = read_fixture("loop100hz.wav");
  auto once = decode_all(**open_bytes(std::make_shared<const std::vector<uint8_t>>(clip), kRate));
  ASSERT_TRUE(backend.load(3, SoundSource::bytes(std::make_shared<const std::vector<uint8_t>>(clip)), vfs).ok());
  ASSERT_TRUE(backend.play(3, {1.0f, 0.0f, true}, 0ns, vfs).ok());
  auto out = render(once.size() / 2 * 3 + 7);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], once[i % once.size()]) << i;
  EXPECT_TRUE(backend.is_playing(3));
}

// A game file whose reads fail part-way, as from a damaged pack.
class BrokenVfs final : public AudioVfs {
 public:
  // Reads succeed until fail_at bytes have been delivered and fail from then on, while the
  // reported length stays the full size, so a stream opens and starts decoding before it breaks.
  BrokenVfs(std::vector<uint8_t> bytes, size_t fail_at) : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  // The path is ignored: whatever name is opened, the reader serves bytes_.
  Result<OpenedStream> open_stream_with_len(std::string_view) const override {
    class Reader final : public ReadSeek {
     public:
      Reader(const std::vector<uint8_t>& b, size_t f) : b_(b), f_(f) {}
      Result<size_t> read(std::span<uint8_t> buf) override {
        // A read that crosses f_ returns only the bytes before it; the next read returns the
        // error.
        if (pos_ >= f_) return Error(ZanthoError::Io, "pack entry read failed");
        size_t n = std::min(buf.size(), f_ - pos_);
        std::copy_n(b_.begin() + std::ptrdiff_t(pos_), n, buf.begin());
        pos_ += n;
        return n;
      }
      Result<uint64_t> seek(SeekFrom from, int64_t off) override {
        // Moves pos_ relative to the start, the current position or the end; a position at or past
        // f_ makes every later read fail.
        pos_ = size_t((from == SeekFrom::End ? int64_t(b_.size()) : from == SeekFrom::Current ? int64_t(pos_) : 0) + off);
        return uint64_t(pos_);
      }
      Result<uint64_t> stream_len() override { return uint64_t(b_.size()); }

     private:
      // A reference into the owning BrokenVfs, which must therefore outlive every stream it opens.
      const std::vector<uint8_t>& b_;
      size_t f_;
      size_t pos_ = 0;
    };
    return OpenedStream{std::make_unique<Reader>(bytes_, fail_at_), bytes_.size()};
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t fail_at_;
};

TEST_F(BackendTest, DecodeErrorMidStreamEndsOnlyThatSound) {
  // 100000 bytes of 16-bit stereo is about 25000 frames, which is where reads start failing. The
  // data is the 0.5 signal, whatever the name passed to load.
  BrokenVfs broken(constant_wav(kRate, kRate * 4, 16384, 16384), 100000);  // about 0.5 s
  ASSERT_TRUE(backend.load(4096, SoundSource::path("bgm/quarter.wav"), broken).ok());
  ASSERT_TRUE(backend.load(4097, SoundSource::path("se/quarter.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(4096, {}, 0ns, broken).ok());
  ASSERT_TRUE(backend.play(4097, {}, 0ns, vfs).ok());
  std::vector<std::string> warnings;
  // Only warnings logged from here on are collected, so the capture covers the render and not the
  // loads.
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
    if (level == logger::Level::Warn) warnings.emplace_back(msg);
  });
  auto out = render(kRate);
  // Both sounds play at first, 0.5 + 0.25; by the last frame only the 0.25 sound remains.
  EXPECT_NEAR(out[0], 0.75, 1e-4);
  EXPECT_NEAR(out[out.size() - 2], 0.25, 1e-4);
  EXPECT_FALSE(backend.is_playing(4096));
  EXPECT_TRUE(backend.is_playing(4097));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("pack entry read failed"), std::string::npos) << warnings[0];
}

TEST_F(BackendTest, ByteImagesAndPcmStreamsNeedNoFileSystem) {
  // A 480-frame image with left at 0.5 and right at 0, played from memory with an empty VFS.
  auto image = std::make_shared<const std::vector<uint8_t>>(constant_wav(kRate, 480, 16384, 0));
  ASSERT_TRUE(backend.load(9, SoundSource::bytes(image), EmptyAudioVfs{}).ok());
  // Ten zero bytes are not a decodable image, so this load fails; the play below still uses the
  // image loaded first.
  auto bad = backend.load(9, SoundSource::bytes(std::make_shared<const std::vector<uint8_t>>(10, 0)), EmptyAudioVfs{});
  EXPECT_FALSE(bad.ok());
  ASSERT_TRUE(backend.play(9, {}, 0ns, EmptyAudioVfs{}).ok());
  auto out = render(4);
  EXPECT_NEAR(out[0], 0.5, 1e-4);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_TRUE(backend.supports_pcm_stream());
}

TEST(MixerBackendCapacity, RefusedPlayKeepsTheSoundAlreadyPlaying) {
  mixer::MixerSettings s = offline();
  // Only two voices fit in the mixer, and both are taken by the loop below.
  s.voice_capacity = 2;
  MixerBackend backend(test::sound_decoders(), s);
  auto half = std::make_shared<const std::vector<uint8_t>>(constant_wav(kRate, kRate, 16384, 16384));
  for (uint32_t id : {1u, 2u}) {
    ASSERT_TRUE(backend.load(id, SoundSource::bytes(half), EmptyAudioVfs{}).ok());
    ASSERT_TRUE(backend.play(id, {}, 0ns, EmptyAudioVfs{}).ok());
  }
  // Replaying id 2 while both voices are busy is refused.
  auto refused = backend.play(2, {}, 0ns, EmptyAudioVfs{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "play audio stream 2: sound capacity of 2 reached");
  EXPECT_TRUE(backend.is_playing(2));
  std::vector<float> out(2 * 8);
  backend.mixer().render(out);
  // Both original voices are still in the mix: 0.5 + 0.5 = 1.0.
  EXPECT_NEAR(out[0], 1.0, 1e-4);
}

TEST(MixerBackendDevice, NoDeviceGivesSilentOutputWithOneWarning) {
  std::vector<std::string> warnings;
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
    if (level == logger::Level::Warn) warnings.emplace_back(msg);
  });
  // An audio driver that cannot exist forces the no-device path everywhere.
  ::setenv("SDL_AUDIODRIVER", "zantho-no-such-driver", 1);
  // The variable is cleared right after construction so that later tests open the real driver.
  MixerBackend backend(test::sound_decoders(), test::on_sound_device());
  ::unsetenv("SDL_AUDIODRIVER");
  ASSERT_FALSE(backend.mixer().has_device());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("no audio device"), std::string::npos) << warnings[0];
  // The silent output keeps time: a 0.1 s sound ends by itself.
  MemoryVfs vfs;
  vfs.add("se/short.wav", constant_wav(kRate, 4800, 16384, 16384));
  ASSERT_TRUE(backend.load(4096, SoundSource::path("se/short.wav"), vfs).ok());
  ASSERT_TRUE(backend.play(4096, {}, 0ns, vfs).ok());
  // Without a device, time runs on the clock: the test polls for up to 3 s until the 0.1 s sound
  // ends.
  auto deadline = std::chrono::steady_clock::now() + 3s;
  while (backend.is_playing(4096) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(backend.is_playing(4096));
}

}  // namespace
}  // namespace zantho::audio_test
