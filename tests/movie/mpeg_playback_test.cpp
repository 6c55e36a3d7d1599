// MPEG movies as the player pulls them, one host frame of 40 ms at a time:
// the pictures keep their pace across joined files, jumps and the wrap of the
// time stamps and the movie ends; a transport stream whose tables come late
// goes on with the program it began with; a stream with no MPEG-1/2 picture
// ends with one warning that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/logger.hpp"
#include "movie/mpeg_picture_times.hpp"
#include "movie/mpeg_playback.hpp"

namespace zantho {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/movie/fixtures";

std::vector<uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MpegPictureTimes, FollowTheStreamsRhythmAcrossBreaks) {
  constexpr int64_t kWrap = int64_t(1) << 33;
  constexpr int64_t k25 = 3600;  // 90 kHz ticks between pictures at 25 a second
  struct Case {
    const char* name;
    std::vector<std::optional<int64_t>> stamps;
    int64_t interval;
    std::vector<int64_t> times;  // microseconds after the first picture's
  };
  const Case cases[] = {
      {"in rhythm", {0, k25, 2 * k25}, k25, {0, 40000, 80000}},
      {"a missing stamp follows by one interval", {k25, std::nullopt, std::nullopt, 4 * k25}, k25,
       {0, 40000, 80000, 120000}},
      {"a gap of a few intervals is kept", {0, k25, 5 * k25}, k25, {0, 40000, 200000}},
      {"a leap ahead (a splice) starts a new run", {0, k25, 900000000, 900000000 + k25}, k25,
       {0, 40000, 80000, 120000}},
      {"a restart near 0 (joined files) starts a new run", {270000, 270000 + k25, 3 * k25, 4 * k25}, k25,
       {0, 40000, 80000, 120000}},
      {"a step back by one picture", {0, k25, 2 * k25, k25, 2 * k25}, k25, {0, 40000, 80000, 120000, 160000}},
      {"a repeated stamp", {0, k25, k25, 2 * k25}, k25, {0, 40000, 80000, 120000}},
      {"the wrap is one step", {kWrap - 2 * k25, kWrap - k25, 0, k25}, k25, {0, 40000, 80000, 120000}},
      {"stamps counted past 33 bits wrap too", {kWrap - k25, kWrap, k25, kWrap + 2 * k25}, k25,
       {0, 40000, 80000, 120000}},
      {"an unknown interval is the last step seen", {0, 3000, 6000, std::nullopt, 100000000}, 0,
       {0, 33333, 66666, 100000, 133333}},
  };
  for (const auto& c : cases) {
    MpegPictureTimes times;
    std::vector<int64_t> got;
    for (const auto& s : c.stamps) got.push_back(times.next(s, c.interval));
    const int64_t first = got.front();
    for (auto& t : got) t -= first;
    EXPECT_EQ(got, c.times) << c.name;
  }
}

// What the player got from a movie, one 40 ms host frame after another.
struct Played {
  int pictures = 0;
  int frames = 0;  // host frames until the movie said it had finished
  bool finished = false;
  int red = 0, blue = 0;  // pictures of that colour at their centre
};

Played play(std::vector<uint8_t> bytes, const std::string& path, int max_frames) {
  Played p;
  Vfs files;
  files.add_override(path, std::move(bytes));
  MovieOpenOptions o;
  o.files = &files;
  o.path = path;
  o.target_width = 64;
  o.target_height = 48;
  o.wait_for_pictures = true;
  auto movie = open_mpeg_playback(o);
  EXPECT_TRUE(movie.ok()) << path;
  if (!movie.ok()) return p;
  MovieSource& source = **movie;
  while (p.frames < max_frames) {
    ++p.frames;
    auto picture = source.next_frame(std::chrono::milliseconds(40));
    EXPECT_TRUE(picture.ok());
    if (picture.ok() && *picture) {
      ++p.pictures;
      const uint8_t* centre = &(*picture)->rgba[(24 * 64 + 32) * 4];
      if (centre[0] > 150 && centre[2] < 100) ++p.red;
      if (centre[2] > 150 && centre[0] < 100) ++p.blue;
      source.recycle(std::move((*picture)->rgba));
    }
    if (*source.is_finished()) {
      p.finished = true;
      break;
    }
  }
  source.stop();
  return p;
}

