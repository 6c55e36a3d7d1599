/*
 * Opens a movie's WMA sound with a decoder of its own on a separate stream of the file, and hands
 * a feeding job to start_live_soundtrack. A failed check logs one warning and gives no soundtrack.
 * The job turns each decoded block into 16-bit PCM for the writer until the sound ends, decoding
 * fails or the stop flag is set.
 */
#include "movie/asf_soundtrack.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include "asf/audio_decoder.hpp"
#include "base/logger.hpp"
#include "movie/asf_byte_source.hpp"
#include "movie/live_soundtrack.hpp"
#include "movie/picture_convert.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie::asf_soundtrack";

// The feeder thread: every block to the writer until the sound ends, the
// stream is closed, or the movie stops. The decoder skips damaged objects by
// itself; only a long run of them ends the sound early.
void feed(asf::AsfWmaDecoder decoder, pcm_stream::PcmWavWriter writer, std::shared_ptr<std::atomic<bool>> stop) {
  std::vector<int16_t> pcm;
  while (!stop->load()) {
    auto block = decoder.next_frame();
    for (const auto& w : decoder.take_warnings()) ZLOG_WARN(kTarget, "wma pcm stream: {}", w.to_string());
    if (!block.ok()) {
      ZLOG_WARN(kTarget, "wma pcm stream decode stopped early: {}", block.error().to_string());
      break;
    }
    // An empty block is the end of the sound. Both this and a decode error fall through to
    // finish().
    if (!*block) break;
    const auto& samples = (*block)->samples;
    // The PCM buffer is reused from block to block, resized to the sample count.
    pcm.resize(samples.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = sample_to_pcm16(samples[i]);
    // A refused push ends the thread at once, without finish().
    if (!writer.push(pcm)) return;
  }
  writer.finish();
}

}  // namespace

std::unique_ptr<Soundtrack> open_asf_soundtrack(const Vfs& files, const std::string& path,
                                                std::shared_ptr<AudioManager> audio) {
  auto no_sound = [&](const std::string& why) -> std::unique_ptr<Soundtrack> {
    ZLOG_WARN(kTarget, "WMV movie audio: no decodable audio track: {}: {}", path, why);
    return nullptr;
  };
  // Checked before the file is opened, so nothing is opened for a backend that takes no live
  // stream.
  if (!audio->backend().supports_pcm_stream()) return no_sound("the audio output takes no live stream");
  auto opened = files.open_stream_with_len(path);
  if (!opened.ok()) return no_sound("wma stream open: " + opened.error().to_string());
  auto decoder = asf::AsfWmaDecoder::open(std::make_unique<AsfStreamSource>(std::move(opened->stream)));
  if (!decoder.ok()) return no_sound("wma decoder open: " + decoder.error().to_string());
  if (decoder->sample_rate() == 0 || decoder->channels() == 0) return no_sound("wma stream declares no audio");

  // Rate and channels are read here because the decoder is moved into the job within the same
  // call, and the order in which arguments are evaluated is unspecified.
  const uint32_t rate = decoder->sample_rate();
  const uint16_t channels = decoder->channels();
  return start_live_soundtrack(std::move(audio), rate, channels,
                               [wma = std::move(*decoder)](pcm_stream::PcmWavWriter writer,
                                                           std::shared_ptr<std::atomic<bool>> stop) mutable {
                                 feed(std::move(wma), std::move(writer), std::move(stop));
                               });
}

}  // namespace zantho
