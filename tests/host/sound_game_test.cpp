// A game with its sounds in a pack, run through the C entry points with the mix
// advanced by the frames and written to a WAV file: levels, pans and timing of
// the recording follow the script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "support/audio_test_util.hpp"
#include "support/engine_fixture.hpp"
#include "support/wav_recording.hpp"
#include "platform/host.hpp"
#include "pack_writer.hpp"

namespace zantho::test {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameMs = 10;
constexpr uint32_t kPerFrame = kRate * kFrameMs / 1000;  // sample frames per host frame

constexpr std::string_view kSoundCalls =
    ".syscall Debmess 2\n.syscall ThreadNext 0\n.syscall AudioLoad 2\n.syscall AudioPlay 2\n"
    ".syscall AudioStop 2\n.syscall AudioVol 2\n.syscall AudioState 1\n.syscall SoundLoad 2\n"
    ".syscall SoundPlay 3\n.syscall SoundPan 2\n.syscall SoundVol 3\n";

// n script passes: the calls that follow run in host frame n + 1 of the wait's start.
std::string wait_frames(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "  syscall ThreadNext\n";
  return out;
}

class RecordingEngine {
 public:
  RecordingEngine(const TempGame& game, std::string audio_out, HostSurface::Audio audio = HostSurface::Audio::Frames) {
    surface_.audio = audio;
    surface_.audio_out = std::move(audio_out);
    handle_ = zantho_ios_create(&surface_, 640, 480, game.dir().c_str(), "utf8", 1.0);
  }
  ~RecordingEngine() { close(); }
  void close() {
    zantho_ios_destroy(handle_);
    handle_ = nullptr;
  }
  bool ok() const { return handle_ != nullptr; }
  uint32_t step(uint32_t ms) { return zantho_ios_step(handle_, ms); }

