// Headless games that play an MPEG-1 movie with MP2 sound, ASF movies with
// WMA sound and MP4 movies with H.264 (4:2:0, 4:2:2, 4:4:4, 10-bit) and AAC,
// loose and from a pack: the pictures on screen match ffmpeg's decode (in the
// matrix the stream states, BT.601 or BT.709), the recorded mix carries the
// soundtrack from the first picture on (and to its end when it outlasts the
// pictures; an MP4 cut inside a group of pictures starts at its edit), and
// MovieState and MovieStop answer as scripts expect. Damaged and refused movies end cleanly; transport streams
// whose sound is AAC play silent and those whose video is H.264 are refused,
// each with one warning that names the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "pack_writer.hpp"
#include "platform/host.hpp"
#include "support/engine_fixture.hpp"
#include "support/h264_sps.hpp"
#include "support/mp4_boxes.hpp"
#include "support/render_game.hpp"

#ifndef ZANTHO_MOVIE_FIXTURES
#error "ZANTHO_MOVIE_FIXTURES must name tests/movie/fixtures"
#endif

namespace zantho::test {
namespace {

const std::filesystem::path kFixtures = ZANTHO_MOVIE_FIXTURES;
constexpr uint32_t kFrameMs = 40;  // one movie picture per host frame at 25 fps
constexpr uint32_t kRate = 48000;
constexpr size_t kPerFrame = kRate * kFrameMs / 1000;

constexpr std::string_view kCalls =
    ".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall Movie 2\n.syscall MoviePlay 2\n"
    ".syscall MovieState 1\n.syscall MovieStop 0\n";

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string wait_frames(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "  syscall ThreadNext\n";
  return out;
}

// Logs "<label>: <MovieState(kind)>" through Debmess.
std::string log_state(const std::string& label, int kind) {
  return "  push_string \"" + label + "\"\n  push_i8 " + std::to_string(kind) +
         "\n  syscall MovieState\n  push_return_value\n  syscall Debmess\n";
}

std::string play(const std::string& path, bool with_sound, const std::string& label) {
  return "  push_string \"" + label + "\"\n  push_string \"" + path + "\"\n" +
         (with_sound ? "  push_i8 1\n" : "  push_nil\n") + "  syscall Movie\n  push_return_value\n  syscall Debmess\n";
}

constexpr std::string_view kIdle = "loop:\n  syscall ThreadNext\n  jmp loop\n";

class Engine {
 public:
  Engine(const TempGame& game, std::string audio_out) {
    surface_.audio = HostSurface::Audio::Frames;
    surface_.audio_out = std::move(audio_out);
    handle_ = zantho_ios_create(&surface_, 640, 480, game.dir().c_str(), "utf8", 1.0);
  }
  ~Engine() { zantho_ios_destroy(handle_); }
  bool ok() const { return handle_ != nullptr; }
  void steps(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(zantho_ios_step(handle_, kFrameMs), 0u);
  }

