#include "platform/libav/sound_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/libav/av_handles.hpp"
#include "platform/libav/mp4_index_check.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zantho::platform {

namespace {

constexpr int kIoBufferSize = 32 * 1024;
// Demuxers a sound file may be read with (WAV and its relatives, Ogg, MPEG audio,
// FLAC, AAC, MP4 and Matroska, and a few other plain sound containers).
constexpr const char* kSoundFormats = "wav,w64,ogg,mp3,flac,aac,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,aiff,caf,au,voc";
// A stream that cannot seek cannot have its MP4 tables checked before it is
// read (see mp4_index_check.hpp): the MP4 family is left out for it.
constexpr const char* kStreamFormats = "wav,w64,ogg,mp3,flac,aac,matroska,webm,aiff,caf,au,voc";
// Rates no real sound has are refused: resampling a few hertz up to the
// mixer's rate would make each decoded frame thousands of times larger, and
// hundreds of megahertz down would keep a decoding thread busy for minutes.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;
// The resampler is fed at most this many output frames' worth of input at a
// time, whatever the rates and the size of the decoded frame.
constexpr int kMaxFramesPerConvert = 16384;
// Damaged packets are skipped like a tolerant player would; a run this long
// means the stream is beyond repair and ends.
constexpr int kMaxBadPacketsInARow = 16;

using av::CodecCloser;
using av::FormatCloser;
using av::FrameCloser;
using av::IoCloser;
using av::PacketCloser;
std::string av_error_text(int err) { return av::error_text(err); }

void quiet_libav_logging() { av::quiet_logging(); }

struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

}  // namespace

struct LibavSoundDecoder::Impl {
  std::unique_ptr<MediaSource> source;
  std::optional<Error> io_error;  // the source's failure behind an AVERROR(EIO)
  std::unique_ptr<AVIOContext, IoCloser> io;
  std::unique_ptr<AVFormatContext, FormatCloser> fmt;
  std::unique_ptr<AVCodecContext, CodecCloser> codec;
  std::unique_ptr<SwrContext, SwrCloser> swr;
  std::unique_ptr<AVPacket, PacketCloser> packet{av_packet_alloc()};
  std::unique_ptr<AVFrame, FrameCloser> frame{av_frame_alloc()};
  int stream_index = -1;
  uint64_t origin = 0;  // where the sound's bytes start in the source
  SoundInfo info;

  // The resampler's input format, to rebuild it when a frame's format changes.
  int swr_in_rate = 0;
  int swr_in_format = -1;
  AVChannelLayout swr_in_layout{};

  std::vector<float> pending;  // converted stereo samples not yet handed out
  size_t pending_pos = 0;
  bool frame_held = false;  // `frame` is decoded and partly converted
  int frame_offset = 0;     // its samples already converted
  bool demux_done = false;   // the demuxer hit the end; the decoder is being drained
  bool decoder_done = false;  // every frame is out; only the resampler tail is left
  bool finished = false;
  int bad_packets = 0;
  bool loop = false;
  bool produced_since_rewind = false;
  std::optional<Error> deferred_error;

  ~Impl() { av_channel_layout_uninit(&swr_in_layout); }

