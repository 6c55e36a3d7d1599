/*
 * Reads the H.264 video of MP4 files and decodes it to RGBA pictures through libav. LibavMp4Source
 * first checks the file's index, then runs libavformat over the caller's ReadSeek through custom
 * I/O callbacks, keeps the first H.264 video track and hands out its samples with times in
 * microseconds. LibavH264Decoder takes that track's avcC, sends each pushed sample to libavcodec
 * and converts every picture as soon as it comes out into a queue that try_receive drains.
 * Limited-range 8-bit 4:2:0 goes through yuv420_to_rgba; every other format goes through
 * libswscale, then nearest-neighbour scaling. Both objects are handed out only by the factory
 * functions at the end, after their open has succeeded.
 */
#include "platform/libav/mp4_h264.hpp"

#include <cstring>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "h264/sps.hpp"
#include "movie/picture_convert.hpp"
#include "movie/yuv_to_rgba.hpp"

#include "platform/libav/av_handles.hpp"
#include "platform/libav/mp4_index_check.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zantho::platform {
namespace {

// The buffer libavformat reads the file through; the I/O context takes it over and IoCloser frees
// it.
constexpr int kIoBufferSize = 64 * 1024;

using av::CodecCloser;
using av::FormatCloser;
using av::FrameCloser;
using av::IoCloser;
using av::PacketCloser;
std::string av_error_text(int err) { return av::error_text(err); }

struct ScalerCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Every libav failure becomes InvalidData with libav's own text after the step's name, as in "open
// H.264 decoder: <libav text>".
Error av_fail(const std::string& what, int err) {
  return Error(ZanthoError::InvalidData, fmt::format("{}: {}", what, av_error_text(err)));
}


std::optional<int64_t> to_us(int64_t t, AVRational tb) {
  if (t == AV_NOPTS_VALUE || tb.den == 0) return std::nullopt;
  return av_rescale_q(t, tb, AVRational{1, 1000000});
}

// open must succeed before any other method, since fmt_, packet_, stream_ and config_ are set only
// there.
class LibavMp4Source final : public Mp4H264Source {
 public:
  LibavMp4Source(std::unique_ptr<ReadSeek> file, uint64_t len) : file_(std::move(file)), len_(len) {}

