/*
 * Decodes an MP4 movie on a worker thread with the host's reader and H.264 decoder. On each pass,
 * Mp4DecodeThread pushes one sample and drains every picture the decoder has ready into a map
 * keyed by presentation time. Once more pictures are held than the reorder depth, it sends the
 * earliest ones, scaled to the target size, into the PictureChannel that ChannelPlayback reads.
 * The thread and the playback share the channel, the stop flag and the picture pool, and the
 * thread closes the channel whenever it ends.
 */
#include "movie/mp4_playback.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "base/logger.hpp"
#include "movie/channel_playback.hpp"
#include "movie/file_soundtrack.hpp"
#include "movie/h264_checked_source.hpp"
#include "movie/picture_convert.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::movie::mp4_playback";
// Samples that fail one after another before the movie gives up.
constexpr int kMaxFailuresInARow = 16;
// Pictures held to put them in presentation order before the first leaves,
// for decoders that give them in another order; each is a converted picture.
constexpr size_t kReorderDepth = 4;

class Mp4DecodeThread {
 public:
  Mp4DecodeThread(std::string path, std::unique_ptr<Mp4H264Source> source, std::unique_ptr<H264Decoder> decoder,
                  uint32_t tw, uint32_t th, std::shared_ptr<PictureChannel> channel,
                  std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<PicturePool> pool)
      : path_(std::move(path)),
        source_(std::move(source)),
        decoder_(std::move(decoder)),
        tw_(tw),
        th_(th),
        channel_(std::move(channel)),
        stop_(std::move(stop)),
        pool_(std::move(pool)),
        reorder_depth_(decoder_->gives_presentation_order() ? 0 : kReorderDepth) {
    const double fps = source_->frame_rate();
    // Only a plausible rate replaces the 40 ms default. For example, 29.97 fps gives 1e6 / 29.97 +
    // 0.5, about 33367 µs.
    if (fps > 0.5 && fps < 1000) step_us_ = int64_t(1e6 / fps + 0.5);
  }

  void run() {
    int failures = 0;
    bool input_done = false;
    // Each pass pushes at most one sample, so the decoder's output is pulled after every push.
    while (!stop_->load()) {
      if (!input_done) {
        auto sample = source_->next_sample();
        // A read error and the end of the track both end the input, and both flush the decoder so
        // the pictures it still holds come out.
        if (!sample.ok() || !*sample) {
          if (!sample.ok()) ZLOG_WARN(kTarget, "MP4 decode: {}: read failed: {}", path_, sample.error().to_string());
          input_done = true;
          if (auto f = decoder_->flush(); !f.ok())
            ZLOG_WARN(kTarget, "MP4 decode: {}: flush failed: {}", path_, f.error().to_string());
        } else if (auto pushed = push(std::move(**sample)); !pushed.ok()) {
          ZLOG_WARN(kTarget, "MP4 decode: {}: picture dropped: {}", path_, pushed.error().to_string());
          // Any good push resets the count, so only failures in a row end the movie; the samples
          // left after that are never read.
          if (++failures >= kMaxFailuresInARow) {
            ZLOG_WARN(kTarget, "MP4 decode: {}: {} pictures failed in a row; the movie ends here", path_, failures);
            input_done = true;
            (void)decoder_->flush();
          }
        } else {
          failures = 0;
        }
      }
      if (!drain()) break;
      // False means stop was set or the channel refused a picture; the pictures still held are not
      // sent.
      if (!send_ready(input_done)) break;
      // Once the input is done, send_ready(true) has just emptied the map, so the loop ends on
      // that same pass.
      if (input_done && held_ == 0) break;
    }
    // The player learns that no more pictures are coming; this runs after a stop as well.
    channel_->close();
  }

 private:
  Status push(H264Sample sample) {
    // A discarded sample's time is remembered so that its picture can be recognised when it comes
    // out. A discarded sample without a time cannot be recognised, and its picture is shown.
    if (sample.discard && sample.pts_us) hidden_.insert(*sample.pts_us);
    return decoder_->push(std::move(sample));
  }

  // A picture of a sample before the edit's start: decoded, not shown, so the
  // first picture shown is the edit's and its time is the movie's start.
  bool hidden(const VideoFrame& f) {
    if (!f.pts_us) return false;
    // Erasing the time means a later picture with the same time is shown.
    return hidden_.erase(*f.pts_us) > 0;
  }