 private:
  HostSurface surface_ = platform::headless_host();
  void* handle_ = nullptr;
};

// PSNR over RGB of a dumped screen against a reference picture scaled to the
// screen by nearest neighbour (the movie fills the 640 x 480 screen). The
// reference may be a crop of the movie picture: `full_w` x `full_h` is then the
// picture's size and (`at_x`, `at_y`) the crop's place in it; only the screen
// pixels that come from the crop count.
double psnr_against(const Picture& screen, const Picture& ref, uint32_t full_w = 0, uint32_t full_h = 0,
                    uint32_t at_x = 0, uint32_t at_y = 0) {
  if (full_w == 0) full_w = ref.width;
  if (full_h == 0) full_h = ref.height;
  double sum = 0;
  size_t count = 0;
  for (uint32_t y = 0; y < screen.height; ++y) {
    uint32_t sy = y * full_h / screen.height;
    if (sy < at_y || sy - at_y >= ref.height) continue;
    for (uint32_t x = 0; x < screen.width; ++x) {
      uint32_t sx = x * full_w / screen.width;
      if (sx < at_x || sx - at_x >= ref.width) continue;
      for (int c = 0; c < 3; ++c) {
        double d = double(screen.rgba[(size_t(y) * screen.width + x) * 4 + c]) -
                   double(ref.rgba[(size_t(sy - at_y) * ref.width + sx - at_x) * 4 + c]);
        sum += d * d;
        ++count;
      }
    }
  }
  if (count == 0) return 0.0;
  double mse = sum / double(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<float> read_mix(const std::filesystem::path& path) {
  auto b = read_bytes(path);
  std::vector<float> out;
  if (b.size() < 44) return out;
  for (size_t i = 44; i + 1 < b.size(); i += 2) out.push_back(float(int16_t(uint16_t(b[i] | b[i + 1] << 8))) / 32767.0f);
  return out;
}

// The loudest left sample of the host frame's slice of the recording (frame 1 first).
float peak_in_frame(const std::vector<float>& mix, int frame) {
  float peak = 0;
  for (size_t f = size_t(frame - 1) * kPerFrame; f < size_t(frame) * kPerFrame && 2 * f < mix.size(); ++f)
    peak = std::max(peak, std::fabs(mix[2 * f]));
  return peak;
}

struct Placement {
  const char* name;
  bool packed;
};

class MovieGame : public ::testing::TestWithParam<Placement> {};

TEST_P(MovieGame, PicturesAndSoundFollowFfmpegsDecode) {
  TempGame game;
  const auto clip = read_bytes(kFixtures / "clip_mpeg1.mpg");
  ASSERT_GT(clip.size(), 1000u);
  std::string path = "movie/clip.mpg";
  if (GetParam().packed) {
    auto pack = pack::build_pack({{"clip.mpg", clip}});
    ASSERT_TRUE(pack.ok()) << pack.error().to_string();
    game.write("movie.bin", *pack);
  } else {
    // Differently cased on disk: found as every game file is.
    game.write("Movie/CLIP.mpg", clip);
  }
  // Frames 1-4 idle; frame 5 starts the movie with sound; the movie's 50
  // pictures last until frame 54; frame 70 starts it again and frame 73 stops it.
  std::string body = wait_frames(4) + play(path, true, "started") + wait_frames(3) + log_state("playing", 0) +
                     log_state("unset", 1) + wait_frames(58) + log_state("ended", 0) + log_state("cleared", 1) +
                     wait_frames(4) + play("./movie\\\\clip.mpg", false, "again") + wait_frames(3) +
                     "  syscall MovieStop\n" + log_state("stopped", 0) + log_state("released", 1) +
                     std::string(kIdle);
  game.write_script(script(kCalls, body));

  auto dumps = game.dir() / "dumps";
  std::filesystem::create_directories(dumps);
  ScopedEnv dump_dir("ZANTHO_DUMP_DIR", dumps.string());
  ScopedEnv dump_frames("ZANTHO_DUMP_FRAMES", "5,6,15,30,54,58");
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(80);
  }
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  EXPECT_EQ(logs.messages("DEBUG => playing"), std::vector<std::string>{"DEBUG => playing: True"});
  EXPECT_EQ(logs.messages("DEBUG => unset"), std::vector<std::string>{"DEBUG => unset: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => ended"), std::vector<std::string>{"DEBUG => ended: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => cleared"), std::vector<std::string>{"DEBUG => cleared: True"});
  EXPECT_EQ(logs.messages("DEBUG => again"), std::vector<std::string>{"DEBUG => again: True"});
  EXPECT_EQ(logs.messages("DEBUG => stopped"), std::vector<std::string>{"DEBUG => stopped: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => released"), std::vector<std::string>{"DEBUG => released: True"});

  // Host frame 5 shows the first picture; each later frame the next one.
  for (auto [frame, picture] : {std::pair{5, 0}, {6, 1}, {15, 10}, {30, 25}, {54, 49}}) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    auto screen = read_png(dumps / name);
    ASSERT_TRUE(screen) << name;
    std::snprintf(name, sizeof name, "ref_mpeg1_%02d.png", picture);
    auto ref = read_png(kFixtures / name);
    ASSERT_TRUE(ref) << name;
    ASSERT_EQ(screen->width, 640u);
    ASSERT_EQ(screen->height, 480u);
    EXPECT_GE(psnr_against(*screen, *ref), 40.0) << "host frame " << frame << " against picture " << picture;
  }
  // After the end the movie sprite is gone: the screen is the empty scene.
  auto after = read_png(dumps / "frame_00058.png");
  ASSERT_TRUE(after);
  auto first = read_png(kFixtures / "ref_mpeg1_00.png");
  EXPECT_LT(psnr_against(*after, *first), 20.0);

  // The soundtrack: silence before the movie, the tone from its first picture
  // (within one frame) to its end, silence after it ended.
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * 70);
  for (int f = 1; f <= 3; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
  EXPECT_GT(peak_in_frame(mix, 6), 0.05f);
  for (int f = 7; f <= 50; f += 7) EXPECT_GT(peak_in_frame(mix, f), 0.05f) << "frame " << f;
  for (int f = 58; f <= 68; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
  // The restarted movie was a layer effect (no flag): silent.
  for (int f = 70; f <= 73; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Placements, MovieGame,
                         ::testing::Values(Placement{"loose", false}, Placement{"packed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MovieClip {
  const char* name;
  std::filesystem::path file;
  const char* ref_prefix;  // ref_<prefix>_NN.png
  // The movie picture's size and the place of the reference crop in it.
  uint32_t width, height, crop_x, crop_y;
  float loudness;  // the least peak of a frame's slice of the soundtrack; 0: a clip without sound
  bool packed;
  std::function<void(std::vector<uint8_t>&)> patch = {};  // changes the file before the game gets it
  std::vector<int> pictures = {0, 1, 10, 25, 49};         // those compared with ref_<prefix>_NN.png
};

// Frames 1-4 idle; frame 5 starts the movie (with its sound, if it has any),
// and host frame 5 + n shows picture n. The pictures follow ffmpeg's decode
// and the recorded mix carries the soundtrack from the first picture on.
void play_clip(const MovieClip& c) {
  TempGame game;
  auto clip = read_bytes(c.file);
  ASSERT_GT(clip.size(), 1000u);
  if (c.patch) c.patch(clip);
  const std::string ext = c.file.extension().string();
  if (c.packed) {
    auto pack = pack::build_pack({{"clip" + ext, clip}});
    ASSERT_TRUE(pack.ok()) << pack.error().to_string();
    game.write("movie.bin", *pack);
  } else {
    std::string upper = ext;
    for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    game.write("Movie/Clip" + upper, clip);
  }
  const bool sound = c.loudness > 0;
  game.write_script(script(kCalls, wait_frames(4) + play("movie/clip" + ext, sound, "started") +
                                       wait_frames(std::min(20, c.pictures.back())) + log_state("playing", 0) +
                                       std::string(kIdle)));
  auto dumps = game.dir() / "dumps";
  std::filesystem::create_directories(dumps);
  ScopedEnv dump_dir("ZANTHO_DUMP_DIR", dumps.string());
  std::string frames;
  for (int picture : c.pictures) frames += (frames.empty() ? "" : ",") + std::to_string(5 + picture);
  ScopedEnv dump_frames("ZANTHO_DUMP_FRAMES", frames);
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(56);
  }
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  EXPECT_EQ(logs.messages("DEBUG => playing"), std::vector<std::string>{"DEBUG => playing: True"});
  for (const char* trouble : {"WMV movie audio", "WMV decode", "Movie audio", "MP4 decode", "MPEG movie audio", "MPEG decode"})
    EXPECT_TRUE(logs.messages(trouble).empty()) << logs.messages(trouble)[0];
  for (int picture : c.pictures) {
    const int frame = 5 + picture;
    char name[40];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    auto screen = read_png(dumps / name);
    ASSERT_TRUE(screen) << name;
    std::snprintf(name, sizeof name, "ref_%s_%02d.png", c.ref_prefix, picture);
    auto ref = read_png(kFixtures / name);
    ASSERT_TRUE(ref) << name;
    EXPECT_GE(psnr_against(*screen, *ref, c.width, c.height, c.crop_x, c.crop_y), 40.0)
        << "host frame " << frame << " against picture " << picture;
  }
  if (!sound) return;
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * 54);
  for (int f = 1; f <= 3; ++f) EXPECT_LT(peak_in_frame(mix, f), c.loudness / 4) << "frame " << f;
  for (int f = 6; f <= 48; f += 6) EXPECT_GT(peak_in_frame(mix, f), c.loudness) << "frame " << f;
}

// ASF with WMV2 and WMA v2 (176 x 144, a chroma width that is not a multiple
// of 16), loose under another case and from a pack.
class AsfGame : public ::testing::TestWithParam<Placement> {};

TEST_P(AsfGame, Wmv2PicturesAndWmaSoundFollowFfmpegsDecode) {
  play_clip({"wmv2", kFixtures / "clip_wmv2.wmv", "wmv2", 176, 144, 0, 0, 0.05f, GetParam().packed});
}

INSTANTIATE_TEST_SUITE_P(Placements, AsfGame, ::testing::Values(Placement{"loose", false}, Placement{"packed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// MP4 with H.264 (B pictures) and AAC, 176 x 100: the coded 176 x 112
// pictures are cropped; loose and from a pack.
class Mp4Game : public ::testing::TestWithParam<Placement> {};

TEST_P(Mp4Game, H264PicturesAndAacSoundFollowFfmpegsDecode) {
  play_clip({"h264", kFixtures / "clip_h264.mp4", "h264", 176, 100, 0, 0, 0.05f, GetParam().packed});
}

INSTANTIATE_TEST_SUITE_P(Placements, Mp4Game, ::testing::Values(Placement{"loose", false}, Placement{"packed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// H.264 profiles whose pictures libavcodec gives in other formats than
// limited-range 8-bit 4:2:0 (High 4:2:2, High 4:4:4, High 10, and monochrome,
// which comes as full-range 4:2:0): the same pictures as ffmpeg's own RGB
// decode, not a black screen.
struct H264ProfileCase {
  const char* name;  // clip_h264_<name>.mp4, ref_h264_<name>_NN.png
};

class Mp4ProfileGame : public ::testing::TestWithParam<H264ProfileCase> {};

TEST_P(Mp4ProfileGame, PicturesFollowFfmpegsDecode) {
  const std::string name = GetParam().name;
  const std::string prefix = "h264_" + name;
  play_clip({prefix.c_str(), kFixtures / ("clip_h264_" + name + ".mp4"), prefix.c_str(), 176, 100, 0, 0, 0.05f, false});
}

INSTANTIATE_TEST_SUITE_P(Profiles, Mp4ProfileGame,
                         ::testing::Values(H264ProfileCase{"422"}, H264ProfileCase{"444"}, H264ProfileCase{"10bit"},
                                           H264ProfileCase{"gray"}),
                         [](const auto& info) { return std::string("h264_") + info.param.name; });

// Colour bars whose stream says their matrix is BT.709 (H.264 in the SPS's VUI,
// MPEG-2 in the sequence display extension), in each format that takes its own
// conversion path: the colours of ffmpeg's BT.709 conversion, not BT.601's
// (some 30 levels apart on the bars).
struct Bt709Case {
  const char* name;  // ref_<name>_NN.png
  const char* file;
};

class Bt709Game : public ::testing::TestWithParam<Bt709Case> {};

TEST_P(Bt709Game, PicturesFollowFfmpegsBt709Conversion) {
  const Bt709Case c = GetParam();
  play_clip({c.name, kFixtures / c.file, c.name, 176, 96, 0, 0, 0.0f, false, {}, {0, 5}});
}

INSTANTIATE_TEST_SUITE_P(Formats, Bt709Game,
                         ::testing::Values(Bt709Case{"h264_bt709_420", "clip_h264_bt709_420.mp4"},
                                           Bt709Case{"h264_bt709_444", "clip_h264_bt709_444.mp4"},
                                           Bt709Case{"mpeg2_bt709_420", "clip_mpeg2_bt709_420.mpg"},
                                           Bt709Case{"mpeg2_bt709_422", "clip_mpeg2_bt709_422.mpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// H.264 whose parameter sets or picture size only the stream gives: an avc3
// track whose avcC holds no SPS or PPS (each key sample carries them), and a
// sample entry that says 0 x 0 (its numbers are a hint). Each plays the
// pictures of clip_h264.mp4, which it is made from.
struct H264LayoutCase {
  const char* name;
  const char* file;
  bool zero_size_entry;
};

class Mp4LayoutGame : public ::testing::TestWithParam<H264LayoutCase> {};

TEST_P(Mp4LayoutGame, PicturesFollowFfmpegsDecode) {
  const H264LayoutCase c = GetParam();
  const auto patch = [zero = c.zero_size_entry](std::vector<uint8_t>& b) {
    if (!zero) return;
    const auto entry = mp4::first_sample_entry(b);
    ASSERT_TRUE(entry);
    mp4::put32(b, entry->payload + 24, 0);  // width and height, 16 bits each
  };
  play_clip({c.name, kFixtures / c.file, "h264", 176, 100, 0, 0, 0.05f, false, patch});
}

INSTANTIATE_TEST_SUITE_P(Layouts, Mp4LayoutGame,
                         ::testing::Values(H264LayoutCase{"avc3_without_parameter_sets", "clip_h264_avc3.mp4", false},
                                           H264LayoutCase{"avc1_entry_says_0x0", "clip_h264.mp4", true},
                                           H264LayoutCase{"avc3_entry_says_0x0", "clip_h264_avc3.mp4", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A movie whose SPS gives a picture past 8192 on a side is refused when it
// opens, whatever its sample entry says, with a warning naming it.
TEST(Mp4Game, PicturesTooLargeAreRefusedByName) {
  struct Case {
    const char* file;
    h264::SpsFields sps;
    const char* why;
  };
  h264::SpsFields wide;
  wide.width_mbs = 513;
  h264::SpsFields tall;  // field pictures: each unit is two macroblock rows
  tall.frames_only = false;
  tall.height_units = 257;
  const Case cases[] = {
      {"wide.mp4", wide, "H.264 picture size 8208x112 is out of range"},
      {"tall.mp4", tall, "H.264 picture size 176x8224 is out of range"},
  };
  TempGame game;
  const auto avc3 = read_bytes(kFixtures / "clip_h264_avc3.mp4");
  std::string body;
  for (const Case& c : cases) {
    // The entry still says 176 x 100; the avcC's own SPS and a PPS.
    auto file = avc3;
    const auto sps = h264::sps(c.sps);
    mp4::Bytes record = {1, 66, 0, 30, 0xFF, 0xE1, 0, uint8_t(sps.size())};
    record.insert(record.end(), sps.begin(), sps.end());
    for (uint8_t b : {1, 0, 6, 0x68, 0xEB, 0xE1, 0xB2, 0xC8, 0xB0}) record.push_back(b);
    mp4::set_avc_config(file, record);
    game.write(c.file, file);
    body += play(c.file, true, c.file) + wait_frames(2);
  }
  game.write_script(script(kCalls, body + std::string(kIdle)));
  LogCapture logs;
  {
    Engine engine(game, "");
    ASSERT_TRUE(engine.ok());
    engine.steps(10);
  }
  for (const Case& c : cases) {
    const std::string debug = std::string("DEBUG => ") + c.file;
    EXPECT_EQ(logs.messages(debug), std::vector<std::string>{debug + ": Nil"});
    const auto warned = logs.messages(std::string("Movie ") + c.file + " not played: ");
    ASSERT_EQ(warned.size(), 1u) << c.file;
    EXPECT_NE(warned[0].find(c.why), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find(std::string("open mp4 source: ") + c.file), std::string::npos) << warned[0];
  }
}

// MPEG-2 video with MP2 sound as a program stream and as a transport stream,
// loose and from a pack.
struct MpegTwoCase {
  const char* name;
  const char* file;
  bool packed;
};

class Mpeg2Game : public ::testing::TestWithParam<MpegTwoCase> {};

TEST_P(Mpeg2Game, PicturesAndSoundFollowFfmpegsDecode) {
  play_clip({"mpeg2", kFixtures / GetParam().file, "mpeg2", 176, 120, 0, 0, 0.05f, GetParam().packed});
}

INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2Game,
                         ::testing::Values(MpegTwoCase{"program_loose", "clip_mpeg2.mpg", false},
                                           MpegTwoCase{"program_packed", "clip_mpeg2.mpg", true},
                                           MpegTwoCase{"transport_loose", "clip_mpeg2.ts", false},
                                           MpegTwoCase{"transport_packed", "clip_mpeg2.ts", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams whose time stamps break: two program streams joined end to end
// (each 3 s from near 0) and a transport stream that leaps 10,000 s ahead
// after 2 s. Each plays its whole length, the pictures one a frame and the
// sound with them, and then ends.
struct BrokenTimesCase {
  const char* name;
  const char* path;
  std::vector<uint8_t> (*bytes)();
  int pictures;
};

class BrokenTimesGame : public ::testing::TestWithParam<BrokenTimesCase> {};

TEST_P(BrokenTimesGame, PlaysItsWholeLengthWithItsSoundAndEnds) {
  const BrokenTimesCase c = GetParam();
  TempGame game;
  game.write(c.path, c.bytes());
  // The movie starts at host frame 5, whose picture is its first.
  const int last = 4 + c.pictures;
  game.write_script(script(kCalls, wait_frames(4) + play(c.path, true, "started") + wait_frames(c.pictures - 8) +
                                       log_state("near the end", 0) + wait_frames(30) + log_state("after", 0) +
                                       std::string(kIdle)));
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(uint32_t(last + 30));
  }
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  EXPECT_EQ(logs.messages("DEBUG => near the end"), std::vector<std::string>{"DEBUG => near the end: True"});
  EXPECT_EQ(logs.messages("DEBUG => after"), std::vector<std::string>{"DEBUG => after: Nil"});
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * size_t(last));
  for (int f = 6; f <= last - 2; f += 4) EXPECT_GT(peak_in_frame(mix, f), 0.05f) << "frame " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenTimesGame,
    ::testing::Values(BrokenTimesCase{"program_streams_joined", "movie/joined.mpg",
                                      [] {
                                        auto half = read_bytes(kFixtures / "clip_mpeg1_3s.mpg");
                                        auto both = half;
                                        both.insert(both.end(), half.begin(), half.end());
                                        return both;
                                      },
                                      150},
                      BrokenTimesCase{"transport_stream_leaping_ahead", "movie/jump.ts",
                                      [] { return read_bytes(kFixtures / "clip_ts_jump.ts"); }, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Sound that outlasts the pictures: the movie plays on under its last picture
// until the sound has played out, and MovieState says it plays until then;
// MovieStop still cuts pictures and sound at once.
struct LongSoundCase {
  const char* name;
  const char* file;
  int last_picture_frame;  // the host frame that shows the last picture
  int sound_end_frame;     // the host frame in which the sound ends
};

class LongSoundGame : public ::testing::TestWithParam<LongSoundCase> {};

TEST_P(LongSoundGame, MovieEndsWhenItsSoundHasPlayedOut) {
  const LongSoundCase c = GetParam();
  TempGame game;
  const std::string ext = std::filesystem::path(c.file).extension().string();
  game.write("clip" + ext, read_bytes(kFixtures / c.file));
  // Frame 5 starts the movie; frame 55 asks whether it plays, frame 120 again;
  // frame 125 starts it once more and frame 164 stops it, its sound still on.
  const std::string path = "clip" + ext;
  game.write_script(script(kCalls, wait_frames(4) + play(path, true, "started") + wait_frames(50) +
                                       log_state("sounding", 0) + wait_frames(65) + log_state("ended", 0) +
                                       wait_frames(5) + play(path, true, "again") + wait_frames(39) +
                                       "  syscall MovieStop\n" + log_state("stopped", 0) + std::string(kIdle)));
  auto dumps = game.dir() / "dumps";
  std::filesystem::create_directories(dumps);
  ScopedEnv dump_dir("ZANTHO_DUMP_DIR", dumps.string());
  ScopedEnv dump_frames("ZANTHO_DUMP_FRAMES", "3," + std::to_string(c.last_picture_frame) + ",55");
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(180);
  }
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  EXPECT_EQ(logs.messages("DEBUG => sounding"), std::vector<std::string>{"DEBUG => sounding: True"});
  EXPECT_EQ(logs.messages("DEBUG => ended"), std::vector<std::string>{"DEBUG => ended: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => again"), std::vector<std::string>{"DEBUG => again: True"});
  EXPECT_EQ(logs.messages("DEBUG => stopped"), std::vector<std::string>{"DEBUG => stopped: Nil"});

  // The last picture stays on screen while the sound plays out.
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05d.png", c.last_picture_frame);
  auto last = read_png(dumps / name);
  auto later = read_png(dumps / "frame_00055.png");
  auto empty = read_png(dumps / "frame_00003.png");
  ASSERT_TRUE(last && later && empty);
  EXPECT_GE(psnr_against(*later, *last), 60.0);
  EXPECT_LT(psnr_against(*later, *empty), 20.0);

  // The whole sound, then silence; the second start is cut by MovieStop.
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * 176);
  for (int f = 7; f <= c.sound_end_frame - 2; ++f) EXPECT_GT(peak_in_frame(mix, f), 0.05f) << "frame " << f;
  for (int f = c.sound_end_frame + 2; f <= 124; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
  for (int f = 150; f <= 163; ++f) EXPECT_GT(peak_in_frame(mix, f), 0.05f) << "frame " << f;
  for (int f = 166; f <= 176; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
}

// 1 s of pictures and 3 s of sound; one picture and 3.97 s of sound.
INSTANTIATE_TEST_SUITE_P(Clips, LongSoundGame,
                         ::testing::Values(LongSoundCase{"mp4", "clip_h264_long_sound.mp4", 29, 80},
                                           LongSoundCase{"mpeg1", "clip_mpeg1_long_sound.mpg", 29, 81},
                                           LongSoundCase{"wmv2", "clip_wmv2_long_sound.wmv", 29, 80},
                                           LongSoundCase{"mp4_one_picture", "clip_h264_one_picture.mp4", 5, 104}),
                         [](const auto& info) { return std::string(info.param.name); });

// An MP4 cut with -ss 1.4 -c copy inside a group of pictures: the pictures
// before its edit are decoded but not shown, so the movie starts with the
// edit's picture, as ffmpeg's decode does, and on the sound's time: the tone
// that starts 0.6 s after the edit comes with picture 15.
TEST(Mp4Game, ACutIntoAGroupOfPicturesStartsAtItsEdit) {
  TempGame game;
  game.write("cut.mp4", read_bytes(kFixtures / "clip_h264_cut.mp4"));
  game.write_script(script(kCalls, wait_frames(4) + play("cut.mp4", true, "started") + std::string(kIdle)));
  auto dumps = game.dir() / "dumps";
  std::filesystem::create_directories(dumps);
  ScopedEnv dump_dir("ZANTHO_DUMP_DIR", dumps.string());
  ScopedEnv dump_frames("ZANTHO_DUMP_FRAMES", "5,20");
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(45);
  }
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  for (auto [frame, picture] : {std::pair{5, 0}, {20, 15}}) {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    auto screen = read_png(dumps / name);
    ASSERT_TRUE(screen) << name;
    std::snprintf(name, sizeof name, "ref_h264_cut_%02d.png", picture);
    auto ref = read_png(kFixtures / name);
    ASSERT_TRUE(ref) << name;
    EXPECT_GE(psnr_against(*screen, *ref), 40.0) << "host frame " << frame << " against picture " << picture;
  }
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * 40);
  for (int f = 6; f <= 18; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.01f) << "frame " << f;
  for (int f = 22; f <= 40; ++f) EXPECT_GT(peak_in_frame(mix, f), 0.05f) << "frame " << f;
}

// The warnings (WARN and ERROR records) of the movie code and the movie syscalls.
std::vector<std::string> movie_warnings(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& l : logs.lines())
    if ((l.level == logger::Level::Warn || l.level == logger::Level::Error) &&
        l.target.find("::movie") != std::string::npos)
      out.push_back(l.message);
  return out;
}

// A transport stream whose sound is AAC under the MPEG audio stream id 0xC0
// (as ffmpeg writes it): the pictures play, the sound is skipped with one
// warning naming the file and what the sound is, and nothing of the AAC is
// played as MPEG audio (it was: a burst of noise, and libav's own lines on
// standard error).
TEST(TransportStreamGame, AacSoundIsSkippedAndThePicturesPlay) {
  TempGame game;
  game.write("Movie/Clip.ts", read_bytes(kFixtures / "clip_mpeg2_aac.ts"));
  // The movie's 25 pictures: host frames 5 to 29.
  game.write_script(script(kCalls, wait_frames(4) + play("movie/clip.ts", true, "started") + wait_frames(10) +
                                       log_state("playing", 0) + wait_frames(30) + log_state("ended", 0) +
                                       std::string(kIdle)));
  auto dumps = game.dir() / "dumps";
  std::filesystem::create_directories(dumps);
  ScopedEnv dump_dir("ZANTHO_DUMP_DIR", dumps.string());
  ScopedEnv dump_frames("ZANTHO_DUMP_FRAMES", "5,6,15");
  LogCapture logs;
  auto mix_path = game.dir() / "mix.wav";
  ::testing::internal::CaptureStderr();
  {
    Engine engine(game, mix_path.string());
    ASSERT_TRUE(engine.ok());
    engine.steps(50);
  }
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: True"});
  EXPECT_EQ(logs.messages("DEBUG => playing"), std::vector<std::string>{"DEBUG => playing: True"});
  EXPECT_EQ(logs.messages("DEBUG => ended"), std::vector<std::string>{"DEBUG => ended: Nil"});
  EXPECT_EQ(movie_warnings(logs), std::vector<std::string>{"MPEG movie audio: no decodable audio track: movie/clip.ts "
                                                     "(its sound is AAC, not MPEG audio)"});
  EXPECT_EQ(stderr_text.find("MPEG audio frame"), std::string::npos) << stderr_text;
  for (auto [frame, picture] : {std::pair{5, 0}, {6, 1}, {15, 10}}) {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    auto screen = read_png(dumps / name);
    ASSERT_TRUE(screen) << name;
    std::snprintf(name, sizeof name, "ref_mpeg2_%02d.png", picture);
    auto ref = read_png(kFixtures / name);
    ASSERT_TRUE(ref) << name;
    EXPECT_GE(psnr_against(*screen, *ref), 40.0) << "host frame " << frame << " against picture " << picture;
  }
  // Not a sound from start to end.
  auto mix = read_mix(mix_path);
  ASSERT_GE(mix.size(), 2 * kPerFrame * 40);
  for (int f = 1; f <= 40; ++f) EXPECT_LT(peak_in_frame(mix, f), 0.001f) << "frame " << f;
}

// A transport stream whose video is H.264 (an HLS segment): refused when it
// opens, with one warning naming the file and saying its video is not
// MPEG-1/2; nothing of it is decoded.
TEST(TransportStreamGame, H264VideoIsRefusedByName) {
  TempGame game;
  game.write("Movie/Clip.ts", read_bytes(kFixtures / "clip_h264.ts"));
  game.write_script(script(kCalls, wait_frames(4) + play("movie/clip.ts", true, "started") + wait_frames(2) +
                                       log_state("playing", 0) + std::string(kIdle)));
  LogCapture logs;
  ::testing::internal::CaptureStderr();
  {
    Engine engine(game, "");
    ASSERT_TRUE(engine.ok());
    engine.steps(12);
  }
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logs.messages("DEBUG => started"), std::vector<std::string>{"DEBUG => started: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => playing"), std::vector<std::string>{"DEBUG => playing: Nil"});
  EXPECT_EQ(movie_warnings(logs),
            std::vector<std::string>{"Movie movie/clip.ts not played: its video is H.264, not MPEG-1/2 video"});
  EXPECT_EQ(stderr_text.find(" @ 0x"), std::string::npos) << stderr_text;
}

// A real encoder's VC-1 Advanced movie with B pictures and WMA Pro sound: the
// pictures in display order. The references are crops of ffmpeg's decode; the
// sound is quiet (peaks near -27 dB).
TEST(AsfGame, Vc1PicturesInDisplayOrderAndWmaProSound) {
  const auto file = std::filesystem::path(ZANTHO_SHARED_DIR) / "testvectors/wvc1-advanced/ladybug.wmv";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no shared test vector " << file;
  play_clip({"vc1", file, "vc1", 512, 288, 176, 84, 0.004f, true});
}

// Movies that cannot play give Nil or end early; the game goes on.
TEST(MovieGame, RefusedAndDamagedMoviesEndCleanly) {
  TempGame game;
  const auto clip = read_bytes(kFixtures / "clip_mpeg1.mpg");
  game.write("empty.mpg", {});
  game.write("cut.mpg", std::vector<uint8_t>(clip.begin(), clip.begin() + std::ptrdiff_t(clip.size() / 3) + 777));
  std::vector<uint8_t> noise(40000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
  game.write("noise.mpg", noise);
  game.write("refused.wmv", noise);
  game.write("../outside.mpg", clip);
  // An ASF movie cut mid-packet, and one whose packets turn to noise after a
  // third: each ends after the pictures it had.
  const auto wmv = read_bytes(kFixtures / "clip_wmv2.wmv");
  game.write("cut.wmv", std::vector<uint8_t>(wmv.begin(), wmv.begin() + std::ptrdiff_t(wmv.size() / 2) + 333));
  auto garbled = wmv;
  for (size_t i = garbled.size() / 3; i < garbled.size(); ++i) garbled[i] = uint8_t(i * 2654435761u >> 11);
  game.write("garbled.wmv", garbled);
  const auto mp4 = read_bytes(kFixtures / "clip_h264.mp4");
  game.write("cut.mp4", std::vector<uint8_t>(mp4.begin(), mp4.begin() + std::ptrdiff_t(mp4.size() / 2) + 55));
  auto noisy = mp4;
  for (size_t i = noisy.size() / 4; i < noisy.size(); ++i) noisy[i] = uint8_t(i * 2654435761u >> 9);
  game.write("noisy.mp4", noisy);
  // A transport stream picked up mid-GOP, on a packet boundary.
  const auto ts = read_bytes(kFixtures / "clip_mpeg2.ts");
  game.write("midgop.ts", std::vector<uint8_t>(ts.begin() + 188 * 300, ts.end()));
  std::string body = play("missing.mpg", true, "missing") + play("../outside.mpg", true, "outside") +
                     play("refused.wmv", true, "refused") +
                     play("empty.mpg", true, "empty") + wait_frames(2) + log_state("empty playing", 0) +
                     play("noise.mpg", true, "noise") + wait_frames(3) + log_state("noise playing", 0) +
                     play("cut.mpg", true, "cut") + wait_frames(40) + log_state("cut playing", 0) +
                     play("cut.wmv", true, "wmv cut") + wait_frames(40) + log_state("cut wmv playing", 0) +
                     play("garbled.wmv", true, "garbled") + wait_frames(40) + log_state("garbled playing", 0) +
                     play("cut.mp4", true, "mp4 cut") + wait_frames(40) + log_state("cut mp4 playing", 0) +
                     play("noisy.mp4", true, "mp4 noisy") + wait_frames(40) + log_state("noisy mp4 playing", 0) +
                     play("midgop.ts", true, "ts mid-GOP") + wait_frames(50) + log_state("mid-GOP playing", 0) +
                     "  push_string \"alive\"\n  push_i8 1\n  syscall Debmess\n" + std::string(kIdle);
  game.write_script(script(kCalls, body));
  LogCapture logs;
  {
    Engine engine(game, "");
    ASSERT_TRUE(engine.ok());
    engine.steps(280);
  }
  EXPECT_EQ(logs.messages("DEBUG => missing"), std::vector<std::string>{"DEBUG => missing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => outside"), std::vector<std::string>{"DEBUG => outside: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => empty playing"), std::vector<std::string>{"DEBUG => empty playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => noise playing"), std::vector<std::string>{"DEBUG => noise playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => cut playing"), std::vector<std::string>{"DEBUG => cut playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => wmv cut"), std::vector<std::string>{"DEBUG => wmv cut: True"});
  EXPECT_EQ(logs.messages("DEBUG => cut wmv playing"), std::vector<std::string>{"DEBUG => cut wmv playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => garbled playing"), std::vector<std::string>{"DEBUG => garbled playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => mp4 cut"), std::vector<std::string>{"DEBUG => mp4 cut: True"});
  EXPECT_EQ(logs.messages("DEBUG => cut mp4 playing"), std::vector<std::string>{"DEBUG => cut mp4 playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => noisy mp4 playing"), std::vector<std::string>{"DEBUG => noisy mp4 playing: Nil"});
  // The damage met while playing is told with the movie's name.
  const auto mp4_trouble = logs.messages("MP4 decode");
  EXPECT_FALSE(mp4_trouble.empty());
  for (const auto& m : mp4_trouble) EXPECT_TRUE(m.starts_with("MP4 decode: noisy.mp4: ")) << m;
  EXPECT_EQ(logs.messages("DEBUG => ts mid-GOP"), std::vector<std::string>{"DEBUG => ts mid-GOP: True"});
  EXPECT_EQ(logs.messages("DEBUG => mid-GOP playing"), std::vector<std::string>{"DEBUG => mid-GOP playing: Nil"});
  EXPECT_EQ(logs.messages("DEBUG => alive").size(), 1u);
  // Each movie that could not start is named once, with why.
  EXPECT_EQ(logs.messages("DEBUG => refused"), std::vector<std::string>{"DEBUG => refused: Nil"});
  for (const char* refused : {"missing.mpg", "../outside.mpg", "refused.wmv"})
    EXPECT_EQ(logs.messages(std::string("Movie ") + refused + " not played: ").size(), 1u) << refused;
}

}  // namespace
}  // namespace zantho::test