 private:
  HostSurface surface_ = platform::headless_host();
  void* handle_ = nullptr;
};

void write_sound_pack(const TempGame& game) {
  // Music: half-scale on both sides, looped; effect: quarter-scale, one second.
  std::vector<pack::PackInput> entries = {
      {"bgm.wav", audio_test::constant_wav(kRate, kRate / 2, 16384, 16384)},
      {"se.wav", audio_test::constant_wav(kRate, kRate, 8192, 8192)},
      {"bad.wav", std::vector<uint8_t>(200, 'x')},
  };
  auto pack = pack::build_pack(entries);
  ASSERT_TRUE(pack.ok()) << pack.error().to_string();
  game.write("sound.bin", *pack);
}

TEST(SoundGame, RecordedMixFollowsTheScript) {
  TempGame game;
  write_sound_pack(game);
  // Frame 1: music starts looping; frame 11: music at half volume; frame 21: the
  // effect starts, panned left; frame 31: effect at half volume; frame 41: music
  // stops with a 500 ms fade (AudioState answers Nil from the stop on).
  std::string body = R"(
  push_i8 0
  push_string "sound/bgm.wav"
  syscall AudioLoad
  push_i8 0
  push_true
  syscall AudioPlay
  push_i8 2
  push_string "sound/se.wav"
  syscall SoundLoad
  push_i8 9
  push_string "sound/bad.wav"
  syscall SoundLoad
)" + wait_frames(10) + R"(
  push_i8 0
  push_i8 50
  syscall AudioVol
)" + wait_frames(10) + R"(
  push_i8 2
  push_nil
  push_i8 0
  syscall SoundPlay
  push_i8 2
  push_i8 -100
  syscall SoundPan
)" + wait_frames(10) + R"(
  push_i8 2
  push_i8 50
  push_i8 0
  syscall SoundVol
)" + wait_frames(10) + R"(
  push_string "playing"
  push_i8 0
  syscall AudioState
  push_return_value
  syscall Debmess
  push_i8 0
  push_i16 500
  syscall AudioStop
  push_string "stopped"
  push_i8 0
  syscall AudioState
  push_return_value
  syscall Debmess
loop:
  syscall ThreadNext
  jmp loop
)";
  game.write_script(script(kSoundCalls, body));
  auto out = game.dir() / "mix.wav";
  LogCapture logs;
  constexpr uint32_t kFrames = 130;
  {
    RecordingEngine engine(game, out.string());
    ASSERT_TRUE(engine.ok());
    for (uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(engine.step(kFrameMs), 0u);
  }
  EXPECT_EQ(logs.messages("DEBUG => playing"), std::vector<std::string>{"DEBUG => playing: True"});
  EXPECT_EQ(logs.messages("DEBUG => stopped"), std::vector<std::string>{"DEBUG => stopped: Nil"});
  // The damaged file is named and the game goes on.
  auto bad = logs.messages("sound_load: ");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_NE(bad[0].find("sound/bad.wav"), std::string::npos) << bad[0];

  Recording r = read_wav(out);
  ASSERT_EQ(r.rate, kRate);
  ASSERT_EQ(r.channels, 2);
  ASSERT_EQ(r.frames(), size_t(kFrames) * kPerFrame);
  // Calls made in host frame n take effect at sample frame (n - 1) * kPerFrame.
  auto at = [](int frame) { return size_t(frame - 1) * kPerFrame; };
  constexpr size_t m = 4;  // margin around each change
  expect_levels(r, 0, at(11) - m, 0.5f, 0.5f, "music at full volume");
  expect_levels(r, at(11) + m, at(21) - m, 0.25f, 0.25f, "music at half volume");
  expect_levels(r, at(21) + m, at(31) - m, 0.5f, 0.25f, "effect added on the left");
  expect_levels(r, at(31) + m, at(41) - m, 0.375f, 0.25f, "effect at half volume");

  // The fade: the right side is the music alone and falls to silence over 500 ms.
  size_t fade_start = at(41), fade_end = fade_start + kRate / 2;
  EXPECT_NEAR(r.right(fade_start + m), 0.25f, 0.01f);
  for (size_t f = fade_start + 1; f < fade_end; f += 97)
    ASSERT_LE(r.right(f), r.right(f - 1) + 0.0005f) << "the fade never rises, frame " << f;
  EXPECT_LT(r.right(fade_start + kRate / 4), 0.125f) << "halfway through the fade";
  EXPECT_GT(r.right(fade_start + kRate / 10), 0.0f) << "still audible early in the fade";
  for (size_t f = fade_start + m; f < fade_end; f += 101)
    ASSERT_NEAR(r.left(f) - r.right(f), 0.125f, 0.002f) << "the effect is untouched by the music's fade";
  // The effect lasts one second from frame 21, then silence.
  size_t effect_end = at(21) + kRate;
  expect_levels(r, fade_end + m, effect_end - m, 0.125f, 0.0f, "effect alone");
  expect_levels(r, effect_end + m, r.frames(), 0.0f, 0.0f, "silence");
}

// The scene's lip motions see which music channels play, frame by frame: a
// half-second tune on channel 1 plays for 50 frames of 10 ms, then ends.
TEST(SoundGame, MusicPlayingFlagsFollowTheFrames) {
  TempGame game;
  write_sound_pack(game);
  game.write_script(script(kSoundCalls, R"(
  push_i8 1
  push_string "sound/bgm.wav"
  syscall AudioLoad
  push_i8 1
  push_nil
  syscall AudioPlay
loop:
  syscall ThreadNext
  jmp loop
)"));
  HostSurface surface = platform::headless_host();
  surface.audio = HostSurface::Audio::Frames;
  AppCreateParams params;
  params.surface = &surface;
  params.width_px = 640;
  params.height_px = 480;
  params.game_root = game.dir();
  params.nls = Nls::UTF8;
  auto app = App::create(params);
  ASSERT_TRUE(app.ok()) << app.error().to_string();
  auto flags = [&] {
    auto world = (*app)->world();
    auto lock = world->read();
    return world->data->music_playing_slots();
  };
  const std::array<bool, 4> channel1{false, true, false, false}, none{};
  for (int frame = 1; frame <= 60; ++frame) {
    ASSERT_EQ((*app)->host_step(kFrameMs), 0u);
    // Frames 1..50 render the 500 ms; the mixer finds the end when the next frame pulls.
    EXPECT_EQ(flags(), frame <= 50 ? channel1 : none) << "frame " << frame;
  }
}

TEST(SoundGame, RecordingToAnUnwritableFileFailsTheStart) {
  TempGame game;
  game.write_script(script(kSoundCalls, "  ret\n"));
  RecordingEngine engine(game, (game.dir() / "no-such-folder" / "mix.wav").string());
  EXPECT_FALSE(engine.ok());
}

// Without a usable sound device the game runs on a silent output, with one
// warning and no error.
TEST(SoundGame, NoSoundDeviceIsOneWarning) {
  TempGame game;
  write_sound_pack(game);
  game.write_script(script(kSoundCalls, R"(
  push_i8 0
  push_string "sound/bgm.wav"
  syscall AudioLoad
  push_i8 0
  push_nil
  syscall AudioPlay
loop:
  syscall ThreadNext
  jmp loop
)"));
  // No driver can open a device under this name, whatever the machine has.
  const char* old = std::getenv("SDL_AUDIODRIVER");
  std::string saved = old ? old : "";
  setenv("SDL_AUDIODRIVER", "zantho-no-such-driver", 1);
  LogCapture logs;
  {
    RecordingEngine engine(game, "", HostSurface::Audio::Device);
    ASSERT_TRUE(engine.ok());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(engine.step(kFrameMs), 0u);
  }
  if (old)
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_AUDIODRIVER");
  int device_warnings = 0;
  for (const auto& l : logs.lines()) {
    if (l.message.find("no audio device") != std::string::npos) {
      ++device_warnings;
      EXPECT_EQ(l.level, logger::Level::Warn);
    }
    EXPECT_NE(l.level, logger::Level::Error) << l.message;
  }
  EXPECT_EQ(device_warnings, 1);
}

}  // namespace
}  // namespace zantho::test