  bool drain() {
    while (true) {
      auto frame = decoder_->try_receive();
      if (!frame.ok()) {
        ZLOG_WARN(kTarget, "MP4 decode: {}: picture dropped: {}", path_, frame.error().to_string());
        // A receive error drops only that picture, and draining goes on.
        continue;
      }
      if (!*frame) return true;
      if (hidden(**frame)) {
        // The hidden picture's buffer goes back to the pool for reuse.
        pool_->give(std::move((*frame)->rgba));
        continue;
      }
      // A picture without a time follows the last one by a frame.
      int64_t pts = (*frame)->pts_us ? *(*frame)->pts_us : (last_pts_ ? *last_pts_ + step_us_ : 0);
      if (last_pts_ && pts == *last_pts_ && !(*frame)->pts_us) pts += step_us_;
      // With a 40000 µs step and the last time at 80000, an untimed picture gets 120000. An
      // untimed first picture gets 0.
      last_pts_ = pts;
      // Pictures with equal times stay in arrival order within their deque, while the map sorts
      // them by time.
      reorder_[pts].push_back(std::move(**frame));
      ++held_;
    }
  }

  bool send_ready(bool ending) {
    // While ending, every held picture leaves. Otherwise only the excess leaves: with depth 4 and
    // 5 held, one leaves, the one with the smallest time.
    while (held_ > 0 && (ending || held_ > reorder_depth_)) {
      auto first = reorder_.begin();
      const int64_t pts = first->first;
      VideoFrame f = std::move(first->second.front());
      first->second.pop_front();
      if (first->second.empty()) reorder_.erase(first);
      --held_;
      // A picture with no size, or whose buffer is smaller than its stated size, is dropped but
      // still counts as taken.
      if (f.width == 0 || f.height == 0 || f.rgba.size() < size_t(f.width) * f.height * 4) continue;
      TimedPicture out;
      out.pts_us = pts;
      // A decoder that honoured set_output already gives the target size, so its buffer is moved
      // without scaling.
      if (f.width != tw_ || f.height != th_) {
        rgba_scale_nearest(f.rgba, f.width, f.height, tw_, th_, out.picture.rgba);
      } else {
        out.picture.rgba = std::move(f.rgba);
      }
      out.picture.width = tw_;
      out.picture.height = th_;
      // Stop is checked before each send so that a stop cuts the sending short. A false send means
      // the channel is closed.
      if (stop_->load() || !channel_->send(std::move(out))) return false;
    }
    return true;
  }

  std::string path_;  // the game's name for the movie, in warnings
  std::unique_ptr<Mp4H264Source> source_;
  std::unique_ptr<H264Decoder> decoder_;
  uint32_t tw_, th_;
  std::shared_ptr<PictureChannel> channel_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<PicturePool> pool_;
  size_t reorder_depth_;
  std::map<int64_t, std::deque<VideoFrame>> reorder_;
  size_t held_ = 0;
  std::optional<int64_t> last_pts_;
  // 40 ms, 25 pictures a second, when the track gives no usable rate.
  int64_t step_us_ = 40000;
  // Times of the samples not to show whose pictures have not come out yet
  // (one entry per such sample at most).
  std::set<int64_t> hidden_;
};

}  // namespace

// The order matters. The checked source must exist before the decoder is made, so the decoder gets
// an SPS, a PPS and the stream's size; the worker starts only once everything else opened.
Result<std::unique_ptr<MovieSource>> open_mp4_playback(const MovieOpenOptions& o) {
  if (!o.decoders || !o.decoders->open_mp4 || !o.decoders->create_h264_decoder)
    return Error(ZanthoError::Unsupported, "MP4 movies need an H.264 decoder: " + o.path);
  ZANTHO_TRY(VfsStream video, o.files->open_stream_with_len(o.path));
  auto opened = o.decoders->open_mp4(std::move(video.stream), video.len.value_or(0));
  // Each failure keeps the game path as context.
  if (!opened.ok()) return std::move(opened).error().context("open mp4 source: " + o.path);
  auto source = check_h264_source(std::move(*opened));
  if (!source.ok()) return std::move(source).error().context("open mp4 source: " + o.path);
  auto decoder = o.decoders->create_h264_decoder((*source)->config());
  if (!decoder.ok()) return std::move(decoder).error().context("create decoder backend");
  std::unique_ptr<Soundtrack> soundtrack;
  // A null soundtrack leaves the movie silent.
  if (o.audio) soundtrack = open_file_soundtrack(*o.files, o.path, o.audio);
  auto channel = std::make_shared<PictureChannel>(kPictureChannelCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // A zero target side is raised to 1, so scaling never targets an empty picture.
  const uint32_t tw = std::max(o.target_width, 1u), th = std::max(o.target_height, 1u);
  auto pool = std::make_shared<PicturePool>();
  (*decoder)->set_output(tw, th, pool);
  // The job is owned through the shared pointer captured by the thread's lambda.
  std::thread worker([job = std::make_shared<Mp4DecodeThread>(o.path, std::move(*source), std::move(*decoder), tw, th,
                                                              channel, stop, pool)] { job->run(); });
  return std::unique_ptr<MovieSource>(std::make_unique<ChannelPlayback>(std::move(channel), std::move(stop),
                                                                        std::move(worker), std::move(soundtrack),
                                                                        o.wait_for_pictures, std::move(pool)));
}

}  // namespace zantho
