/*
 * Plays MPEG program and transport streams. The file is first probed for a transport program map
 * that names only other video codings, and such a stream is refused. MpegDecodeThread then reads
 * the file in 64 KiB chunks through MpegAvPipeline, converts each decoded picture to RGBA at the
 * target size and gives it a time from MpegPictureTimes. It sends each picture into the
 * PictureChannel that ChannelPlayback reads. The soundtrack is opened separately from the same
 * file. Picture warnings are held back until the first picture is sent, and a stream that never
 * gives one gets a single warning saying why.
 */
#include "movie/mpeg_playback.hpp"

#include <atomic>
#include <thread>

#include "base/logger.hpp"
#include "movie/channel_playback.hpp"
#include "movie/mpeg_picture_times.hpp"
#include "movie/mpeg_soundtrack.hpp"
#include "movie/picture_convert.hpp"
#include "movie/yuv_to_rgba.hpp"
#include "mpeg/av.hpp"
#include "mpeg/convert.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie::mpeg_playback";
constexpr size_t kChunk = 64 * 1024;
// How far a transport stream is read for its program map before playing:
// muxers write it first, and again several times a second.
constexpr uint64_t kMapProbeLimit = 1u << 20;

class MpegDecodeThread {
 public:
  MpegDecodeThread(std::string path, std::unique_ptr<ReadSeek> in, uint32_t tw, uint32_t th,
                   std::shared_ptr<PictureChannel> channel, std::shared_ptr<std::atomic<bool>> stop,
                   std::shared_ptr<PicturePool> pool)
      : path_(std::move(path)),
        in_(std::move(in)),
        tw_(tw),
        th_(th),
        channel_(std::move(channel)),
        stop_(std::move(stop)),
        pool_(std::move(pool)) {}

  void run() {
    // No audio decoder: the soundtrack has its own reader.
    mpeg2::MpegAvPipeline pipeline;
    std::vector<uint8_t> buf(kChunk);
    std::string failure;
    bool pushed = true;
    while (!stop_->load()) {
      // The loop ends on a stop, a read error, the end of the data, a push failure or a closed
      // channel.
      auto n = in_->read(buf);
      if (!n.ok()) {
        failure = "read failed: " + n.error().to_string();
        break;
      }
      if (*n == 0 || stop_->load()) break;
      auto events = pipeline.push(std::span<const uint8_t>(buf.data(), *n));
      note_skipped(pipeline);
      if (!events.ok()) {
        failure = "push failed: " + events.error().message();
        // After a push failure, finish is not called and whatever the pipeline still holds is
        // dropped.
        pushed = false;
        break;
      }
      if (!deliver(*events, pipeline)) break;
    }
    // finish gives the pictures the pipeline still holds at the end of the data. It also runs
    // after a read error or a closed channel, but not after a stop or a push failure.
    if (!stop_->load() && pushed) {
      auto rest = pipeline.finish();
      note_skipped(pipeline);
      // A failure of finish itself is not reported.
      if (rest.ok()) deliver(*rest, pipeline);
    }
    // A stopped movie reports nothing.
    if (!stop_->load()) report(pipeline, failure);
    channel_->close();
  }

 private:
  // A picture that failed was dropped by the pipeline; say so once per
  // picture. Before the first picture only the last is kept: a stream that
  // never gives one is told once, at its end.
  void note_skipped(mpeg2::MpegAvPipeline& pipeline) {
    if (!pipeline.take_video_warning()) return;
    if (sent_ == 0)
      held_warning_ = pipeline.video_warning_text();
    else
      ZLOG_WARN(kTarget, "MPEG decode: {}", pipeline.video_warning_text());
  }

  void report(const mpeg2::MpegAvPipeline& pipeline, const std::string& failure) {
    // Once a picture was sent, only a read or push failure is still worth telling.
    if (sent_ > 0) {
      if (!failure.empty()) ZLOG_WARN(kTarget, "MPEG decode: {}", failure);
      return;
    }
    // The first reason found is given, in this order: the failure, the program map's reason, no
    // video bytes, no sequence header, then the held warning.
    std::string why = failure;
    if (const auto& map = pipeline.program_map(); why.empty() && map) why = map->why_no_video();
    if (why.empty() && pipeline.video_bytes() == 0) why = "it has no video stream";
    if (why.empty() && pipeline.video_decoder().horizontal_size() == 0)
      why = "its video has no MPEG-1/2 sequence header";
    if (why.empty()) why = held_warning_;
    ZLOG_WARN(kTarget, "MPEG decode: {}: no MPEG-1/2 picture found{}", path_, why.empty() ? "" : " (" + why + ")");
  }

  // The stream's picture interval in 90 kHz ticks (0 when not known).
  static int64_t interval_of(const mpeg2::MpegAvPipeline& pipeline) {
    auto [num, den] = pipeline.video_decoder().frame_rate();
    // 30000/1001 pictures a second gives 90000 * 1001 / 30000 = 3003 ticks. A zero numerator gives
    // 0, so MpegPictureTimes falls back to its last step.
    return num ? int64_t(90000) * den / num : 0;
  }

