// The live WAV stream between a producer thread and the mixer. Every blocking
// call runs on a helper thread with a timeout; on a timeout the stream is
// closed so the test fails instead of hanging.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/platform_audio.hpp"
#include "support/audio_test_util.hpp"
#include "audio/mixer_backend.hpp"
#include "audio/pcm_stream.hpp"

namespace zantho::pcm_stream {
namespace {

using namespace std::chrono_literals;

// The top byte is widened to uint32_t before the 24-bit shift. Without the cast, a byte of 0x80 or
// more would be shifted into the sign bit of a plain int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Waits up to the given limit, by default 2 s, and reports whether the result is ready.
template <class T>
bool finishes(std::future<T>& f, std::chrono::milliseconds within = 2000ms) {
  return f.wait_for(within) == std::future_status::ready;
}
// A call counts as blocked if it has not finished after 100 ms. This is a timing heuristic, not
// proof that it is waiting.
template <class T>
bool still_blocked(std::future<T>& f) {
  return f.wait_for(100ms) == std::future_status::timeout;
}

TEST(PcmStream, HeaderThenBlocksUntilPcmArrives) {
  auto [reader, writer] = PcmWavStream::create(44100, 2);
  PcmWavControl control = reader->control();
  std::vector<uint8_t> head(64);
  // Although 64 bytes are requested, the first read stops at the 44-byte header instead of waiting
  // for PCM.
  auto r = reader->read(std::span<uint8_t>(head.data(), 64));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(*r, 44u);
  EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "RIFF");
  // The RIFF size here and the data size at offset 40 both hold the maximum 32-bit value, because
  // a live stream has no known length.
  EXPECT_EQ(le32(&head[4]), 0xFFFFFFFFu);
  EXPECT_EQ(std::string(head.begin() + 8, head.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(&head[16]), 16u);
  EXPECT_EQ(le16(&head[20]), 1u);
  EXPECT_EQ(le16(&head[22]), 2u);
  EXPECT_EQ(le32(&head[24]), 44100u);
  // Byte rate = 44100 * 2 channels * 2 bytes = 176400. The block align that follows is 2 * 2 = 4
  // bytes per frame.
  EXPECT_EQ(le32(&head[28]), 176400u);
  EXPECT_EQ(le16(&head[32]), 4u);
  EXPECT_EQ(le16(&head[34]), 16u);
  EXPECT_EQ(std::string(head.begin() + 36, head.begin() + 40), "data");
  EXPECT_EQ(le32(&head[40]), 0xFFFFFFFFu);

  // The reader pointer is captured by value, so the lambda does not depend on the structured
  // binding. The header buffer is reused as the destination.
  auto pending = std::async(std::launch::async, [&, rd = reader.get()] { return rd->read(std::span<uint8_t>(head)); });
  EXPECT_TRUE(still_blocked(pending));
  std::vector<int16_t> samples{1, -2, 0x1234};
  EXPECT_TRUE(writer.push(samples));
  bool done = finishes(pending);
  // A future from std::async blocks in its destructor, so on a timeout the stream is closed to
  // release the read before the assertion fails.
  if (!done) control.close();
  ASSERT_TRUE(done);
  auto got = pending.get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, 6u);  // returns what there is, without waiting for a full buffer
  // Little-endian bytes: 1 is 01 00, -2 is FE FF and 0x1234 is 34 12, so offsets 0, 2, 3 and 4
  // check one byte from each sample.
  EXPECT_EQ(head[0], 1);
  EXPECT_EQ(head[2], 0xFE);
  EXPECT_EQ(head[3], 0xFF);
  EXPECT_EQ(head[4], 0x34);
}

TEST(PcmStream, ReadAcrossTheHeaderEndNeverBlocks) {
  auto [reader, writer] = PcmWavStream::create(22050, 1);
  std::vector<uint8_t> buf(40);
  ASSERT_EQ(*reader->read(buf), 40u);
  std::vector<uint8_t> ten(10);
  // Only 4 header bytes remain and no PCM is queued, so the read returns just those instead of
  // waiting to fill all 10.
  ASSERT_EQ(*reader->read(ten), 4u);  // the last header bytes, nothing queued: no wait
  auto [reader2, writer2] = PcmWavStream::create(22050, 1);
  ASSERT_EQ(*reader2->read(buf), 40u);
  ASSERT_TRUE(writer2.push(std::vector<int16_t>{7, 8, 9, 10, 11}));
  // Five mono samples make 10 PCM bytes. The 10-byte buffer takes the last 4 header bytes and the
  // first 6 PCM bytes, so ten[4] and ten[8] are the low bytes of the first and third samples.
  ASSERT_EQ(*reader2->read(ten), 10u);  // 4 header bytes and 6 of the 10 PCM bytes
  EXPECT_EQ(ten[4], 7);
  EXPECT_EQ(ten[8], 9);
}

TEST(PcmStream, WriterWaitsForTheReaderBeyondTheQueueLimit) {
  auto [reader, writer] = PcmWavStream::create(44100, 2);
  PcmWavControl control = reader->control();
  // 600000 stereo frames * 2 samples * 2 bytes = 2,400,000 bytes, enough to exceed the queue limit
  // so that push must wait for the reader.
  std::vector<int16_t> big(600000 * 2, 0x0101);  // 2,400,000 bytes
  auto pushing = std::async(std::launch::async, [&, w = &writer] { return w->push(big); });
  EXPECT_TRUE(still_blocked(pushing));
  std::vector<uint8_t> buf(256 * 1024);
  size_t total = 0;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // Reads until the header plus every pushed byte has arrived, under a 5 s deadline. Each read
  // that drains the queue lets the blocked push continue.
  while (total < 44 + big.size() * 2 && std::chrono::steady_clock::now() < deadline) {
    auto r = reader->read(buf);
    ASSERT_TRUE(r.ok());
    total += *r;
  }
  bool done = finishes(pushing);
  if (!done) control.close();
  ASSERT_TRUE(done);
  EXPECT_TRUE(pushing.get());
  EXPECT_EQ(total, 44 + big.size() * 2);
}

TEST(PcmStream, DroppingTheReaderReleasesABlockedWriter) {
  auto [reader, writer] = PcmWavStream::create(44100, 2);
  // kQueueLimit int16 samples occupy 2 * kQueueLimit bytes.
  std::vector<int16_t> big(kQueueLimit, 1);  // twice the limit in bytes
  auto pushing = std::async(std::launch::async, [&, w = &writer] { return w->push(big); });
  EXPECT_TRUE(still_blocked(pushing));
  // Dropping the reader must wake the blocked push, which then reports failure. Any later push
  // also fails at once.
  reader.reset();
  ASSERT_TRUE(finishes(pushing));
  EXPECT_FALSE(pushing.get());
  EXPECT_FALSE(writer.push(std::vector<int16_t>{1}));
}

TEST(PcmStream, FinishDrainsThenEnds) {
  auto [reader, writer] = PcmWavStream::create(8000, 1);
  std::vector<uint8_t> buf(100);
  ASSERT_EQ(*reader->read(buf), 44u);
  // 20 mono samples = 40 bytes queued before finish.
  ASSERT_TRUE(writer.push(std::vector<int16_t>(20, 3)));
  writer.finish();
  EXPECT_FALSE(writer.push(std::vector<int16_t>{1}));
  // After finish, data already queued is still delivered; the read after it returns 0 as end of
  // stream.
  EXPECT_EQ(*reader->read(buf), 40u);
  EXPECT_EQ(*reader->read(buf), 0u);
  // A dropped writer finishes too, waking a reader that waits.
  auto [reader2, writer2] = PcmWavStream::create(8000, 1);
  ASSERT_EQ(*reader2->read(buf), 44u);
  auto pending = std::async(std::launch::async, [&, rd = reader2.get()] { return rd->read(buf); });
  EXPECT_TRUE(still_blocked(pending));
  { PcmWavWriter gone = std::move(writer2); }
  ASSERT_TRUE(finishes(pending));
  EXPECT_EQ(*pending.get(), 0u);
}

TEST(PcmStream, ControlHandleCancels) {
  auto [reader, writer] = PcmWavStream::create(8000, 1);
  std::vector<uint8_t> buf(100);
  ASSERT_EQ(*reader->read(buf), 44u);
  auto pending = std::async(std::launch::async, [&, rd = reader.get()] { return rd->read(buf); });
  EXPECT_TRUE(still_blocked(pending));
  { PcmWavControl c = reader->control(); }  // dropping the control closes the stream
  ASSERT_TRUE(finishes(pending));
  EXPECT_EQ(*pending.get(), 0u);
  EXPECT_FALSE(writer.push(std::vector<int16_t>{1}));
}

// Seeks that succeed return the current offset: Start 0 before any read, and Current 0 at any
// time. Once the header has been read, Start 0 and even Start 44 (the current position) are
// refused. End 0 and any nonzero Current offset are also refused.
TEST(PcmStream, OnlyNoOpSeeksAreAnswered) {
  auto [reader, writer] = PcmWavStream::create(8000, 1);
  EXPECT_EQ(*reader->seek(SeekFrom::Start, 0), 0u);
  EXPECT_EQ(*reader->seek(SeekFrom::Current, 0), 0u);
  std::vector<uint8_t> buf(44);
  ASSERT_EQ(*reader->read(buf), 44u);
  EXPECT_EQ(*reader->seek(SeekFrom::Current, 0), 44u);
  for (auto [from, off] : {std::pair{SeekFrom::Start, int64_t(0)}, std::pair{SeekFrom::Start, int64_t(44)},
                           std::pair{SeekFrom::End, int64_t(0)}, std::pair{SeekFrom::Current, int64_t(2)}}) {
    auto r = reader->seek(from, off);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "a live PCM stream cannot seek");
    EXPECT_EQ(r.error().kind(), ZanthoError::Unsupported);
  }
  auto [fresh, w2] = PcmWavStream::create(8000, 1);
  // Even on an unread stream, Start with a nonzero offset is refused.
  EXPECT_FALSE(fresh->seek(SeekFrom::Start, 10).ok());
}