std::vector<uint8_t> joined(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Every picture is shown in its turn, one a frame, and the movie ends when
// they are through (pictures as ffmpeg counts them).
TEST(MpegPlayback, PicturesKeepTheirPaceAcrossBreaksInTheTimeStamps) {
  const auto half = read_fixture("clip_mpeg1_3s.mpg");
  ASSERT_GT(half.size(), 1000u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* path;
    int pictures;
  };
  const Case cases[] = {
      {"two program streams joined, each starting near 0", joined(half, half), "movie/joined.mpg", 150},
      {"a transport stream leaping 10,000 s ahead halfway", read_fixture("clip_ts_jump.ts"), "movie/jump.ts", 100},
      {"a transport stream crossing the 33-bit wrap", read_fixture("clip_ts_wrap.ts"), "movie/wrap.ts", 50},
  };
  for (const auto& c : cases) {
    Played p = play(c.bytes, c.path, 3 * c.pictures);
    EXPECT_EQ(p.pictures, c.pictures) << c.name;
    EXPECT_TRUE(p.finished) << c.name;
    EXPECT_GE(p.frames, c.pictures) << c.name;
    EXPECT_LE(p.frames, c.pictures + 2) << c.name;
  }
}

// A capture picked up mid-stream: program 2's pictures (blue) come first,
// without tables; then the association table lists program 1 (red, stamped
// 1000 s later) first. Program 2 goes on to its end.
TEST(MpegPlayback, TablesThatComeLateDoNotSwitchThePlayingProgram) {
  Played p = play(read_fixture("clip_ts_late_tables.ts"), "movie/late.ts", 100);
  EXPECT_EQ(p.pictures, 25);
  EXPECT_EQ(p.blue, 25);
  EXPECT_EQ(p.red, 0);
  EXPECT_TRUE(p.finished);
  EXPECT_LE(p.frames, 27);
}

// Clears the transport packets of the given PIDs (a capture cut before its
// tables) or flips a byte of each table they start (a table whose CRC fails).
std::vector<uint8_t> without_tables(std::vector<uint8_t> ts, bool damage) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
    const uint16_t pid = uint16_t(((ts[i + 1] & 0x1F) << 8) | ts[i + 2]);
    const bool table = pid == 0 || pid == 0x1000;
    if (table && damage && (ts[i + 1] & 0x40)) ts[i + 9] ^= 0xFF;
    if (table && !damage) continue;
    out.insert(out.end(), ts.begin() + std::ptrdiff_t(i), ts.begin() + std::ptrdiff_t(i + 188));
  }
  return out;
}

// Video in an MPEG stream that is not MPEG-1/2, where nothing says so before
// it is decoded: the movie ends at once with one warning naming the file and
// why, not in silence or with a warning for each piece of it.
TEST(MpegPlayback, StreamWithoutMpegPicturesEndsWithOneWarning) {
  const auto h264 = read_fixture("clip_h264.ts");  // H.264 and AAC
  ASSERT_GT(h264.size(), 1000u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* path;
  };
  const Case cases[] = {
      {"H.264 whose every table fails its CRC", without_tables(h264, true), "movie/h264.ts"},
      {"H.264 without tables", without_tables(h264, false), "movie/h264_bare.ts"},
      {"HEVC without tables", read_fixture("clip_hevc_no_tables.ts"), "movie/hevc.ts"},
  };
  for (const auto& c : cases) {
    std::mutex mutex;
    std::vector<std::string> warnings;
    {
      logger::ScopedCapture capture([&](logger::Level level, std::string_view target, std::string_view message) {
        const bool warning = level == logger::Level::Warn || level == logger::Level::Error;
        std::lock_guard lock(mutex);
        if (warning && target.find("movie") != std::string_view::npos) warnings.emplace_back(message);
      });
      Played p = play(c.bytes, c.path, 50);
      EXPECT_EQ(p.pictures, 0) << c.name;
      EXPECT_TRUE(p.finished) << c.name;
      EXPECT_LE(p.frames, 2) << c.name;
    }
    EXPECT_EQ(warnings, std::vector<std::string>{std::string("MPEG decode: ") + c.path +
                                                 ": no MPEG-1/2 picture found (its video has no MPEG-1/2 "
                                                 "sequence header)"})
        << c.name;
  }
}

}  // namespace
}  // namespace zantho
