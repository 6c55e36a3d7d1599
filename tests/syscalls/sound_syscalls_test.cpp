// The music and sound-effect script functions, over a backend that records what
// it is asked to do.
#include <gtest/gtest.h>

#include <set>

#include "syscalls/syscall_table.hpp"
#include "support/platform_audio.hpp"
#include "support/audio_test_util.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"
#include "audio/mixer_backend.hpp"

namespace zantho {
namespace {

// Argument builders: N is Nil and T is the true value.
Variant I(int32_t v) { return Variant::integer(v); }
Variant S(const char* s) { return Variant::string(s); }
Variant F(float f) { return Variant::real(f); }
const Variant N;
const Variant T = Variant::truth();

// One backend call as recorded; fields an op does not use keep their defaults.
struct BackendCall {
  std::string op;
  uint32_t id = 0;
  float volume = 0;
  float pan = 0;
  bool repeat = false;
  int64_t ms = 0;
  std::string path;
};

// Shared by the test and the backend, which the world owns. playing backs is_playing, and master
// stays empty until set_master_volume is called.
struct CallLog {
  std::vector<BackendCall> calls;
  std::set<uint32_t> playing;
  std::optional<float> master;
};

// Fades and tweens are recorded as whole milliseconds, truncated by duration_cast.
int64_t ms_of(AudioDuration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Loads succeed only for files the world's file system can open.
class RecordingBackend final : public AudioBackend {
 public:
  explicit RecordingBackend(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  Status load(uint32_t id, const SoundSource& source, const AudioVfs& vfs) override {
    // Load entries carry the source's game path, or an empty path when it has none.
    std::string path = source.game_path() ? *source.game_path() : "";
    ZANTHO_CHECK(vfs.open_stream_with_len(path));
    log_->calls.push_back({"load", id, 0, 0, false, 0, path});
    return ok_status();
  }
  void unload(uint32_t id) override {
    // Unloading and stopping both remove the id from playing, so is_playing turns false.
    log_->playing.erase(id);
    log_->calls.push_back({"unload", id, 0, 0, false, 0, ""});
  }
  Status play(uint32_t id, const PlayParams& p, AudioDuration fade, const AudioVfs&) override {
    log_->playing.insert(id);
    log_->calls.push_back({"play", id, p.volume, p.pan, p.repeat, ms_of(fade), ""});
    return ok_status();
  }
  void set_params(uint32_t id, const PlayParams& p, AudioDuration tween) override {
    log_->calls.push_back({"set_params", id, p.volume, p.pan, p.repeat, ms_of(tween), ""});
  }
  void stop(uint32_t id, AudioDuration fade) override {
    log_->playing.erase(id);
    log_->calls.push_back({"stop", id, 0, 0, false, ms_of(fade), ""});
  }
  bool is_playing(uint32_t id) override { return log_->playing.contains(id); }
  void set_master_volume(float v) override { log_->master = v; }
  // The backend reports no PCM stream support, and every PCM load returns an error.
  bool supports_pcm_stream() const override { return false; }
  Status load_pcm_stream(uint32_t, const AudioByteStream&, const AudioVfs&) override {
    return Error("not supported");
  }
  void tick() override {}
  void drain_commands() override {}

 private:
  std::shared_ptr<CallLog> log_;
};

class SoundSyscalls : public ::testing::Test {
 protected:
  // log is declared before world, so it exists when the backend is built, and the backend holds
  // its own shared_ptr to it.
  SoundSyscalls()
      : log(std::make_shared<CallLog>()),
        world(std::make_unique<RecordingBackend>(log)),
        capture_([this](logger::Level level, std::string_view, std::string_view message) {
          // Keeps Warn and every level that compares below it.
          if (level <= logger::Level::Warn) errors.emplace_back(message);
        }) {
    world.syscalls = &SYSCALL_TBL();
    // These two 64-byte files are the only paths that load.
    world.files.add_override("bgm/theme.wav", std::vector<uint8_t>(64, 1));
    world.files.add_override("se/ding.wav", std::vector<uint8_t>(64, 2));
  }

  // Every syscall is expected to succeed, and a failed result is reported and read as Nil.
  // Refusals must therefore show up as logs.
  Variant call(std::string_view name, std::vector<Variant> args = {}) {
    auto r = world.do_syscall(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().to_string());
    return r.ok() ? *r : Variant();
  }
  // The calls of one kind, in order.
  std::vector<BackendCall> calls(const std::string& op) const {
    // Filters the log by op and keeps the original order.
    std::vector<BackendCall> out;
    for (const auto& c : log->calls)
      if (c.op == op) out.push_back(c);
    return out;
  }

  std::shared_ptr<CallLog> log;
  GameData world;
  std::vector<std::string> errors;
  logger::ScopedCapture capture_;
};

// Bad arguments: the first bad one is logged with the worker's message, the
// backend is not called and no channel changes.
TEST_F(SoundSyscalls, BadArgumentsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<Variant> args;
    const char* message;  // nullptr: nothing is logged
  };
  // In the expected messages, integer channels print as plain numbers and other kinds in their
  // debug form, such as String("0") or Nil.
  const Case cases[] = {
      {"AudioLoad", {I(4), S("bgm/theme.wav")}, "audio_load: Invalid channel 4"},
      {"AudioLoad", {I(-1), S("bgm/theme.wav")}, "audio_load: Invalid channel -1"},
      {"AudioLoad2", {S("0"), S("bgm/theme.wav")}, "audio_load: Invalid channel String(\"0\")"},
      {"AudioLoad", {I(0), I(5)}, "audio_load: Invalid path Int(5)"},
      {"AudioPlay", {N, T}, "audio_play: Invalid channel Nil"},
      {"AudioStop", {I(4), I(0)}, "audio_stop: Invalid channel 4"},
      {"AudioType", {I(0), I(10)}, "audio_type: Invalid sound type 10"},
      {"AudioType", {I(9), I(1)}, "audio_type: Invalid channel 9"},
      {"AudioState", {I(4)}, "audio_state: Invalid channel 4"},
      {"AudioSilentOn", {I(4)}, "audio_silent_on: Invalid channel 4"},
      {"AudioVol", {I(4), I(50)}, nullptr},
      {"AudioVol", {I(0), I(101), I(0)}, nullptr},
      {"AudioVol", {I(0), F(50.0f)}, nullptr},
      {"SoundLoad", {I(256), S("se/ding.wav")}, "sound_load: Invalid channel 256"},
      {"SoundLoad", {I(0), F(1.0f)}, "sound_load: Invalid path Float(1.0)"},
      {"SoundPlay", {I(-1)}, "sound_play: Invalid channel -1"},
      {"SoundStop", {I(300), I(0)}, "sound_stop: Invalid channel 300"},
      {"SoundVol", {I(40), I(50)}, nullptr},  // the two-argument form reaches effects 0..31 only
      {"SoundVol", {I(3), I(-1)}, nullptr},
      {"SoundVol", {I(256), I(50), I(0)}, "sound_volume: Invalid channel 256"},
      {"SoundVol", {I(3), I(101), I(0)}, "sound_volume: Invalid volume 101"},
      {"SoundType", {I(3), I(-1)}, "sound_type: Invalid sound type -1"},
      {"SoundTypeVol", {I(10), I(50)}, "sound_type_volume: Invalid sound type 10"},
      {"SoundTypeVol", {I(2), I(200)}, "sound_type_volume: Invalid volume 200"},
      {"SoundMasterVol", {I(101)}, "sound_master_vol: Invalid volume 101"},
      {"SoundMasterVol", {N}, "sound_master_vol: Invalid volume Nil"},
      {"SoundSilentOn", {I(256)}, "sound_silent_on: Invalid channel 256"},
      {"SoundPan", {I(32), I(0)}, nullptr},
      {"SoundPan", {I(3), I(101)}, nullptr},
  };
  // Each case starts with empty errors and calls, so it is judged on its own.
  for (const Case& c : cases) {
    errors.clear();
    log->calls.clear();
    EXPECT_TRUE(call(c.name, c.args).is_nil()) << c.name;
    if (c.message)
      EXPECT_EQ(errors, std::vector<std::string>{c.message}) << c.name;
    else
      EXPECT_TRUE(errors.empty()) << c.name << ": " << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(log->calls.empty()) << c.name;
  }
  // After all cases, every effect channel still has volume 1, pan 0.5 and no sound type. Type
  // volume 2 is still 1, and the master volume was never set.
  for (size_t ch = 0; ch < world.se.slot_count(); ++ch) {
    EXPECT_EQ(world.se.volume[ch], 1.0f);
    EXPECT_EQ(world.se.pan[ch], 0.5);
    EXPECT_FALSE(world.se.sound_type[ch]);
  }
  EXPECT_EQ(world.se.type_volumes[2], 1.0f);
  EXPECT_FALSE(log->master);
}

TEST_F(SoundSyscalls, FailedLoadIsLoggedAndKeepsTheChannel) {
  // The second load fails and logs once, and channel 1 keeps the first path.
  call("AudioLoad", {I(1), S("bgm/theme.wav")});
  call("AudioLoad", {I(1), S("bgm/missing.wav")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("audio_load: ")) << errors[0];
  EXPECT_EQ(world.bgm.path[1], "bgm/theme.wav");
  errors.clear();
  // A failed effect load leaves channel 7 with no path.
  call("SoundLoad", {I(7), S("se/missing.wav")});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("sound_load: ")) << errors[0];
  EXPECT_FALSE(world.se.path[7]);
}

TEST_F(SoundSyscalls, MusicLoadPlayStopAndState) {
  // Loading alone does not count as playing.
  call("AudioLoad2", {I(2), S("bgm/theme.wav")});
  EXPECT_TRUE(call("AudioState", {I(2)}).is_nil());  // loaded, never played
  call("AudioPlay", {I(2), I(0)});                    // any non-Nil loop value loops
  auto plays = calls("play");
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].id, 2u);
  // Music backend ids are the channel itself, and a new play gets volume 1 and backend pan 0.
  EXPECT_EQ(plays[0].volume, 1.0f);
  EXPECT_EQ(plays[0].pan, 0.0f);
  EXPECT_TRUE(plays[0].repeat);
  EXPECT_EQ(call("AudioState", {I(2)}).kind(), VariantKind::True);

