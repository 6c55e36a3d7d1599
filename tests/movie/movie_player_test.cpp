// The movie player's parts without a game: the names a request tries, the
// decoding path by extension, scaling and sample conversion, the pacing of
// pictures against the movie clock, and the primitives the manager keeps.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "movie/channel_playback.hpp"
#include "movie/display_times.hpp"
#include "movie/nv12_convert.hpp"
#include "movie/movie_candidates.hpp"
#include "movie/movie_open.hpp"
#include "movie/picture_convert.hpp"
#include "movie/video_player_manager.hpp"

namespace zantho {
namespace {

// Some extensions (WMV, MPG, MPEG, TS and DAT here) try an .mp4 of the same stem first, so
// "op.WMV" tries "op.mp4" and then "op.WMV". AVI, MP4, an unlisted extension or no extension are
// tried only as written. Only the final name's last extension counts, so "a.b/op.ts" keeps its
// directory.
TEST(MovieCandidates, OlderFormatsTryAnMp4First) {
  struct Case {
    const char* script;
    std::vector<std::string> tried;  // after normalisation
  };
  const Case cases[] = {
      {"op.WMV", {"op.mp4", "op.WMV"}},
      {"movie\\op.avi", {"movie/op.avi"}},
      {"./op.mpg", {"op.mp4", "op.mpg"}},
      {"ed.MPEG", {"ed.mp4", "ed.MPEG"}},
      {"a.b/op.ts", {"a.b/op.mp4", "a.b/op.ts"}},
      {"op.mp4", {"op.mp4"}},
      {"op", {"op"}},
      {"op.dat", {"op.mp4", "op.dat"}},
      {"op.vob.txt", {"op.vob.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    // Candidates are compared after normalisation, which turns backslashes into slashes and drops
    // a leading "./", as the AVI and MPG cases show.
    for (const auto& name : movie_candidates(c.script)) tried.push_back(normalize_movie_path(name));
    EXPECT_EQ(tried, c.tried) << c.script;
  }
}

// Only the extension of the final name decides, in any letter case. A name with none falls to Mp4,
// even under a directory such as "dir.mpg".
TEST(MovieKind, ChosenByCaseInsensitiveExtension) {
  const std::pair<const char*, MovieKind> cases[] = {
      {"MOVIE/OP.WMV", MovieKind::Asf}, {"op.asf", MovieKind::Asf},   {"op.mpg", MovieKind::Mpeg},
      {"op.M2V", MovieKind::Mpeg},      {"op.vob", MovieKind::Mpeg},  {"op.dat", MovieKind::Mpeg},
      {"op.ts", MovieKind::Mpeg},       {"op.ps", MovieKind::Mpeg},   {"op.MP4", MovieKind::Mp4},
      {"op.mov", MovieKind::Mp4},       {"op", MovieKind::Mp4},       {"dir.mpg/op", MovieKind::Mp4},
  };
  for (auto [path, kind] : cases) EXPECT_EQ(movie_kind_of(path), kind) << path;
}

TEST(DisplayTimes, PicturesInDisplayOrderGetRisingTimes) {
  struct Case {
    const char* name;
    std::vector<int64_t> stamps;  // in display order, as the packets carry them
    std::vector<int64_t> times;
  };
  // Expected times rise by the stream's step even where stamps come out of order or repeat. In the
  // last case the second 40 moves on by the last step (40) to 80, and the 80 after it becomes 120.
  const Case cases[] = {
      {"in order, kept as they are", {0, 40, 80, 120, 160}, {0, 40, 80, 120, 160}},
      {"one B picture between anchors", {0, 160, 120, 240, 200, 320, 280}, {120, 160, 200, 240, 280, 320, 360}},
      {"two B pictures between anchors", {0, 160, 200, 120, 280, 320, 240}, {120, 160, 200, 240, 280, 320, 360}},
      {"fewer pictures than the window", {0, 40}, {0, 40}},
      {"a repeated stamp moves on by the last step", {0, 40, 40, 80}, {0, 40, 80, 120}},
  };
  // Each case starts from a fresh DisplayTimes, so nothing carries over between cases.
  for (const auto& c : cases) {
    DisplayTimes times;
    std::vector<int64_t> got;
    for (int64_t s : c.stamps) {
      // pop(false) hands out only times already settled while pictures keep coming. The final
      // pop(true) flushes the rest.
      times.push(s);
      while (auto t = times.pop(false)) got.push_back(*t);
    }
    while (auto t = times.pop(true)) got.push_back(*t);
    EXPECT_EQ(got, c.times) << c.name;
  }
}

// With neutral chroma (128), limited-range luma stretches to full range: 16 gives 0 and 235 gives
// 255. So the rows 16,235,16 / 235,16,235 / 16,16,16 give the expected values, and each row's
// fourth luma byte is stride padding that never shows.
TEST(Nv12Convert, LimitedRangeLevelsStridesAndOddSizes) {
  // 3 x 3 picture, luma stride 4, chroma stride 4 (one U,V pair per two columns).
  const std::vector<uint8_t> luma = {16, 235, 16, 0, 235, 16, 235, 0, 16, 16, 16, 0};
  // Two chroma rows of stride 4 cover the three picture rows; the second row pair is only one row
  // tall.
  const std::vector<uint8_t> chroma = {128, 128, 128, 128, 128, 128, 128, 128};
  auto rgba = nv12_to_rgba_strided(3, 3, 4, 4, luma.data(), luma.size(), chroma.data(), chroma.size());
  ASSERT_EQ(rgba.size(), 3u * 3 * 4);
  const uint8_t expected[9] = {0, 255, 0, 255, 0, 255, 0, 0, 0};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(rgba[size_t(i) * 4], expected[i]) << "pixel " << i;
    EXPECT_EQ(rgba[size_t(i) * 4 + 1], expected[i]) << "pixel " << i;
    EXPECT_EQ(rgba[size_t(i) * 4 + 3], 255) << "pixel " << i;
  }
  // The planar form gives the same picture.
  const std::vector<uint8_t> u(4, 128), v(4, 128);
  // Planar U and V each use a stride of 2, two samples per row, over the same two chroma rows.
  EXPECT_EQ(yuv420p_to_rgba_strided(3, 3, luma.data(), 4, luma.size(), u.data(), v.data(), 2, u.size()), rgba);
  // A chroma plane too short for the last row pair leaves those rows zero
  // instead of reading past it.
  auto cut = nv12_to_rgba_strided(3, 3, 4, 4, luma.data(), luma.size(), chroma.data(), 4);
  // A chroma length of 4 holds only the first chroma row, which serves picture rows 0 and 1. So
  // pixel 4 (row 1, column 1) is opaque, while pixel 6 (row 2, column 0) keeps alpha 0.
  EXPECT_EQ(cut[4 * 4 + 3], 255);
  EXPECT_EQ(cut[(2 * 3) * 4 + 3], 0);
}

TEST(PictureConvert, NearestScalingPicksTheCoveringSourcePixel) {
  // 2 x 2 source with distinct pixels, scaled to 5 x 3.
  std::vector<uint8_t> src = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
  std::vector<uint8_t> out;
  // The source column is dx*2/5 and the source row dy*2/3, rounded down. That gives columns
  // 0,0,0,1,1 and rows 0,0,1, hence the expected table.
  rgba_scale_nearest(src, 2, 2, 5, 3, out);
  ASSERT_EQ(out.size(), 5u * 3 * 4);
  const uint8_t expected[3][5] = {{1, 1, 1, 2, 2}, {1, 1, 1, 2, 2}, {3, 3, 3, 4, 4}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[(y * 5 + x) * 4], expected[y][x]) << x << "," << y;
  // A source shorter than its size leaves the rest black instead of reading past it.
  rgba_scale_nearest(std::span<const uint8_t>(src).first(8), 2, 2, 2, 2, out);
  // first(8) holds only the top row's two pixels. Byte 8, the bottom row's first pixel, stays 0,
  // while pixel 1 keeps red 2.
  EXPECT_EQ(out[2 * 4 * 1 + 0], 0);
  EXPECT_EQ(out[4], 2);
}

// Samples clamp to ±32767, so -2.0 stops short of -32768. 0.5 gives 16384, a tiny negative gives 0
// and NaN gives 0.
TEST(PictureConvert, SamplesTo16Bits) {
  EXPECT_EQ(sample_to_pcm16(1.5f), 32767);
  EXPECT_EQ(sample_to_pcm16(-2.0f), -32767);
  EXPECT_EQ(sample_to_pcm16(0.5f), 16384);
  EXPECT_EQ(sample_to_pcm16(-0.00001f), 0);
  EXPECT_EQ(sample_to_pcm16(std::nanf("")), 0);
}

// Builds a 1x1 picture whose red byte is its time in milliseconds cut to a byte, so a test can
// tell which picture was shown. pts_us carries the same time in microseconds.
TimedPicture picture_at(int64_t pts_ms) {
  TimedPicture p;
  p.picture.rgba = {uint8_t(pts_ms), 0, 0, 255};
  p.picture.width = 1;
  p.picture.height = 1;
  p.pts_us = pts_ms * 1000;
  return p;
}

// A soundtrack that plays from start() to stop() while `sounding` says so
// (none: it could not start).
struct Counting : Soundtrack {
  // Counters owned by the test and read after the playback stops the sound.
  int* starts;
  int* stops;
  // Null means the sound could not start, so is_playing stays false.
  const bool* sounding;
  Counting(int* a, int* b, const bool* s) : starts(a), stops(b), sounding(s) {}
  void start() override { ++*starts; }
  void stop() override { ++*stops; }
  // Playing means started at least once, never stopped, and the test's flag set.
  bool is_playing() override { return *starts > 0 && *stops == 0 && sounding && *sounding; }
};

// A decoding thread that sends the given times, then ends.
ChannelPlayback playback_of(std::vector<int64_t> times, int* starts, int* stops, bool wait = false,
                            std::shared_ptr<PicturePool> pool = nullptr, const bool* sounding = nullptr) {
  // The thread holds its own shared copies of the channel and the stop flag, so both stay alive
  // until it is joined.
  auto channel = std::make_shared<PictureChannel>(kPictureChannelCapacity);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread t([channel, stop, times] {
    // The loop ends early when asked to stop or when send reports failure. Either way, close lets
    // the receiver see the end.
    for (int64_t ms : times)
      if (stop->load() || !channel->send(picture_at(ms))) break;
    channel->close();
  });
  // The playback takes ownership of the thread, the flag and a Counting soundtrack; wait and pool
  // pass through as given.
  return ChannelPlayback(channel, stop, std::move(t), std::make_unique<Counting>(starts, stops, sounding), wait,
                         std::move(pool));
}

// Returns the red byte of the picture next_frame hands out, or nullopt when none is due. An error
// also fails the test.
std::optional<int> shown(ChannelPlayback& p, int elapsed_ms) {
  auto r = p.next_frame(std::chrono::milliseconds(elapsed_ms));
  EXPECT_TRUE(r.ok());
  if (!r.ok() || !*r) return std::nullopt;
  return int((*r)->rgba[0]);
}

// Each call passes the time since the previous one. After the first picture, 20 and then 70 ms put
// the clock at 90; further calls bring it to 130, 130 again, 170 and 210.
TEST(ChannelPlayback, PacesByTheClockAndDropsLatePictures) {
  int starts = 0, stops = 0;
  auto pool = std::make_shared<PicturePool>();
  ChannelPlayback p = playback_of({0, 40, 80, 120, 120, 160}, &starts, &stops, /*wait=*/true, pool);
  EXPECT_EQ(shown(p, 500), 0) << "the first picture is due at once, whatever the elapsed time";
  EXPECT_EQ(starts, 1) << "the sound starts with the first picture";
  EXPECT_EQ(shown(p, 20), std::nullopt);
  EXPECT_EQ(shown(p, 70), 80) << "90 ms in: pts 80 shown, 40 dropped";
  EXPECT_EQ(shown(p, 40), 120);
  EXPECT_EQ(shown(p, 0), std::nullopt) << "a second picture with the same time is dropped";
  EXPECT_FALSE(*p.is_finished());
  EXPECT_EQ(shown(p, 40), 160);
  EXPECT_FALSE(*p.is_finished()) << "the last picture is shown for its own time";
  EXPECT_EQ(shown(p, 40), std::nullopt);
  EXPECT_TRUE(*p.is_finished()) << "a sound that did not start keeps nothing waiting";
  p.stop();
  EXPECT_EQ(starts, 1);
  EXPECT_GE(stops, 1);
  // The dropped pictures' buffers went back to be filled again; the shown ones
  // went to the player.
  std::multiset<int> returned;
  // take returns an empty buffer once the pool is drained, which ends the loop.
  for (auto b = pool->take(); !b.empty(); b = pool->take()) returned.insert(b[0]);
  EXPECT_EQ(returned, (std::multiset<int>{40, 120}));
}

TEST(ChannelPlayback, SoundThatOutlastsThePicturesPlaysOutFirst) {
  int starts = 0, stops = 0;
  bool sounding = true;
  // With sounding true, the soundtrack reports playing until the test clears the flag.
  ChannelPlayback p = playback_of({0, 40}, &starts, &stops, /*wait=*/true, nullptr, &sounding);
  EXPECT_EQ(shown(p, 0), 0);
  EXPECT_EQ(shown(p, 40), 40);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(shown(p, 40), std::nullopt) << "the last picture stays";
    ASSERT_FALSE(*p.is_finished()) << "the sound plays on, " << (i + 1) * 40 << " ms after the last picture";
  }
  sounding = false;
  EXPECT_TRUE(*p.is_finished());
  // Finishing because the sound has ended does not call stop on the soundtrack.
  EXPECT_EQ(stops, 0);
}

TEST(ChannelPlayback, StopReleasesABlockedDecoder) {
  int starts = 0, stops = 0;
  std::vector<int64_t> many(100);
  for (size_t i = 0; i < many.size(); ++i) many[i] = int64_t(i) * 40;
  ChannelPlayback p = playback_of(many, &starts, &stops);
  // The pause gives the thread time to fill the channel and block on send before stop runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p.stop();  // joins the thread, which waits on the full channel
  // No frame was asked for, so the sound never started, yet stop still stops it once.
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(stops, 1);
}

TEST(VideoPlayerManager, StopWhileIdleHidesAndUnlinksTheMoviePrimitives) {
  MotionManager motion;
  VideoPlayerManager movie;
  movie.stop(motion);
  // Both movie primitives end hidden and unlinked (parent -1), though no movie was ever started.
  for (int16_t id : {kMovieSpritePrim, kMovieGroupPrim}) {
    EXPECT_FALSE(motion.prim_manager.prim(id).draw_flag);
    EXPECT_EQ(motion.prim_manager.prim(id).parent, -1);
  }
  EXPECT_FALSE(movie.playing());
  EXPECT_TRUE(movie.tick(motion, std::chrono::milliseconds(16)).ok());
}

TEST(VideoPlayerManager, AFailedStartStopsThePlayingMovieAndReturnsTheError) {
  MotionManager motion;
  Vfs files;
  VideoPlayerManager movie;
  // A path that climbs with "../" is refused, and the error text names the path.
  MovieOpenRequest request{"../x.mpg", files, nullptr, 640, 480, true};
  auto started = movie.start(request, motion);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().to_string().find("../x.mpg"), std::string::npos);
  EXPECT_FALSE(movie.playing());
  // A file the empty Vfs lacks also fails to start, and no source is kept.
  request.path = "missing.mpg";
  EXPECT_FALSE(movie.start(request, motion).ok());
  EXPECT_FALSE(movie.has_source());
}

}  // namespace
}  // namespace zantho