  Status open() {
    const ReadAt read_at = [this](uint64_t at, std::span<uint8_t> out) -> Result<size_t> {
      ZANTHO_CHECK(file_->seek(SeekFrom::Start, int64_t(at)));
      return file_->read(out);
    };
    ZANTHO_CHECK(check_mp4_index(read_at, len_));
    // check_mp4_index moved the file's position through read_at; libavformat must start from the
    // first byte.
    ZANTHO_CHECK(file_->seek(SeekFrom::Start, 0));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return Error(ZanthoError::OutOfMemory, "allocate mp4 buffer");
    // The source itself is the opaque pointer, so the static read_packet and seek reach file_,
    // len_ and io_error_; write flag 0 makes the context read-only.
    io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, this, &read_packet, nullptr, &seek));
    if (!io_) {
      // avio_alloc_context failed without taking the buffer, so it is freed here; once io_ holds
      // it, IoCloser frees it.
      av_free(buffer);
      return Error(ZanthoError::OutOfMemory, "allocate mp4 i/o context");
    }
    AVFormatContext* f = avformat_alloc_context();
    if (!f) return Error(ZanthoError::OutOfMemory, "allocate format context");
    f->pb = io_.get();
    f->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the MP4 family is read, and the file may open nothing else.
    f->format_whitelist = av_strdup("mov,mp4,m4a,3gp,3g2,mj2");
    f->protocol_whitelist = av_strdup("none");
    f->io_open = &refuse_nested_open;
    // avformat_open_input frees a context it was given when it fails, so f goes to fmt_ only after
    // success.
    int err = avformat_open_input(&f, nullptr, nullptr, nullptr);
    if (err < 0) return av_fail("mp4::read_header", err);
    fmt_.reset(f);
    // The first H.264 video stream wins: the stream_ < 0 test keeps later ones from replacing it.
    for (unsigned i = 0; i < f->nb_streams; ++i) {
      const AVCodecParameters* p = f->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->codec_id == AV_CODEC_ID_H264 && stream_ < 0) stream_ = int(i);
    }
    if (stream_ < 0) return Error(ZanthoError::Unsupported, "no H.264 (avc1/avc3) video track found");
    // Discarding the other streams spares reading their packets; next_sample still checks the
    // stream index.
    for (unsigned i = 0; i < f->nb_streams; ++i)
      if (int(i) != stream_) f->streams[i]->discard = AVDISCARD_ALL;
    AVStream* st = f->streams[stream_];
    const AVCodecParameters* p = st->codecpar;
    // The sample entry's width and height are passed over: the picture's size
    // is the SPS's, which the movie player reads and checks.
    auto config =
        h264::parse_avcc(std::span<const uint8_t>(p->extradata, p->extradata ? size_t(p->extradata_size) : 0));
    if (!config.ok()) return Error(ZanthoError::InvalidData, config.error().message).context("parse avcC");
    config_ = std::move(*config);
    tb_ = st->time_base;
    // Average rate first, else the real base rate; when neither has a positive numerator and
    // denominator, fps_ stays 0. 30000/1001 gives about 29.97.
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) fps_ = av_q2d(rate);
    packet_.reset(av_packet_alloc());
    if (!packet_) return Error(ZanthoError::OutOfMemory, "allocate packet");
    return ok_status();
  }

  const h264::AvcConfig& config() const override { return config_; }
  double frame_rate() const override { return fps_; }

  // Loops past packets of other streams and empty ones; an empty optional marks the end of the
  // track.
  Result<std::optional<H264Sample>> next_sample() override {
    while (true) {
      int err = av_read_frame(fmt_.get(), packet_.get());
      if (err == AVERROR_EOF) return std::optional<H264Sample>();
      if (err < 0) {
        // read_packet stored the file's own error before returning EIO, so that error is reported
        // rather than libav's.
        if (io_error_) return io_error_->context("read mp4 sample");
        // A damaged file ends where it cannot be read further.
        if (err == AVERROR(EIO) || err == AVERROR_INVALIDDATA) return std::optional<H264Sample>();
        return av_fail("read mp4 sample", err);
      }
      if (packet_->stream_index != stream_ || packet_->size <= 0) {
        av_packet_unref(packet_.get());
        continue;
      }
      H264Sample s;
      s.data.assign(packet_->data, packet_->data + packet_->size);
      // Times the file lacks stay unset, but a missing duration becomes 0.
      s.pts_us = to_us(packet_->pts, tb_);
      s.dts_us = to_us(packet_->dts, tb_);
      s.duration_us = to_us(packet_->duration, tb_).value_or(0);
      s.discard = (packet_->flags & AV_PKT_FLAG_DISCARD) != 0;
      av_packet_unref(packet_.get());
      return std::optional<H264Sample>(std::move(s));
    }
  }

 private:
  // Called by libavformat to fill its buffer from file_; a read of 0 bytes is returned as
  // AVERROR_EOF, as libav expects rather than 0.
  static int read_packet(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<LibavMp4Source*>(opaque);
    auto n = self->file_->read(std::span<uint8_t>(buf, size_t(size)));
    if (!n.ok()) {
      self->io_error_ = std::move(n).error();
      return AVERROR(EIO);
    }
    return *n == 0 ? AVERROR_EOF : int(*n);
  }
  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<LibavMp4Source*>(opaque);
    whence &= ~AVSEEK_FORCE;
    // AVSEEK_SIZE asks for the file's length; a length of 0 is reported as unknown with -1.
    // AVSEEK_FORCE was masked off first so this test matches.
    if (whence == AVSEEK_SIZE) return self->len_ ? int64_t(self->len_) : -1;
    SeekFrom from = whence == SEEK_CUR ? SeekFrom::Current : whence == SEEK_END ? SeekFrom::End : SeekFrom::Start;
    auto r = self->file_->seek(from, offset);
    if (!r.ok()) return -1;
    return int64_t(*r);
  }
  // Set as io_open so any further file the MP4 names fails to open with EPERM.
  static int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
  }

  std::unique_ptr<ReadSeek> file_;
  uint64_t len_;
  std::optional<Error> io_error_;
  // Declared before fmt_, so it is destroyed after it: with AVFMT_FLAG_CUSTOM_IO closing the
  // format context leaves pb to its owner.
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> fmt_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  int stream_ = -1;
  AVRational tb_{0, 1};
  double fps_ = 0;
  h264::AvcConfig config_;
};