  bool deliver(const std::vector<mpeg2::MpegAvEvent>& events, const mpeg2::MpegAvPipeline& pipeline) {
    for (const auto& e : events) {
      if (!e.video) continue;
      if (stop_->load()) return false;
      const mpeg2::Frame& f = *e.video;
      // A display size never exceeds the coded size, and a zero display size means the coded size.
      uint32_t w = f.display_width ? std::min(f.display_width, f.width) : f.width;
      uint32_t h = f.display_height ? std::min(f.display_height, f.height) : f.height;
      // A zero-size picture is skipped before it takes a time, so the timeline does not advance
      // for it.
      if (w == 0 || h == 0) continue;
      TimedPicture out;
      out.pts_us = times_.next(f.pts, interval_of(pipeline));
      // A pooled buffer is taken so the conversion can reuse its storage.
      out.picture.rgba = pool_->take();
      // The fast converter takes one chroma stride for both planes, so it is used only for chroma
      // index 0 with equal Cb and Cr strides.
      if (f.chroma_index == 0 && f.cb_stride == f.cr_stride) {
        YuvPicture in;
        in.width = w;
        in.height = h;
        in.y = f.y.data();
        in.y_stride = f.y_stride;
        in.y_len = f.y.size();
        in.u = f.cb.data();
        in.v = f.cr.data();
        in.c_stride = f.cb_stride;
        // The shorter chroma plane bounds both planes.
        in.c_len = std::min(f.cb.size(), f.cr.size());
        // Video range, with black at 16.
        in.luma_floor = 16;
        in.matrix = f.matrix;
        yuv420_to_rgba(in, tw_, th_, out.picture.rgba);
      } else {
        // 4:2:2 and 4:4:4 pictures: the decoder's own converter, then scaled.
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        // The picture's time was already taken, so the next picture still follows it by one
        // interval.
        if (!mpeg2::frame_to_rgba_limited(f, rgba)) continue;
        rgba_scale_nearest(rgba, w, h, tw_, th_, out.picture.rgba);
      }
      out.picture.width = tw_;
      out.picture.height = th_;
      if (!channel_->send(std::move(out))) return false;
      // The held warning is told once, right after the first picture goes out.
      if (sent_++ == 0 && !held_warning_.empty()) ZLOG_WARN(kTarget, "MPEG decode: {}", held_warning_);
    }
    return true;
  }

  std::string path_;
  std::unique_ptr<ReadSeek> in_;
  uint32_t tw_, th_;
  std::shared_ptr<PictureChannel> channel_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<PicturePool> pool_;
  MpegPictureTimes times_;
  uint64_t sent_ = 0;  // pictures sent
  std::string held_warning_;
};

// A transport stream whose program map names video of another coding (H.264
// and the like) and no MPEG-1/2 video is refused; the stream is left at its start.
Status check_transport_video(ReadSeek& in) {
  mpeg2::Demuxer demux;
  std::vector<mpeg2::Packet> ignored;
  std::vector<uint8_t> buf(kChunk);
  uint64_t read = 0;
  // The probe ends at a map, at 1 MiB, at the end of the file, or once the demuxer knows the
  // stream is not a transport stream.
  while (read < kMapProbeLimit && !demux.program_map()) {
    ZANTHO_TRY(size_t n, in.read(buf));
    if (n == 0) break;
    read += n;
    ignored.clear();
    demux.push_into(std::span<const uint8_t>(buf.data(), n), std::nullopt, ignored);
    if (demux.kind() != mpeg2::Demuxer::Kind::Transport && demux.kind() != mpeg2::Demuxer::Kind::Undetected) break;
  }
  // Every probe that read without error rewinds here, so the decoder reads from the start; a read
  // error returns before the rewind.
  ZANTHO_CHECK(in.seek(SeekFrom::Start, 0));
  // With no map found (not a transport stream, or none within the limit) the stream passes.
  if (const auto& map = demux.program_map(); map && !map->why_no_video().empty())
    return Error(ZanthoError::Unsupported, map->why_no_video());
  return ok_status();
}

}  // namespace

Result<std::unique_ptr<MovieSource>> open_mpeg_playback(const MovieOpenOptions& o) {
  ZANTHO_TRY(VfsStream video, o.files->open_stream_with_len(o.path));
  // A refused stream fails here, before any soundtrack or thread exists.
  ZANTHO_CHECK(check_transport_video(*video.stream));
  std::unique_ptr<Soundtrack> soundtrack;
  if (o.audio) soundtrack = open_mpeg_soundtrack(*o.files, o.path, o.audio, o.decoders);
  auto channel = std::make_shared<PictureChannel>(kPictureChannelCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // A zero target side is raised to 1.
  uint32_t tw = std::max(o.target_width, 1u), th = std::max(o.target_height, 1u);
  auto pool = std::make_shared<PicturePool>();
  auto job = std::make_shared<MpegDecodeThread>(o.path, std::move(video.stream), tw, th, channel, stop, pool);
  // The thread keeps the job alive through the captured shared pointer until run returns.
  std::thread decoder([job] { job->run(); });
  return std::unique_ptr<MovieSource>(std::make_unique<ChannelPlayback>(std::move(channel), std::move(stop),
                                                                        std::move(decoder), std::move(soundtrack),
                                                                        o.wait_for_pictures, std::move(pool)));
}

}  // namespace zantho