  static int read_packet(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<Impl*>(opaque);
    auto r = self->source->read(std::span<uint8_t>(buf, size_t(size)));
    if (!r.ok()) {
      self->io_error = std::move(r).error();
      return AVERROR(EIO);
    }
    if (*r == 0) return AVERROR_EOF;
    return int(*r);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
      auto len = self->source->byte_len();
      return len ? int64_t(*len) : -1;
    }
    SeekFrom from = whence == SEEK_SET ? SeekFrom::Start : whence == SEEK_END ? SeekFrom::End : SeekFrom::Current;
    auto r = self->source->seek(from, offset);
    if (!r.ok()) return AVERROR(EIO);
    return int64_t(*r);
  }

  Error fail(std::string what, int err) {
    if (err == AVERROR(EIO) && io_error) return io_error->context(std::move(what));
    return Error(ZanthoError::InvalidData, fmt::format("{}: {}", what, av_error_text(err)));
  }

  static bool header_is_complete(const AVFormatContext* f) {
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      const AVCodecParameters* p = f->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_AUDIO && p->codec_id != AV_CODEC_ID_NONE && p->sample_rate > 0 &&
          p->ch_layout.nb_channels > 0)
        return true;
    }
    return false;
  }

  static int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
  }

  // An MP4 file's tables are checked before the reader sizes its index from
  // them; any other content has none and passes.
  Status check_index() {
    const auto len = source->byte_len();
    if (!len) return ok_status();
    const ReadAt read_at = [this](uint64_t at, std::span<uint8_t> out) -> Result<size_t> {
      ZANTHO_CHECK(source->seek(SeekFrom::Start, int64_t(at)));
      return source->read(out);
    };
    ZANTHO_TRY(const uint64_t start, source->seek(SeekFrom::Current, 0));
    Status checked = check_mp4_index(read_at, *len);
    ZANTHO_CHECK(source->seek(SeekFrom::Start, int64_t(start)));
    return checked;
  }

  Status open(uint32_t out_rate) {
    if (source->is_seekable()) {
      ZANTHO_TRY(origin, source->seek(SeekFrom::Current, 0));
    }
    ZANTHO_CHECK(open_stream());
    info.format = fmt->iformat->name;
    info.codec = codec->codec->name;
    info.source_rate = uint32_t(codec->sample_rate);
    info.source_channels = uint32_t(codec->ch_layout.nb_channels);
    info.output_rate = out_rate ? out_rate : info.source_rate;
    return ok_status();
  }

  // Opens the container and a decoder on the bytes from the source's current
  // position, each in the state it has at the start of the sound.
  Status open_stream() {
    bool seekable = source->is_seekable();
    if (seekable) ZANTHO_CHECK(check_index());
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return Error(ZanthoError::OutOfMemory, "allocate decoder buffer");
    io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, this, &Impl::read_packet, nullptr,
                                seekable ? &Impl::seek : nullptr));
    if (!io) {
      av_free(buffer);
      return Error(ZanthoError::OutOfMemory, "allocate decoder i/o context");
    }
    io->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;

    AVFormatContext* f = avformat_alloc_context();
    if (!f) return Error(ZanthoError::OutOfMemory, "allocate format context");
    f->pb = io.get();
    f->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Sound files are probed by content, so the content must not be able to pick a
    // playlist or reference format that opens other files or URLs: only plain
    // sound containers are probed, and any nested open is refused.
    f->format_whitelist = av_strdup(seekable ? kSoundFormats : kStreamFormats);
    f->protocol_whitelist = av_strdup("none");
    f->io_open = &Impl::refuse_nested_open;
    int err = avformat_open_input(&f, nullptr, nullptr, nullptr);
    if (err < 0) return fail("unrecognised sound format", err);  // f is freed on failure
    fmt.reset(f);
    // Only sound is decoded while the streams are analysed: a movie's pictures
    // would cost a picture decoder for each of its video tracks.
    for (unsigned i = 0; i < f->nb_streams; ++i)
      if (f->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) f->streams[i]->discard = AVDISCARD_ALL;
    // A live stream is opened on the caller's thread: when its header already says
    // everything, don't wait for the producer to deliver seconds of analysis data.
    if (seekable || !header_is_complete(f)) {
      err = avformat_find_stream_info(f, nullptr);
      if (err < 0) return fail("read sound stream info", err);
    }
    const AVCodec* decoder = nullptr;
    stream_index = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_index < 0 || !decoder)
      return Error(ZanthoError::Unsupported, fmt::format("no decodable audio stream in {} data", f->iformat->name));
    AVStream* st = f->streams[stream_index];
    for (unsigned i = 0; i < f->nb_streams; ++i)
      if (int(i) != stream_index) f->streams[i]->discard = AVDISCARD_ALL;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) return Error(ZanthoError::OutOfMemory, "allocate decoder");
    err = avcodec_parameters_to_context(codec.get(), st->codecpar);
    if (err < 0) return fail("copy codec parameters", err);
    codec->pkt_timebase = st->time_base;
    err = avcodec_open2(codec.get(), decoder, nullptr);
    if (err < 0) return fail(fmt::format("open {} decoder", decoder->name), err);
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0)
      return Error(ZanthoError::InvalidData, "sound stream without rate or channels");
    if (codec->sample_rate < kMinSampleRate || codec->sample_rate > kMaxSampleRate)
      return Error(ZanthoError::Unsupported, fmt::format("sample rate {} Hz is out of range", codec->sample_rate));

    // A failed look-ahead while probing (e.g. for chunks after the data) does not
    // count against the stream; only failures while playing do.
    io_error.reset();
    io->error = 0;
    io->eof_reached = 0;
    return ok_status();
  }

  Status setup_resampler(const AVFrame* fr) {
    if (fr->sample_rate < kMinSampleRate || fr->sample_rate > kMaxSampleRate)
      return Error(ZanthoError::Unsupported, fmt::format("sample rate {} Hz is out of range", fr->sample_rate));
    AVChannelLayout in_layout{};
    if (fr->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || fr->ch_layout.nb_channels <= 0) {
      int n = fr->ch_layout.nb_channels > 0 ? fr->ch_layout.nb_channels : codec->ch_layout.nb_channels;
      av_channel_layout_default(&in_layout, n);
    } else if (av_channel_layout_copy(&in_layout, &fr->ch_layout) < 0) {
      return Error(ZanthoError::OutOfMemory, "copy channel layout");
    }
    if (swr && swr_in_rate == fr->sample_rate && swr_in_format == fr->format &&
        av_channel_layout_compare(&swr_in_layout, &in_layout) == 0) {
      av_channel_layout_uninit(&in_layout);
      return ok_status();
    }
    // A format change mid-stream: whatever the old resampler still holds is dropped.
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* s = nullptr;
    int err = swr_alloc_set_opts2(&s, &stereo, AV_SAMPLE_FMT_FLT, int(info.output_rate), &in_layout,
                                  AVSampleFormat(fr->format), fr->sample_rate, 0, nullptr);
    if (err >= 0) err = swr_init(s);
    if (err < 0) {
      swr_free(&s);
      av_channel_layout_uninit(&in_layout);
      return fail("set up sound resampler", err);
    }
    swr.reset(s);
    swr_in_rate = fr->sample_rate;
    swr_in_format = fr->format;
    av_channel_layout_uninit(&swr_in_layout);
    swr_in_layout = in_layout;
    return ok_status();
  }

  // Converts the next piece of the held frame into `pending`: at most about
  // kMaxFramesPerConvert output frames, whatever the ratio of the rates.
  Status convert_piece() {
    const AVFrame& fr = *frame;
    const int left = fr.nb_samples - frame_offset;
    const int64_t per_piece = std::max<int64_t>(1, int64_t(kMaxFramesPerConvert) * fr.sample_rate / info.output_rate);
    const int count = int(std::min<int64_t>(left, per_piece));
    const auto format = AVSampleFormat(fr.format);
    const int channels =
        std::max(fr.ch_layout.nb_channels > 0 ? fr.ch_layout.nb_channels : codec->ch_layout.nb_channels, 1);
    const size_t step = size_t(av_get_bytes_per_sample(format)) * size_t(av_sample_fmt_is_planar(format) ? 1 : channels);
    const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
    std::vector<const uint8_t*> in(static_cast<size_t>(planes));
    for (int p = 0; p < planes; ++p) in[size_t(p)] = fr.extended_data[p] + size_t(frame_offset) * step;
    Status st = convert(in.data(), count);
    frame_offset += count;
    if (frame_offset >= fr.nb_samples || !st.ok()) {
      av_frame_unref(frame.get());
      frame_held = false;
    }
    return st;
  }

  // Converts `count` input frames (or, with none, drains the resampler) into `pending`.
  Status convert(const uint8_t** in, int count) {
    if (!swr) return ok_status();
    int out_max = swr_get_out_samples(swr.get(), count);
    if (out_max <= 0) return ok_status();
    // The estimate counts what the resampler still holds as well; what does not
    // fit stays in it for the next call.
    out_max = std::min(out_max, kMaxFramesPerConvert * 2);
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pending_pos));
    pending_pos = 0;
    size_t base = pending.size();
    pending.resize(base + size_t(out_max) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pending.data() + base)};
    int got = swr_convert(swr.get(), out, out_max, in, count);
    if (got < 0) {
      pending.resize(base);
      return fail("resample sound", got);
    }
    pending.resize(base + size_t(got) * 2);
    return ok_status();
  }

  // Produces more converted samples; sets `finished` when there are none left.
  Status produce() {
    if (!codec) return Error(ZanthoError::InvalidData, "sound could not be opened again");
    while (true) {
      if (decoder_done && loop && produced_since_rewind) {
        // The resampler runs on across the seam, so the loop has no gap.
        ZANTHO_CHECK(restart());
        continue;
      }
      if (frame_held) {
        ZANTHO_CHECK(convert_piece());
        if (pending.size() > pending_pos) return ok_status();
        continue;
      }
      if (decoder_done) {
        // The resampler's tail, a piece at a time.
        ZANTHO_CHECK(convert(nullptr, 0));
        if (pending.size() > pending_pos) return ok_status();
        finished = true;
        return ok_status();
      }
      int err = avcodec_receive_frame(codec.get(), frame.get());
      if (err == 0) {
        Status st = setup_resampler(frame.get());
        if (!st.ok()) {
          av_frame_unref(frame.get());
          return st;
        }
        frame_held = frame->nb_samples > 0;
        frame_offset = 0;
        if (!frame_held) av_frame_unref(frame.get());
        produced_since_rewind = true;
        continue;
      }
      if (err == AVERROR_EOF) {
        decoder_done = true;
        continue;
      }
      if (err != AVERROR(EAGAIN)) {
        // A damaged frame; the decoder can usually go on with the next packet.
        if (++bad_packets > kMaxBadPacketsInARow) return fail("decode sound", err);
        continue;
      }
      if (demux_done) {
        decoder_done = true;  // the decoder wants input it will never get
        continue;
      }
      ZANTHO_CHECK(feed());
    }
  }

  // Starts the sound again from its first byte with a new demuxer and decoder.
  // A seek would keep the decoder's state and lose what the container says of
  // the first packets (the encoder's delay to skip, an edit list's start), so
  // later passes would differ from the first. The resampler is left alone.
  Status restart() {
    if (!source->is_seekable()) return Error(ZanthoError::Unsupported, "sound source cannot seek");
    av_frame_unref(frame.get());
    frame_held = false;
    codec.reset();
    fmt.reset();
    io.reset();
    auto at = source->seek(SeekFrom::Start, int64_t(origin));
    Status opened = at.ok() ? open_stream() : Status(std::move(at).error());
    if (!opened.ok()) return std::move(opened).error().context("rewind sound");
    demux_done = false;
    decoder_done = false;
    finished = false;
    bad_packets = 0;
    produced_since_rewind = false;
    return ok_status();
  }

  // Back to the first sample as when opened: what was converted and what the
  // resampler holds from before is dropped.
  Status rewind() {
    ZANTHO_CHECK(restart());
    pending.clear();
    pending_pos = 0;
    swr.reset();
    return ok_status();
  }

  Status feed() {
    int err = av_read_frame(fmt.get(), packet.get());
    // The demuxer may report a failed source read as a plain end of file.
    if (io_error) {
      av_packet_unref(packet.get());
      return io_error->context("read sound data");
    }
    if (err == AVERROR_EOF || (err < 0 && err != AVERROR(EIO) && avio_feof(fmt->pb))) {
      demux_done = true;
      avcodec_send_packet(codec.get(), nullptr);
      return ok_status();
    }
    if (err < 0) return fail("read sound data", err);
    if (packet->stream_index != stream_index) {
      av_packet_unref(packet.get());
      return ok_status();
    }
    err = avcodec_send_packet(codec.get(), packet.get());
    av_packet_unref(packet.get());
    if (err < 0 && err != AVERROR(EAGAIN)) {
      if (++bad_packets > kMaxBadPacketsInARow) return fail("decode sound", err);
    } else {
      bad_packets = 0;
    }
    return ok_status();
  }
};

