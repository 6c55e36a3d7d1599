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

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie";
// Pictures that fail one after another before the movie gives up.
constexpr int kMaxFailuresInARow = 16;

uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

void decode_thread(asf::AsfWmv2Decoder decoder, uint32_t tw, uint32_t th, std::shared_ptr<PictureChannel> channel,
                   std::shared_ptr<std::atomic<bool>> stop) {
  int failures = 0;
  DisplayTimes times;
  std::deque<wmv::YuvFrame> held;  // waiting for their display times
  auto send_ready = [&](bool ending) {
    while (!held.empty()) {
      auto t = times.pop(ending);
      if (!t) return true;
      TimedPicture out;
      out.pts_us = *t;
      yuv420_to_rgba_scaled(held.front(), tw, th, out.picture.rgba);
      held.pop_front();
      out.picture.width = tw;
      out.picture.height = th;
      if (stop->load() || !channel->send(std::move(out))) return false;
    }
    return true;
  };
  bool ended = false;
  while (!stop->load()) {
    auto next = decoder.next_frame();
    if (!next.ok()) {
      ZLOG_WARN(kTarget, "WMV decode: picture dropped: {}", next.error().to_string());
      if (++failures >= kMaxFailuresInARow) {
        ZLOG_WARN(kTarget, "WMV decode: {} pictures failed in a row; the movie ends here", failures);
        break;
      }
      continue;
    }
    failures = 0;
    if (!*next) {
      ended = true;
      break;
    }
    times.push(int64_t((*next)->pts) * 1000);
    held.push_back(std::move((*next)->frame));
    if (!send_ready(false)) break;
  }
  if (ended || failures > 0) send_ready(true);
  channel->close();
}

}  // namespace

void yuv420_to_rgba_scaled(const wmv::YuvFrame& f, uint32_t tw, uint32_t th, std::vector<uint8_t>& out) {
  const uint32_t dw = std::max(tw, 1u), dh = std::max(th, 1u);
  out.assign(size_t(dw) * dh * 4, 0);
  const uint32_t sw = f.width, sh = f.height, cw = f.chroma_width(), ch = f.chroma_height();
  if (sw == 0 || sh == 0 || f.y.size() < size_t(sw) * sh || f.u.size() < size_t(cw) * ch ||
      f.v.size() < size_t(cw) * ch)
    return;
  for (uint32_t y = 0; y < dh; ++y) {
    const uint32_t sy = std::min(uint32_t(uint64_t(y) * sh / dh), sh - 1);
    const uint32_t cy = std::min(sy / 2, ch - 1);
    uint8_t* dst = out.data() + size_t(y) * dw * 4;
    for (uint32_t x = 0; x < dw; ++x) {
      const uint32_t sx = std::min(uint32_t(uint64_t(x) * sw / dw), sw - 1);
      const uint32_t cx = std::min(sx / 2, cw - 1);
      const int c = 298 * int(f.y[size_t(sy) * sw + sx]) - 4640;
      const int u = int(f.u[size_t(cy) * cw + cx]) - 128;
      const int v = int(f.v[size_t(cy) * cw + cx]) - 128;
      dst[x * 4 + 0] = clamp8((c + 409 * v) >> 8);
      dst[x * 4 + 1] = clamp8((c - 208 * v - 100 * u) >> 8);
      dst[x * 4 + 2] = clamp8((c + 516 * u) >> 8);
      dst[x * 4 + 3] = 255;
    }
  }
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
  const uint32_t tw = std::max(o.target_width, 1u), th = std::max(o.target_height, 1u);
  std::thread worker(decode_thread, std::move(*decoder), tw, th, channel, stop);
  return std::unique_ptr<MovieSource>(
      std::make_unique<ChannelPlayback>(std::move(channel), std::move(stop), std::move(worker), std::move(soundtrack),
                                        o.wait_for_pictures));
}

}  // namespace zantho