// open must succeed before push, flush or try_receive, which use ctx_, packet_ and frame_ without
// checks.
class LibavH264Decoder final : public H264Decoder {
 public:
  // The avcC goes in as it is; parameter sets it lacks come in the samples.
  Status open(const h264::AvcConfig& config) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return Error(ZanthoError::Unsupported, "no H.264 decoder in libavcodec");
    ctx_.reset(avcodec_alloc_context3(codec));
    if (!ctx_) return Error(ZanthoError::OutOfMemory, "allocate H.264 decoder");
    // libavcodec wants zeroed padding after extradata; av_mallocz zeroes it, and
    // avcodec_free_context frees the copy with the context.
    ctx_->extradata = static_cast<uint8_t*>(av_mallocz(config.avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx_->extradata) return Error(ZanthoError::OutOfMemory, "allocate avcC");
    std::memcpy(ctx_->extradata, config.avcc.data(), config.avcc.size());
    ctx_->extradata_size = int(config.avcc.size());
    // A single thread leaves no frame threads holding pictures back between a push and its output.
    ctx_->thread_count = 1;
    // The movie player checks every SPS before it comes here; libavcodec's own
    // limit is the same, should it read one otherwise.
    ctx_->max_pixels = int64_t(h264::kMaxPictureSide) * h264::kMaxPictureSide;
    // Samples carry microsecond times, so best_effort_timestamp also comes out in microseconds and
    // goes straight into pts_us.
    ctx_->pkt_timebase = AVRational{1, 1000000};
    int err = avcodec_open2(ctx_.get(), codec, nullptr);
    if (err < 0) return av_fail("open H.264 decoder", err);
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return Error(ZanthoError::OutOfMemory, "allocate H.264 buffers");
    return ok_status();
  }

