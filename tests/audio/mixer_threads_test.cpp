// The mixer as the engine runs it: one decoding thread per sound feeding the
// render path, and a recording of the mix in step with host frames.
#include <cstdio>
#include <thread>

#include "support/platform_audio.hpp"
#include "support/audio_test_util.hpp"
#include "support/scratch_dir.hpp"
#include "audio/mixer_backend.hpp"
#include "audio/wav_recorder.hpp"

namespace zantho::audio_test {
namespace {

using namespace std::chrono_literals;

// Two copies of one clip play at once, each decoded on its own thread: sound 1 is sent to the left
// channel and played once, and sound 2 is sent to the right channel and looped, as the later
// checks on each side show.
TEST(MixerThreads, DecodingThreadsDeliverEverySampleInOrder) {
  mixer::MixerSettings s;
  s.output = mixer::MixerSettings::Output::Manual;
  s.decode_on_threads = true;
  MixerBackend backend(test::sound_decoders(), s);
  auto clip = shared_fixture("loop100hz.wav");
  // Reference decode of the same bytes at 48 kHz. Stepping by 2 from index 0 walks its interleaved
  // values, taking the left channel of each frame.
  auto want = decode_all(**open_bytes(clip, 48000));
  ASSERT_TRUE(backend.load(1, SoundSource::bytes(clip), EmptyAudioVfs{}).ok());
  ASSERT_TRUE(backend.load(2, SoundSource::bytes(clip), EmptyAudioVfs{}).ok());
  ASSERT_TRUE(backend.play(1, {1.0f, -1.0f, false}, 0ns, EmptyAudioVfs{}).ok());
  ASSERT_TRUE(backend.play(2, {1.0f, 1.0f, true}, 0ns, EmptyAudioVfs{}).ok());
  std::vector<float> want_left;
  // Zero-valued reference samples are dropped too. Dropping zeros on both the reference and the
  // rendered side keeps them aligned, since a rendered zero cannot be told apart from an underrun
  // gap.
  for (size_t i = 0; i < want.size(); i += 2)
    if (want[i] != 0) want_left.push_back(want[i]);
  // Underruns play as silence, so gather each side's audible samples.
  std::vector<float> left, right;
  // 480 stereo frames per render, which is 10 ms at the 48 kHz that the recorder test below shows
  // as the default rate.
  std::vector<float> block(2 * 480);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // Keep rendering until the left side holds every expected sample and the right side holds at
  // least two passes of the loop. The 5 s deadline stops a stalled decoder from hanging the test.
  while ((left.size() < want_left.size() || right.size() < 2 * want_left.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    backend.mixer().render(block);
    for (size_t i = 0; i < block.size(); i += 2) {
      if (block[i] != 0) left.push_back(block[i]);
      if (block[i + 1] != 0) right.push_back(block[i + 1]);
    }
    // Gives the decoding threads time to refill between renders; without it the loop would mostly
    // collect underrun silence.
    std::this_thread::sleep_for(1ms);
  }
  // The size is checked before std::equal, which reads want_left.size() elements from left and
  // must not run past its end.
  ASSERT_GE(left.size(), want_left.size());
  EXPECT_TRUE(std::equal(want_left.begin(), want_left.end(), left.begin()));
  EXPECT_EQ(left.size(), want_left.size());  // played once
  EXPECT_GE(right.size(), want_left.size() * 2);  // looped on
  // Sound 2 is stopped explicitly while still looping, before the backend goes out of scope.
  EXPECT_FALSE(backend.is_playing(1));
  EXPECT_TRUE(backend.is_playing(2));
  backend.stop(2, 0ns);
}

// Each round builds a backend, starts 16 looping sounds with a 10 ms fade-in, and destroys it
// while they still play. The test passes only if all three teardowns finish without a crash or
// hang.
TEST(MixerThreads, ShutdownWithSoundsPlayingIsClean) {
  mixer::MixerSettings s;
  s.output = mixer::MixerSettings::Output::Manual;
  auto clip = shared_fixture("vorbis.ogg");
  for (int round = 0; round < 3; ++round) {
    MixerBackend backend(test::sound_decoders(), s);
    for (uint32_t id = 4096; id < 4096 + 16; ++id) {
      ASSERT_TRUE(backend.load(id, SoundSource::bytes(clip), EmptyAudioVfs{}).ok());
      ASSERT_TRUE(backend.play(id, {1.0f, 0.0f, true}, 10ms, EmptyAudioVfs{}).ok());
    }
    std::vector<float> block(2 * 256);
    // One render puts the sounds mid-playback before the backend leaves scope at the end of the
    // round.
    backend.mixer().render(block);
  }
}

// Reads a whole file in 4096-byte chunks. A file that cannot be opened yields an empty vector,
// which the size check below then reports.
std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

TEST(FrameAudioRecorder, RendersHostFramesIntoAWavFile) {
  mixer::MixerSettings s;
  s.output = mixer::MixerSettings::Output::Manual;
  s.decode_on_threads = false;
  MixerBackend backend(test::sound_decoders(), s);
  // Every frame holds 16384 on the left and -16384 on the right, which decode to 16384/32768 = 0.5
  // and -0.5.
  auto tone = std::make_shared<const std::vector<uint8_t>>(constant_wav(48000, 48000, 16384, -16384));
  ASSERT_TRUE(backend.load(0, SoundSource::bytes(tone), EmptyAudioVfs{}).ok());
  ASSERT_TRUE(backend.play(0, {}, 0ns, EmptyAudioVfs{}).ok());
  std::string path = (zantho::test::case_dir() / "audio_out.wav").string();
  auto writer = WavFileWriter::create(path, 48000);
  ASSERT_TRUE(writer.ok());
  FrameAudioRecorder rec(backend.mixer(), std::move(writer).value());
  // 16 ms at 48 kHz is 48 * 16 = 768 frames per call.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(rec.advance_ms(16).ok());  // 3 x 768 frames
  ASSERT_TRUE(rec.advance_ms(1).ok());                                // 48 frames
  EXPECT_EQ(rec.frames_written(), 3u * 768 + 48);
  ASSERT_TRUE(rec.finish().ok());
  // The file decodes (by content) to what was mixed.
  auto bytes = read_file(path);
  // A 44-byte header plus 4 bytes per stereo 16-bit frame: 44 + 2352 * 4 = 9452 bytes.
  ASSERT_EQ(bytes.size(), 44u + (3 * 768 + 48) * 4);
  auto decoded = decode_all(**open_bytes(std::make_shared<const std::vector<uint8_t>>(bytes), 0));
  // Two interleaved values per frame.
  ASSERT_EQ(decoded.size(), size_t(3 * 768 + 48) * 2);
  EXPECT_NEAR(decoded[0], 0.5, 1e-3);
  EXPECT_NEAR(decoded[1], -0.5, 1e-3);
  std::remove(path.c_str());

  // Frame lengths that are not whole samples carry over: 30 frames of 1 ms at 44.1 kHz.
  mixer::MixerSettings s441 = s;
  // At 44.1 kHz one millisecond is 44.1 frames. Thirty calls must total 30 * 44.1 = 1323 frames,
  // so the fraction is carried from call to call rather than truncated, which would give 30 * 44 =
  // 1320.
  s441.sample_rate = 44100;
  MixerBackend b441(test::sound_decoders(), s441);
  auto w441 = WavFileWriter::create(path, 44100);
  ASSERT_TRUE(w441.ok());
  FrameAudioRecorder rec441(b441.mixer(), std::move(w441).value());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(rec441.advance_ms(1).ok());
  EXPECT_EQ(rec441.frames_written(), 1323u);
  ASSERT_TRUE(rec441.finish().ok());
  std::remove(path.c_str());

  // Creating a writer in a directory that does not exist must fail at create time.
  auto bad = WavFileWriter::create((zantho::test::case_dir() / "no/such/dir/out.wav").string(), 48000);
  EXPECT_FALSE(bad.ok());
}

}  // namespace
}  // namespace zantho::audio_test