// Starting the soundtrack happens on the caller's thread: it needs the header
// and a little PCM (a fraction of a second), not seconds of analysis data.
TEST(PcmStream, OpensWithLittleDataQueued) {
  auto [reader, writer] = PcmWavStream::create(44100, 2);
  PcmWavControl control = reader->control();
  // The control handle is taken before the reader is moved into the byte stream, so the test can
  // still close it on a timeout.
  AudioByteStream stream(std::move(reader));
  // 16384 stereo frames at 44100 Hz is about 0.37 s of audio.
  ASSERT_TRUE(writer.push(std::vector<int16_t>(2 * 16384, 100)));  // 0.37 s
  auto opening = std::async(std::launch::async, [&] {
    // Opening runs on a helper thread because it may read from the live stream. If it wanted more
    // data than is queued, it would block until the timeout below.
    return platform::LibavSoundDecoder::open(std::make_unique<PcmMediaSource>(stream), 48000);
  });
  bool done = finishes(opening);
  if (!done) control.close();
  ASSERT_TRUE(done);
  auto d = opening.get();
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  // The decoder is opened with a 48 kHz target but reports the stream's own rate and channel
  // count.
  EXPECT_EQ((*d)->info().source_rate, 44100u);
  EXPECT_EQ((*d)->info().source_channels, 2u);
}

