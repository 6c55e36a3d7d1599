/*
 * Plays ASF movies, with pictures decoded on a worker thread. open_wmv_playback opens the video
 * decoder and, when an audio manager is given, the soundtrack, then starts decode_thread. That
 * thread holds decoded frames until DisplayTimes yields a presentation time for them. It converts
 * each frame to RGBA at the target size, in a buffer taken from the shared PicturePool, and sends
 * it through the bounded PictureChannel to ChannelPlayback. The channel, the stop flag and the
 * pool are shared between the thread and the playback. The thread closes the channel on every
 * exit.
 */
#include "movie/wmv_playback.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "asf/asf_wmv2_decoder.hpp"
#include "base/logger.hpp"
#include "movie/asf_byte_source.hpp"
#include "movie/asf_soundtrack.hpp"
#include "movie/channel_playback.hpp"
#include "movie/display_times.hpp"
#include "movie/yuv_to_rgba.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie::wmv_playback";
// Pictures that fail one after another before the movie gives up.
constexpr int kMaxFailuresInARow = 16;

void decode_thread(asf::AsfWmv2Decoder decoder, uint32_t tw, uint32_t th, std::shared_ptr<PictureChannel> channel,
                   std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<PicturePool> pool) {
  int failures = 0;
  DisplayTimes times;
  std::deque<wmv::YuvFrame> held;  // waiting for their display times
  // Sends held frames oldest first for as long as times.pop yields a time, passing ending through
  // to it. Returns false once stop is set or a send fails, which ends decoding.
  auto send_ready = [&](bool ending) {
    while (!held.empty()) {
      auto t = times.pop(ending);
      if (!t) return true;
      TimedPicture out;
      out.pts_us = *t;
      // A recycled buffer when the pool keeps one; otherwise an empty vector that the conversion
      // sizes.
      out.picture.rgba = pool->take();
      yuv420_to_rgba_scaled(held.front(), tw, th, out.picture.rgba);
      held.pop_front();
      out.picture.width = tw;
      out.picture.height = th;
      // The stop flag is read before each send, so no picture is sent once stopping has begun.
      if (stop->load() || !channel->send(std::move(out))) return false;
    }
    return true;
  };
  bool ended = false;
  while (!stop->load()) {
    auto next = decoder.next_frame();
    // A failed picture is logged and skipped. failures counts only consecutive failures and is
    // reset by any good picture, so sixteen failures in a row are needed to end the movie.
    if (!next.ok()) {
      ZLOG_WARN(kTarget, "WMV decode: picture dropped: {}", next.error().to_string());
      if (++failures >= kMaxFailuresInARow) {
        ZLOG_WARN(kTarget, "WMV decode: {} pictures failed in a row; the movie ends here", failures);
        break;
      }
      continue;
    }
    failures = 0;
    // A successful but empty result is the end of the stream.
    if (!*next) {
      ended = true;
      break;
    }
    // The decoder's pts is multiplied by 1000 to give the microsecond times that TimedPicture
    // carries.
    times.push(int64_t((*next)->pts) * 1000);
    held.push_back(std::move((*next)->frame));
    if (!send_ready(false)) break;
  }
  // The held frames are flushed with ending set after the stream's end, or when failures are
  // pending. A failed send leaves them unsent, and send_ready stops at its next send once stop is
  // set.
  if (ended || failures > 0) send_ready(true);
  // Every exit path reaches this close, so the playback side learns that no more pictures come.
  channel->close();
}

}  // namespace

// Planes too short for the frame's size give an all-zero target-size picture, alpha included.
// Otherwise they are described as a planar YuvPicture with tight strides and converted at the
// target size.
void yuv420_to_rgba_scaled(const wmv::YuvFrame& f, uint32_t tw, uint32_t th, std::vector<uint8_t>& out) {
  const uint32_t sw = f.width, sh = f.height, cw = f.chroma_width(), ch = f.chroma_height();
  if (sw == 0 || sh == 0 || f.y.size() < size_t(sw) * sh || f.u.size() < size_t(cw) * ch ||
      f.v.size() < size_t(cw) * ch) {
    out.assign(size_t(std::max(tw, 1u)) * std::max(th, 1u) * 4, 0);
    return;
  }
  YuvPicture in;
  in.width = sw;
  in.height = sh;
  in.y = f.y.data();
  in.y_stride = sw;
  in.y_len = f.y.size();
  in.u = f.u.data();
  in.v = f.v.data();
  in.c_stride = cw;
  // The shorter chroma plane bounds both, since each row is checked against a single chroma
  // length.
  in.c_len = std::min(f.u.size(), f.v.size());
  in.matrix = f.matrix;
  yuv420_to_rgba(in, tw, th, out);
}

Result<std::unique_ptr<MovieSource>> open_wmv_playback(const MovieOpenOptions& o) {
  ZANTHO_TRY(VfsStream video, o.files->open_stream_with_len(o.path));
  auto decoder = asf::AsfWmv2Decoder::open(std::make_unique<AsfStreamSource>(std::move(video.stream)));
  if (!decoder.ok())
    return Error(ZanthoError::InvalidData, "WMV decode: AsfWmv2Decoder::open failed: " + decoder.error().to_string());
  std::unique_ptr<Soundtrack> soundtrack;
  if (o.audio) soundtrack = open_asf_soundtrack(*o.files, o.path, o.audio);
  auto channel = std::make_shared<PictureChannel>(kPictureChannelCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Target sizes below 1 count as 1, so every picture sent is at least 1x1.
  const uint32_t tw = std::max(o.target_width, 1u), th = std::max(o.target_height, 1u);
  auto pool = std::make_shared<PicturePool>();
  // The decoder is moved into the thread. The channel, the stop flag and the pool are shared with
  // the ChannelPlayback built next.
  std::thread worker(decode_thread, std::move(*decoder), tw, th, channel, stop, pool);
  return std::unique_ptr<MovieSource>(std::make_unique<ChannelPlayback>(std::move(channel), std::move(stop),
                                                                        std::move(worker), std::move(soundtrack),
                                                                        o.wait_for_pictures, std::move(pool)));
}

}  // namespace zantho