  Status push(H264Sample sample) override {
    // An empty sample is skipped rather than sent, since a null packet would start draining.
    if (sample.data.empty()) return ok_status();
    // av_new_packet adds padding to the size and both must fit an int.
    if (sample.data.size() > size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE))
      return Error(ZanthoError::InvalidData, "H.264 sample too large");
    int err = av_new_packet(packet_.get(), int(sample.data.size()));
    if (err < 0) return av_fail("allocate H.264 packet", err);
    std::memcpy(packet_->data, sample.data.data(), sample.data.size());
    packet_->pts = sample.pts_us.value_or(AV_NOPTS_VALUE);
    packet_->dts = sample.dts_us.value_or(AV_NOPTS_VALUE);
    packet_->duration = sample.duration_us;
    err = avcodec_send_packet(ctx_.get(), packet_.get());
    Status taken = ok_status();
    // EAGAIN means output must be taken first; the same packet is resent after each drain until it
    // is accepted or draining fails.
    while (err == AVERROR(EAGAIN)) {
      // The decoder holds pictures that must be taken before it accepts more.
      taken = receive_all();
      if (!taken.ok()) break;
      err = avcodec_send_packet(ctx_.get(), packet_.get());
    }
    // The packet is released on every path before any error returns; a drain failure is reported
    // ahead of the send error.
    av_packet_unref(packet_.get());
    ZANTHO_CHECK(std::move(taken));
    // Takes the pictures this sample completed, so try_receive sees them right after push.
    ZANTHO_CHECK(receive_all());
    if (err < 0) return av_fail("decode H.264 sample", err);
    return ok_status();
  }

  Status flush() override {
    // A null packet starts draining; AVERROR_EOF means draining had already begun, which is
    // accepted.
    int err = avcodec_send_packet(ctx_.get(), nullptr);
    if (err < 0 && err != AVERROR_EOF) return av_fail("flush H.264 decoder", err);
    return receive_all();
  }

  // Only pops the queue: pictures are decoded and converted during push and flush, never here.
  Result<std::optional<VideoFrame>> try_receive() override {
    if (ready_.empty()) return std::optional<VideoFrame>();
    VideoFrame f = std::move(ready_.front());
    ready_.pop_front();
    return std::optional<VideoFrame>(std::move(f));
  }

  // Applies to pictures converted from now on; 0 keeps each picture's own size.
  void set_output(uint32_t width, uint32_t height, std::shared_ptr<PicturePool> pool) override {
    out_w_ = width;
    out_h_ = height;
    pool_ = std::move(pool);
  }

  // libavcodec reorders B pictures itself and gives each its best-effort
  // timestamp, which rises.
  bool gives_presentation_order() const override { return true; }

 private:
  // EAGAIN (more input needed) and EOF (drained) both end the loop successfully; the frame is
  // unreferenced before a conversion error returns.
  Status receive_all() {
    while (true) {
      int err = avcodec_receive_frame(ctx_.get(), frame_.get());
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return ok_status();
      if (err < 0) return av_fail("decode H.264 picture", err);
      Status converted = convert();
      av_frame_unref(frame_.get());
      ZANTHO_CHECK(std::move(converted));
    }
  }

  // The decoder's picture is already cropped to its display size.
  Status convert() {
    const AVFrame& f = *frame_;
    // A picture without a size is dropped without error.
    if (f.width <= 0 || f.height <= 0) return ok_status();
    if (uint32_t(f.width) > h264::kMaxPictureSide || uint32_t(f.height) > h264::kMaxPictureSide)
      return Error(ZanthoError::InvalidData,
                   fmt::format("H.264 picture size {}x{} is out of range", f.width, f.height));
    VideoFrame out;
    // With out_w_ 0 and a 1280-wide picture, out.width is 1280 and no scaling follows.
    out.width = out_w_ ? out_w_ : uint32_t(f.width);
    out.height = out_h_ ? out_h_ : uint32_t(f.height);
    if (f.best_effort_timestamp != AV_NOPTS_VALUE) out.pts_us = f.best_effort_timestamp;
    // A pooled buffer, when there is a pool, lets the converters reuse its storage.
    if (pool_) out.rgba = pool_->take();
    // convert_any runs only when the fast 4:2:0 path declines the picture.
    if (!convert_420(f, out)) ZANTHO_CHECK(convert_any(f, out));
    ready_.push_back(std::move(out));
    return ok_status();
  }

  // Limited-range 8-bit 4:2:0, the common case: converted and scaled in one
  // pass. False for any other picture.
  static bool convert_420(const AVFrame& f, VideoFrame& out) {
    // Chroma rows round up for odd heights: height 1081 gives 541 chroma rows of c_stride bytes.
    if (f.linesize[0] <= 0 || f.linesize[1] <= 0 || is_full_range(f)) return false;
    const uint32_t w = uint32_t(f.width), h = uint32_t(f.height);
    YuvPicture in;
    in.width = w;
    in.height = h;
    in.y = f.data[0];
    in.y_stride = size_t(f.linesize[0]);
    in.y_len = in.y_stride * h;
    in.u = f.data[1];
    in.c_stride = size_t(f.linesize[1]);
    in.c_len = in.c_stride * ((size_t(h) + 1) / 2);
    in.matrix = matrix_of(f);
    switch (f.format) {
      // NV12 keeps U and V interleaved in one plane, reached through u alone.
      case AV_PIX_FMT_NV12:
        in.layout = ChromaLayout::Interleaved;
        break;
      case AV_PIX_FMT_YUV420P:
        // YuvPicture has one chroma stride, so planes with different strides take the libswscale
        // path.
        if (f.linesize[1] != f.linesize[2]) return false;
        in.v = f.data[2];
        break;
      default:
        return false;
    }
    yuv420_to_rgba(in, out.width, out.height, out.rgba);
    return true;
  }

  // What the SPS's VUI says (libavcodec's colour space codes are the VUI's);
  // BT.601 when it says nothing.
  static ColourMatrix matrix_of(const AVFrame& f) { return codec::colour_matrix_from_code(unsigned(f.colorspace)); }

  // Luma 0..255 rather than 16..235: the stream says so, or its format does
  // (x264 codes monochrome pictures so; libavcodec gives them as 4:2:0).
  static bool is_full_range(const AVFrame& f) {
    return f.color_range == AVCOL_RANGE_JPEG || f.format == AV_PIX_FMT_YUVJ420P || f.format == AV_PIX_FMT_YUVJ422P ||
           f.format == AV_PIX_FMT_YUVJ444P;
  }

  // Every other picture libavcodec gives (4:2:2, 4:4:4, more than 8 bits, full
  // range): libswscale makes RGBA at the picture's size with the 4:2:0 path's
  // matrix, then it is scaled as the 4:2:0 path scales.
  Status convert_any(const AVFrame& f, VideoFrame& out) {
    const auto format = AVPixelFormat(f.format);
    const bool full_range = is_full_range(f);
    const ColourMatrix matrix = matrix_of(f);
    const ScalerKey key{f.width, f.height, f.format, full_range, matrix};
    // The scaler is rebuilt only when size, format, range or matrix change from the last picture.
    if (!scaler_ || !(key == scaler_key_)) {
      scaler_.reset();
      const char* name = av_get_pix_fmt_name(format);
      if (!sws_isSupportedInput(format))
        return Error(ZanthoError::Unsupported,
                     fmt::format("H.264 pictures in pixel format {} cannot be converted", name ? name : "unknown"));
      scaler_.reset(sws_getContext(f.width, f.height, format, f.width, f.height, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
      if (!scaler_)
        return Error(ZanthoError::Unsupported,
                     fmt::format("no converter for H.264 pictures in pixel format {}", name ? name : "unknown"));
      const int* coefficients =
          sws_getCoefficients(matrix == ColourMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      // Source range follows the stream; destination is full-range RGB; brightness 0, contrast and
      // saturation 1.0 in 16.16 fixed point (1 << 16).
      sws_setColorspaceDetails(scaler_.get(), coefficients, full_range ? 1 : 0, coefficients, 1, 0, 1 << 16,
                               1 << 16);
      scaler_key_ = key;
    }
    const uint32_t w = uint32_t(f.width), h = uint32_t(f.height);
    const size_t row = size_t(w) * 4;
    // Room past the last row: a converter may write whole blocks of pixels.
    const size_t slack = row + 256;
    const bool same_size = out.width == w && out.height == h;
    // At output size libswscale writes straight into out.rgba; otherwise into rgba_, which is then
    // scaled into out.rgba.
    std::vector<uint8_t>& dst = same_size ? out.rgba : rgba_;
    dst.resize(row * h + slack);
    uint8_t* planes[4] = {dst.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(row), 0, 0, 0};
    const int rows = sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, planes, strides);
    // A partial conversion counts as failure; libswscale must return every row.
    if (rows != f.height) return Error(ZanthoError::InvalidData, "convert H.264 picture to RGBA");
    if (same_size) {
      // Trims the slack off so the picture is exactly width * height * 4 bytes.
      out.rgba.resize(row * h);
    } else {
      rgba_scale_nearest(std::span<const uint8_t>(rgba_.data(), row * h), w, h, out.width, out.height, out.rgba);
    }
    return ok_status();
  }

  // What the cached scaler was built for; any change needs a new one.
  struct ScalerKey {
    int width = 0, height = 0, format = -1;
    bool full_range = false;
    ColourMatrix matrix = ColourMatrix::Bt601;
    bool operator==(const ScalerKey&) const = default;
  };

  std::unique_ptr<AVCodecContext, CodecCloser> ctx_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  std::deque<VideoFrame> ready_;
  uint32_t out_w_ = 0, out_h_ = 0;  // 0: the picture's own size
  std::shared_ptr<PicturePool> pool_;
  std::unique_ptr<SwsContext, ScalerCloser> scaler_;  // for pictures other than 8-bit 4:2:0
  ScalerKey scaler_key_;
  std::vector<uint8_t> rgba_;  // a converted picture before scaling
};

}  // namespace

Result<std::unique_ptr<Mp4H264Source>> open_mp4_h264_source(std::unique_ptr<ReadSeek> file, uint64_t len) {
  // Applied once before any libav use, so libav's log lines stay quiet from the first file on.
  av::quiet_logging();
  auto source = std::make_unique<LibavMp4Source>(std::move(file), len);
  ZANTHO_CHECK(source->open());
  return std::unique_ptr<Mp4H264Source>(std::move(source));
}

Result<std::unique_ptr<H264Decoder>> create_libav_h264_decoder(const h264::AvcConfig& config) {
  auto decoder = std::make_unique<LibavH264Decoder>();
  ZANTHO_CHECK(decoder->open(config));
  return std::unique_ptr<H264Decoder>(std::move(decoder));
}

}  // namespace zantho::platform