// Up to 8 channels at high rates arrive through the live stream (WMA Pro
// soundtracks); they are mixed down to stereo and resampled like ffmpeg does.
TEST(PcmStream, SurroundSoundtrackIsMixedDownAndResampled) {
  auto raw = audio_test::read_fixture("pcm71_96k.s16");
  // Two bytes per 16-bit sample; memcpy copies the raw fixture bytes into the sample buffer.
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  auto [reader, writer] = PcmWavStream::create(96000, 8);
  ASSERT_TRUE(writer.push(samples));
  // Finishing before decoding lets decode_all reach the end of stream instead of waiting for more
  // PCM.
  writer.finish();
  auto d = platform::LibavSoundDecoder::open(std::make_unique<PcmMediaSource>(AudioByteStream(std::move(reader))), 48000);
  ASSERT_TRUE(d.ok()) << d.error().to_string();
  EXPECT_EQ((*d)->info().source_channels, 8u);
  auto got = audio_test::decode_all(**d);
  auto want = audio_test::read_f32("pcm71_96k.s16.ref48k.f32");
  EXPECT_EQ(got.size(), want.size());
  // Output must match the stored 48 kHz stereo reference in length and within 1e-4 per value.
  EXPECT_LE(audio_test::max_abs_diff(got, want), 1e-4);
}

// The mixer opens the live stream without seeking back and plays what the producer pushes.
TEST(PcmStream, PlaysThroughTheMixer) {
  mixer::MixerSettings s;
  s.output = mixer::MixerSettings::Output::Manual;
  s.decode_on_threads = false;
  auto [reader, writer] = PcmWavStream::create(48000, 2);
  PcmWavControl control = reader->control();
  AudioByteStream stream(std::move(reader));
  // The producer owns the writer. It pushes 5 blocks of 4800 stereo frames, 24000 frames in all,
  // and stops early if a push fails because the stream was closed.
  std::thread producer([w = std::move(writer)]() mutable {
    std::vector<int16_t> block(2 * 4800);
    // Odd indices are the right channel (-8192, i.e. -0.25) and even indices the left (16384, i.e.
    // 0.5).
    for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 ? -8192 : 16384;
    for (int i = 0; i < 5; ++i)
      if (!w.push(block)) return;
  });  // the writer is dropped at the end: the stream finishes
  AudioManager manager(std::make_unique<MixerBackend>(test::sound_decoders(), s));
  ASSERT_TRUE(manager.load_pcm_stream(8192, stream).ok());
  ASSERT_TRUE(manager.backend().play(8192, {}, 0ns, EmptyAudioVfs{}).ok());
  auto& mix = static_cast<MixerBackend&>(manager.backend()).mixer();
  std::vector<float> out(2 * 24000);
  // A single render of 24000 frames matches all five blocks. Decoding runs inside render here,
  // since decode_on_threads is false, so it reads whatever the producer has pushed.
  mix.render(out);
  EXPECT_NEAR(out[0], 0.5, 1e-4);
  EXPECT_NEAR(out[1], -0.25, 1e-4);
  // The last frame still holds 0.5, so every pushed frame reached the mix.
  EXPECT_NEAR(out[out.size() - 2], 0.5, 1e-4);
  std::vector<float> after(2 * 100);
  // Once the producer's writer is dropped the stream ends, so the next render is silent and the
  // sound no longer counts as playing.
  mix.render(after);
  EXPECT_EQ(after[0], 0.0f);
  EXPECT_FALSE(manager.backend().is_playing(8192));
  // Joins the producer before the test returns, since its thread must not be left joinable.
  producer.join();
}

}  // namespace
}  // namespace zantho::pcm_stream
