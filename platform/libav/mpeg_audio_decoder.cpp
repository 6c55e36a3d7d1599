/*
 * Wraps libavcodec's MPEG audio decoder as an MpegAudioBackend. make_mpeg_audio_decoder picks the
 * codec for the layer, opens a context and hands it to LibavMpegAudio, which owns that context
 * plus one reused packet and frame. Each decode_frame call copies one frame's bytes into the
 * packet, sends it, then drains every frame the decoder has ready, appending interleaved floats to
 * the caller's vector. Decoder state carries over from call to call.
 */
#include "platform/libav/mpeg_audio_decoder.hpp"

#include "platform/libav/av_handles.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

namespace zantho::platform {

namespace {

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The zero-filled buffer keeps the text terminated even where av_strerror writes nothing into it.
std::string av_message(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof(buf));
  return buf;
}

// Planar formats keep each channel in its own plane indexed by i; packed ones interleave, so for
// stereo, channel 1 of sample 5 sits at index 11. Formats not listed read as silence.
float sample_at(const AVFrame& f, AVSampleFormat fmt, int ch, int i, int channels) {
  bool planar = av_sample_fmt_is_planar(fmt);
  int plane = planar ? ch : 0;
  int idx = planar ? i : i * channels + ch;
  const uint8_t* d = f.extended_data[plane];
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16: {
      int16_t v;
      std::memcpy(&v, d + size_t(idx) * 2, 2);
      return float(v) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
      int32_t v;
      std::memcpy(&v, d + size_t(idx) * 4, 4);
      return float(double(v) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      std::memcpy(&v, d + size_t(idx) * 4, 4);
      return v;
    }
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, d + size_t(idx) * 8, 8);
      return float(v);
    }
    case AV_SAMPLE_FMT_U8:
      // Unsigned 8-bit is centred on 128: byte 0 gives -1.0 and 128 gives 0.0.
      return float(int(d[idx]) - 128) / 128.0f;
    default:
      return 0.0f;
  }
}

class LibavMpegAudio final : public mpeg2::MpegAudioBackend {
 public:
  LibavMpegAudio(std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx)
      : ctx_(std::move(ctx)), packet_(av_packet_alloc()), frame_(av_frame_alloc()) {}

  // False when the packet or frame could not be allocated; the factory then returns nullptr.
  bool ready() const { return ctx_ && packet_ && frame_; }

  mpeg2::MpaDecoded decode_frame(std::span<const uint8_t> data, std::vector<float>& out) override {
    using Status = mpeg2::MpaDecoded::Status;
    mpeg2::MpaDecoded result;
    av_packet_unref(packet_.get());
    if (av_new_packet(packet_.get(), int(data.size())) < 0) return {Status::Failed, "out of memory"};
    std::memcpy(packet_->data, data.data(), data.size());
    int err = avcodec_send_packet(ctx_.get(), packet_.get());
    // Invalid data is a damaged frame the caller may drop; any other error fails the decode.
    if (err == AVERROR_INVALIDDATA) return {Status::BadFrame, av_message(err)};
    if (err < 0) return {Status::Failed, av_message(err)};
    for (;;) {
      err = avcodec_receive_frame(ctx_.get(), frame_.get());
      // Either code ends this packet's output, leaving the loop with what was gathered.
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
      if (err == AVERROR_INVALIDDATA) return {Status::BadFrame, av_message(err)};
      if (err < 0) return {Status::Failed, av_message(err)};
      const AVFrame& f = *frame_;
      int channels = f.ch_layout.nb_channels;
      auto fmt = AVSampleFormat(f.format);
      size_t base = out.size();
      // Appends rather than replaces: a stereo frame of 1152 samples adds 2304 floats after
      // whatever `out` already held.
      out.resize(base + size_t(f.nb_samples) * size_t(channels));
      for (int i = 0; i < f.nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
          out[base + size_t(i) * size_t(channels) + size_t(c)] = sample_at(f, fmt, c, i, channels);
      // Rate and channels come from the last frame received; frames add up over all of them.
      result.sample_rate = uint32_t(f.sample_rate);
      result.channels = uint16_t(channels);
      result.frames += size_t(f.nb_samples);
      av_frame_unref(frame_.get());
    }
    return result;
  }

 private:
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
};

}  // namespace

std::unique_ptr<mpeg2::MpegAudioBackend> make_mpeg_audio_decoder(mpeg2::MpaLayer layer) {
  // A damaged frame is a BadFrame here, dropped quietly; libav would print a line for each.
  av::quiet_logging();
  AVCodecID id = layer == mpeg2::MpaLayer::I    ? AV_CODEC_ID_MP1
                 : layer == mpeg2::MpaLayer::II ? AV_CODEC_ID_MP2
                                                : AV_CODEC_ID_MP3;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  auto dec = std::make_unique<LibavMpegAudio>(std::move(ctx));
  if (!dec->ready()) return nullptr;
  return dec;
}

}  // namespace zantho::platform