  // Stopping by loading Nil keeps the sound for the next AudioPlay.
  call("AudioLoad", {I(2), N});
  EXPECT_TRUE(call("AudioState", {I(2)}).is_nil());
  EXPECT_EQ(world.bgm.path[2], "bgm/theme.wav");
  // Playing again reuses the loaded sound, so there is still one load, and with no loop argument
  // the sound does not repeat.
  call("AudioPlay", {I(2)});
  EXPECT_EQ(calls("load").size(), 1u);
  ASSERT_EQ(calls("play").size(), 2u);
  EXPECT_FALSE(calls("play")[1].repeat);

  // Fades outside 0..300000 ms, and non-Int fades, count as none.
  call("AudioStop", {I(1), I(400000)});
  call("AudioStop", {I(1), I(1500)});
  call("AudioStop", {I(1), F(10.0f)});
  // The 400000 ms and Float fades come out as 0, and the 1500 ms fade is kept.
  auto stops = calls("stop");
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0].ms, 0);  // the AudioLoad(2, Nil) above
  EXPECT_EQ(stops[1].id, 1u);
  EXPECT_EQ(stops[1].ms, 0);
  EXPECT_EQ(stops[2].ms, 1500);
  EXPECT_EQ(stops[3].ms, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SoundSyscalls, PlayingResetsVolumeAndPanSoSetThemAfter) {
  // Volume and pan set before playing are overridden by the play. It uses volume 1, pan 0 and the
  // 250 ms fade from the third argument.
  call("SoundLoad", {I(3), S("se/ding.wav")});
  call("SoundVol", {I(3), I(50)});
  call("SoundPan", {I(3), I(-100)});
  call("SoundPlay", {I(3), N, I(250)});
  auto plays = calls("play");
  ASSERT_EQ(plays.size(), 1u);
  // Effect backend ids are offset by 4096, so channel 3 is 4099.
  EXPECT_EQ(plays[0].id, 4096u + 3);
  EXPECT_EQ(plays[0].volume, 1.0f);
  EXPECT_EQ(plays[0].pan, 0.0f);
  EXPECT_FALSE(plays[0].repeat);
  EXPECT_EQ(plays[0].ms, 250);

  log->calls.clear();
  // Once the sound plays, each change is sent as set_params. 50 becomes 0.5 with no tween, pan 100
  // becomes backend 1.0, and a third argument of 700 is the tween in ms.
  call("SoundVol", {I(3), I(50)});
  call("SoundPan", {I(3), I(100)});
  call("SoundVol", {I(3), I(20), I(700)});
  auto sets = calls("set_params");
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_FLOAT_EQ(sets[0].volume, 0.5f);
  EXPECT_EQ(sets[0].pan, 0.0f);
  EXPECT_EQ(sets[0].ms, 0);
  EXPECT_EQ(sets[1].pan, 1.0f);
  EXPECT_FLOAT_EQ(sets[2].volume, 0.2f);
  EXPECT_EQ(sets[2].ms, 700);
  EXPECT_EQ(world.se.pan[3], 1.0);

  // The three-argument form reaches every effect channel.
  call("SoundVol", {I(40), I(50), I(0)});
  EXPECT_EQ(calls("set_params").back().id, 4096u + 40);
  EXPECT_EQ(world.se.volume[40], 0.5f);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SoundSyscalls, TypeVolumesScaleTheirOwnPlayerOnly) {
  // A volume of 0 for type 2 silences effects of that type but not music of that type.
  call("SoundTypeVol", {I(2), I(0)});
  EXPECT_EQ(world.se.type_volumes[2], 0.0f);
  EXPECT_EQ(world.bgm.type_volumes[2], 1.0f);

  // Assigning a type resends the channel's params. Music channel 0 stays at 1, and effect 9 (4105)
  // drops to 0.
  call("AudioType", {I(0), I(2)});
  call("SoundType", {I(9), I(2)});
  auto sets = calls("set_params");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].id, 0u);
  EXPECT_EQ(sets[0].volume, 1.0f);  // the music channel keeps its volume
  EXPECT_EQ(sets[1].id, 4096u + 9);
  EXPECT_EQ(sets[1].volume, 0.0f);

  // A new type volume reaches the channels of that type at once.
  log->calls.clear();
  // Effect 9 is the only effect of type 2, so one set_params carries the new 40 as 0.4.
  call("SoundTypeVol", {I(2), I(40)});
  sets = calls("set_params");
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].id, 4096u + 9);
  EXPECT_FLOAT_EQ(sets[0].volume, 0.4f);

  // AudioVol's third argument is the tween, so 50 becomes 0.5 over 300 ms.
  call("AudioVol", {I(0), I(50), I(300)});
  EXPECT_FLOAT_EQ(calls("set_params").back().volume, 0.5f);
  EXPECT_EQ(calls("set_params").back().ms, 300);

  // The master volume reaches the backend as 25 over 100.
  call("SoundMasterVol", {I(25)});
  EXPECT_EQ(log->master, 0.25f);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SoundSyscalls, UnloadedEffectReloadsFromItsPathWhenPlayed) {
  // Loading Nil into a playing effect drops its source, marks it for reload and stops it.
  call("SoundLoad", {I(5), S("se/ding.wav")});
  call("SoundPlay", {I(5), T});
  call("SoundLoad", {I(5), N});
  EXPECT_FALSE(world.se.source[5]);
  EXPECT_TRUE(world.se.reload[5]);
  EXPECT_FALSE(world.audio->backend().is_playing(4096 + 5));
  ASSERT_FALSE(calls("unload").empty());

  // Playing reloads from the kept path, giving two loads, and clears the reload flag.
  call("SoundPlay", {I(5), T});
  auto loads = calls("load");
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1].path, "se/ding.wav");
  EXPECT_EQ(calls("play").size(), 2u);
  EXPECT_FALSE(world.se.reload[5]);
  EXPECT_TRUE(errors.empty());

  // A reload that fails is logged, and the empty channel then logs its own error.
  call("SoundLoad", {I(5), N});
  // With an empty file system the reload fails. sound_play logs the reload error, and then the
  // play logs that nothing was loaded.
  world.files = Vfs();
  call("SoundPlay", {I(5)});
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("sound_play: reload ")) << errors[0];
  EXPECT_EQ(errors[1], "Tried to play SE slot 5, but nothing was loaded");
}

