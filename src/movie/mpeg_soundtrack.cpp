#include "movie/mpeg_soundtrack.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "base/logger.hpp"
#include "movie/live_soundtrack.hpp"
#include "movie/picture_convert.hpp"
#include "mpeg/demux.hpp"
#include "mpeg/mpa.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie::mpeg_soundtrack";
constexpr size_t kChunk = 64 * 1024;
// How far the opener reads looking for the first sound: a few seconds of a
// large movie; sound that starts later than that is not looked for.
constexpr uint64_t kProbeLimit = 8u << 20;

struct AudioFormat {
  uint32_t rate = 0;
  uint16_t channels = 0;
};

// Reads the stream's audio packets only and decodes them, chunk by chunk.
class MpegAudioReader {
 public:
  MpegAudioReader(ReadSeek& in, mpeg2::MpegAudioBackendFactory factory) : in_(in), audio_(std::move(factory)) {}

  // The blocks of the next chunk of the file, maybe none; none and ended()
  // at the end. An error for a failed read or a decoder that cannot go on.
  Result<std::vector<mpeg2::AudioBlock>> next() {
    std::vector<mpeg2::AudioBlock> blocks;
    if (ended_) return blocks;
    auto n = in_.read(buf_);
    if (!n.ok()) return std::move(n).error().context("mpeg audio: read failed");
    packets_.clear();
    if (*n == 0) {
      ended_ = true;
      demux_.finish_into(packets_);
    } else {
      demux_.push_into(std::span<const uint8_t>(buf_.data(), *n), std::nullopt, packets_);
      read_ += *n;
    }
    for (const auto& p : packets_) {
      if (!p.is_audio) continue;
      auto st = audio_.push(p.data, p.pts, blocks);
      if (!st.ok()) return Error("MPEG movie audio decode failed: " + st.error());
    }
    if (ended_) {
      auto st = audio_.finish(blocks);
      if (!st.ok()) return Error("MPEG movie audio decode failed: " + st.error());
    }
    return blocks;
  }
  bool ended() const { return ended_; }
  uint64_t bytes_read() const { return read_; }
  // Why the stream has no sound to decode, once its program map says so
  // (a transport stream whose map names no MPEG audio); empty until then.
  std::string no_mpeg_audio() const { return demux_.program_map() ? demux_.program_map()->why_no_audio() : ""; }

 private:
  ReadSeek& in_;
  mpeg2::Demuxer demux_;
  mpeg2::MpaAudioDecoder audio_;
  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kChunk);
  std::vector<mpeg2::Packet> packets_;
  uint64_t read_ = 0;
  bool ended_ = false;
};

// The format of the first sound, or why there is none to play ("" when the
// stream just shows no MPEG audio frames).
struct Probed {
  std::optional<AudioFormat> format;
  std::string why;
};

Probed probe(ReadSeek& in, const mpeg2::MpegAudioBackendFactory& factory) {
  MpegAudioReader reader(in, factory);
  while (reader.bytes_read() < kProbeLimit && !reader.ended()) {
    auto blocks = reader.next();
    if (!blocks.ok()) return {std::nullopt, blocks.error().to_string()};
    for (const auto& b : *blocks)
      if (b.sample_rate && b.channels && !b.samples.empty()) return {AudioFormat{b.sample_rate, b.channels}, {}};
    if (auto why = reader.no_mpeg_audio(); !why.empty()) return {std::nullopt, why};
  }
  return {};
}

// The feeder thread: every block in the stream's first format goes to the
// writer; a change of rate or channels drops the block.
void feed(std::unique_ptr<ReadSeek> in, mpeg2::MpegAudioBackendFactory factory, AudioFormat format,
          pcm_stream::PcmWavWriter writer, std::shared_ptr<std::atomic<bool>> stop) {
  MpegAudioReader reader(*in, std::move(factory));
  std::vector<int16_t> pcm;
  while (!stop->load()) {
    auto blocks = reader.next();
    if (!blocks.ok()) {
      ZLOG_WARN(kTarget, "mpeg audio stream stopped early: {}", blocks.error().to_string());
      break;
    }
    if (blocks->empty() && reader.ended()) break;
    for (const auto& b : *blocks) {
      if (b.sample_rate != format.rate || b.channels != format.channels) continue;
      pcm.resize(b.samples.size());
      for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = sample_to_pcm16(b.samples[i]);
      if (!writer.push(pcm)) return;
    }
  }
  writer.finish();
}

}  // namespace

std::unique_ptr<Soundtrack> open_mpeg_soundtrack(const Vfs& files, const std::string& path,
                                                 std::shared_ptr<AudioManager> audio,
                                                 std::shared_ptr<const MovieDecoders> decoders) {
  auto no_sound = [&](const std::string& why) -> std::unique_ptr<Soundtrack> {
    ZLOG_WARN(kTarget, "MPEG movie audio: no decodable audio track: {}{}", path, why);
    return nullptr;
  };
  if (!decoders || !decoders->mpeg_audio) return no_sound(" (no MPEG audio decoder)");
  auto opened = files.open_stream_with_len(path);
  if (!opened.ok()) return no_sound(": " + opened.error().to_string());
  std::unique_ptr<ReadSeek> in = std::move(opened->stream);
  auto probed = probe(*in, decoders->mpeg_audio);
  if (!probed.format) return no_sound(probed.why.empty() ? "" : " (" + probed.why + ")");
  auto format = probed.format;
  if (auto back = in->seek(SeekFrom::Start, 0); !back.ok()) return no_sound(": " + back.error().to_string());

  return start_live_soundtrack(std::move(audio), format->rate, format->channels,
                               [in = std::move(in), factory = decoders->mpeg_audio, f = *format](
                                   pcm_stream::PcmWavWriter writer, std::shared_ptr<std::atomic<bool>> stop) mutable {
                                 feed(std::move(in), factory, f, std::move(writer), std::move(stop));
                               });
}

}  // namespace zantho