LibavSoundDecoder::LibavSoundDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LibavSoundDecoder::~LibavSoundDecoder() = default;

Result<std::unique_ptr<LibavSoundDecoder>> LibavSoundDecoder::open(std::unique_ptr<MediaSource> source, uint32_t out_rate) {
  quiet_libav_logging();
  auto impl = std::make_unique<Impl>();
  if (!impl->packet || !impl->frame) return Error(ZanthoError::OutOfMemory, "allocate decoder frame");
  impl->source = std::move(source);
  ZANTHO_CHECK(impl->open(out_rate));
  return std::unique_ptr<LibavSoundDecoder>(new LibavSoundDecoder(std::move(impl)));
}

Result<size_t> LibavSoundDecoder::read(std::span<float> out) {
  Impl& d = *impl_;
  size_t want = out.size() / 2;
  size_t done = 0;
  while (done < want) {
    size_t avail = (d.pending.size() - d.pending_pos) / 2;
    if (avail == 0) {
      if (d.finished) break;
      if (d.deferred_error) return *std::exchange(d.deferred_error, std::nullopt);
      Status st = d.produce();
      if (!st.ok()) {
        // Hand out what was decoded before the failure; the error comes next call.
        if (done > 0) {
          d.deferred_error = std::move(st).error();
          break;
        }
        return std::move(st).error();
      }
      continue;
    }
    size_t n = std::min(avail, want - done);
    std::memcpy(out.data() + done * 2, d.pending.data() + d.pending_pos, n * 2 * sizeof(float));
    d.pending_pos += n * 2;
    done += n;
  }
  return done;
}

bool LibavSoundDecoder::can_rewind() const { return impl_->source->is_seekable(); }

Status LibavSoundDecoder::rewind() { return impl_->rewind(); }

void LibavSoundDecoder::set_loop(bool loop) { impl_->loop = loop && impl_->source->is_seekable(); }

const SoundInfo& LibavSoundDecoder::info() const { return impl_->info; }

Result<std::unique_ptr<SoundDecoder>> LibavSoundDecoders::open(std::unique_ptr<MediaSource> source,
                                                               uint32_t out_rate) const {
  ZANTHO_TRY(auto decoder, LibavSoundDecoder::open(std::move(source), out_rate));
  return std::unique_ptr<SoundDecoder>(std::move(decoder));
}

}  // namespace zantho::platform