TEST_F(SoundSyscalls, MusicPlayingFlagsFollowTheBackend) {
  call("AudioLoad", {I(2), S("bgm/theme.wav")});
  call("AudioPlay", {I(2)});
  // refresh_music_playing copies the backend's playing state into four flags. Only channel 2 is
  // set here, and the stop clears it.
  world.refresh_music_playing();
  EXPECT_EQ(world.music_playing_slots(), (std::array<bool, 4>{false, false, true, false}));
  call("AudioStop", {I(2)});
  world.refresh_music_playing();
  EXPECT_EQ(world.music_playing_slots(), (std::array<bool, 4>{}));
}

// A saved channel whose file has gone is skipped with a warning; the others
// come back and play.
TEST(SoundSnapshot, RestoreSkipsAMissingFileThroughTheWorldFiles) {
  // A real mixer with manual output that decodes on the calling thread.
  mixer::MixerSettings settings;
  settings.output = mixer::MixerSettings::Output::Manual;
  settings.decode_on_threads = false;
  GameData world(std::make_unique<MixerBackend>(test::sound_decoders(), settings));
  world.files.add_override("bgm/a.wav", audio_test::constant_wav(48000, 4800, 8000, 8000));
  BgmPlayerSnapshotV1 saved;
  // Slot 0 names a file that is not among the world's files; slot 1's file was added above.
  saved.slots.push_back({0, "bgm/gone.wav", std::nullopt, 1.0f, false, true, true, 0.5f});
  saved.slots.push_back({1, "bgm/a.wav", 3, 0.5f, false, true, true, 0.25f});

  std::vector<std::string> warnings;
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view message) {
    if (level <= logger::Level::Warn) warnings.emplace_back(message);
  });
  // Restoring succeeds as a whole and warns once with the missing path. It leaves slot 0 without a
  // source and brings slot 1 back, playing, with type 3.
  ASSERT_TRUE(world.bgm.apply_snapshot_v1(saved, world.audio_files()).ok());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("bgm/gone.wav"), std::string::npos) << warnings[0];
  EXPECT_FALSE(world.bgm.source[0]);
  EXPECT_TRUE(world.bgm.source[1]);
  EXPECT_EQ(world.bgm.sound_type[1], 3);
  world.refresh_music_playing();
  EXPECT_EQ(world.music_playing_slots(), (std::array<bool, 4>{false, true, false, false}));
}

}  // namespace
}  // namespace zantho
