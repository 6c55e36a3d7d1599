// Music (the "Audio" functions, 4 channels) and sound effects (the "Sound"
// functions, 256 channels). No handler fails the script: bad arguments and
// sounds that do not load are logged and answered with Nil.
#include <string>

#include "syscalls/families.hpp"
#include "world/game_data.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::syscalls::sound";
constexpr int32_t kMusicChannels = int32_t(BgmPlayer::kSlots);
constexpr int32_t kSoundChannels = int32_t(SePlayer::kSlots);
// The older dialect's two-argument SoundVol reaches only the first 32 effects.
constexpr int32_t kOldSoundChannels = 32;
constexpr int32_t kTypes = int32_t(audio_player::kTypeVolumes);

// The message argument: the number when out of range, the debug form for a wrong kind.
std::string shown(const Variant& v) { return v.is_int() ? std::to_string(v.as_int()) : v.debug(); }

std::optional<size_t> in_range(const Variant& v, int32_t lo, int32_t hi) {
  if (!v.is_int() || v.as_int() < lo || v.as_int() > hi) return std::nullopt;
  return size_t(v.as_int());
}

// A checked argument, or the named error logged.
std::optional<size_t> checked(const Variant& v, int32_t hi, const char* worker, const char* what) {
  auto n = in_range(v, 0, hi);
  if (!n) ZLOG_ERROR(kTarget, "{}: Invalid {} {}", worker, what, shown(v));
  return n;
}

std::optional<size_t> music_channel(const Variant& v, const char* worker) {
  return checked(v, kMusicChannels - 1, worker, "channel");
}
std::optional<size_t> sound_channel(const Variant& v, const char* worker) {
  return checked(v, kSoundChannels - 1, worker, "channel");
}

// Fades and tweens: only an Int of 0..300000 ms counts; anything else is none.
AudioDuration fade_of(const Variant& v) { return v.is_int() ? duration_from_millis(v.as_int()) : AudioDuration{0}; }

float volume_of(size_t percent) { return float(percent) / 100.0f; }

// Sends the channel's stored type, volume, pan and repeat to its stream.
void apply_params(audio_player::Channels& player, size_t ch, AudioDuration tween) {
  player.audio->backend().set_params(player.stream_of(ch),
                                     PlayParams{player.gain(ch), player.backend_pan(ch), player.repeat[ch]}, tween);
}

// The path argument of a load: a String or ConstString.
Status load_path(GameData& world, audio_player::Channels& player, size_t ch, const Variant& path) {
  return player.load_source(ch, SoundSource::path(std::string(path.text())), world.audio_files());
}

// ---- music ----

Result<Variant> audio_load(GameData& world, const SyscallArgs& args) {
  auto ch = music_channel(args[0], "audio_load");
  if (!ch) return Variant();
  if (args[1].is_nil()) {
    // Stops the channel; the loaded sound stays for a later AudioPlay.
    world.audio->backend().stop(world.bgm.stream_of(*ch), AudioDuration{0});
    return Variant();
  }
  if (!args[1].is_text()) {
    ZLOG_ERROR(kTarget, "audio_load: Invalid path {}", args[1].debug());
    return Variant();
  }
  if (auto loaded = load_path(world, world.bgm, *ch, args[1]); !loaded.ok())
    ZLOG_ERROR(kTarget, "audio_load: {}", loaded.error().to_string());
  return Variant();
}

Result<Variant> audio_play(GameData& world, const SyscallArgs& args) {
  auto ch = music_channel(args[0], "audio_play");
  if (!ch) return Variant();
  if (auto played = world.bgm.play(*ch, !args[1].is_nil(), AudioDuration{0}, world.audio_files(), 1.0f, 0.5);
      !played.ok())
    ZLOG_ERROR(kTarget, "audio_play: {}", played.error().to_string());
  return Variant();
}

Result<Variant> audio_stop(GameData& world, const SyscallArgs& args) {
  auto ch = music_channel(args[0], "audio_stop");
  if (!ch) return Variant();
  world.audio->backend().stop(world.bgm.stream_of(*ch), fade_of(args[1]));
  return Variant();
}

// AudioVol(channel, volume[, fade]): silently ignores what it cannot use.
Result<Variant> audio_vol(GameData& world, const SyscallArgs& args) {
  auto ch = in_range(args[0], 0, kMusicChannels - 1);
  auto vol = in_range(args[1], 0, 100);
  if (!ch || !vol) return Variant();
  world.bgm.volume[*ch] = volume_of(*vol);
  apply_params(world.bgm, *ch, args.count() == 2 ? AudioDuration{0} : fade_of(args[2]));
  return Variant();
}

Result<Variant> audio_type(GameData& world, const SyscallArgs& args) {
  auto ch = music_channel(args[0], "audio_type");
  if (!ch) return Variant();
  auto type = checked(args[1], kTypes - 1, "audio_type", "sound type");
  if (!type) return Variant();
  world.bgm.sound_type[*ch] = int32_t(*type);
  apply_params(world.bgm, *ch, AudioDuration{0});
  return Variant();
}

Result<Variant> audio_state(GameData& world, const SyscallArgs& args) {
  auto ch = music_channel(args[0], "audio_state");
  if (!ch) return Variant();
  return Variant::boolean(world.audio->backend().is_playing(world.bgm.stream_of(*ch)));
}

Result<Variant> audio_silent_on(GameData&, const SyscallArgs& args) {
  music_channel(args[0], "audio_silent_on");
  return Variant();
}

// ---- sound effects ----

Result<Variant> sound_load(GameData& world, const SyscallArgs& args) {
  auto ch = sound_channel(args[0], "sound_load");
  if (!ch) return Variant();
  if (args[1].is_nil()) {
    world.se.unload(*ch);
    return Variant();
  }
  if (!args[1].is_text()) {
    ZLOG_ERROR(kTarget, "sound_load: Invalid path {}", args[1].debug());
    return Variant();
  }
  if (auto loaded = load_path(world, world.se, *ch, args[1]); !loaded.ok())
    ZLOG_ERROR(kTarget, "sound_load: {}", loaded.error().to_string());
  return Variant();
}

Result<Variant> sound_play(GameData& world, const SyscallArgs& args) {
  auto ch = sound_channel(args[0], "sound_play");
  if (!ch) return Variant();
  SePlayer& se = world.se;
  if (se.reload[*ch] && !se.source[*ch] && se.path[*ch]) {
    // Unloaded earlier by SoundLoad(n, Nil): bring the same file back.
    std::string path = *se.path[*ch];
    if (auto loaded = se.load_source(*ch, SoundSource::path(path), world.audio_files()); !loaded.ok())
      ZLOG_ERROR(kTarget, "sound_play: reload {}", loaded.error().to_string());
  }
  if (auto played = se.play(*ch, !args[1].is_nil(), fade_of(args[2]), world.audio_files(), 1.0f, 0.5); !played.ok())
    ZLOG_ERROR(kTarget, "sound_play: {}", played.error().to_string());
  return Variant();
}

Result<Variant> sound_stop(GameData& world, const SyscallArgs& args) {
  auto ch = sound_channel(args[0], "sound_stop");
  if (!ch) return Variant();
  world.audio->backend().stop(world.se.stream_of(*ch), fade_of(args[1]));
  return Variant();
}

// SoundVol(channel, volume) of the older dialect: effects 0..31, no fade, no log.
// SoundVol(channel, volume, fade): every effect channel, with a fade.
Result<Variant> sound_vol(GameData& world, const SyscallArgs& args) {
  if (args.count() == 2) {
    auto ch = in_range(args[0], 0, kOldSoundChannels - 1);
    auto vol = in_range(args[1], 0, 100);
    if (!ch || !vol) return Variant();
    world.se.volume[*ch] = volume_of(*vol);
    apply_params(world.se, *ch, AudioDuration{0});
    return Variant();
  }
  auto ch = sound_channel(args[0], "sound_volume");
  if (!ch) return Variant();
  auto vol = checked(args[1], 100, "sound_volume", "volume");
  if (!vol) return Variant();
  world.se.volume[*ch] = volume_of(*vol);
  apply_params(world.se, *ch, fade_of(args[2]));
  return Variant();
}

Result<Variant> sound_type(GameData& world, const SyscallArgs& args) {
  auto ch = sound_channel(args[0], "sound_type");
  if (!ch) return Variant();
  auto type = checked(args[1], kTypes - 1, "sound_type", "sound type");
  if (!type) return Variant();
  world.se.sound_type[*ch] = int32_t(*type);
  apply_params(world.se, *ch, AudioDuration{0});
  return Variant();
}

// Type volumes of the sound-effect player only; music types keep theirs.
Result<Variant> sound_type_vol(GameData& world, const SyscallArgs& args) {
  auto type = checked(args[0], kTypes - 1, "sound_type_volume", "sound type");
  if (!type) return Variant();
  auto vol = checked(args[1], 100, "sound_type_volume", "volume");
  if (!vol) return Variant();
  world.se.set_type_volume(uint32_t(*type), volume_of(*vol), AudioDuration{0});
  return Variant();
}

Result<Variant> sound_master_vol(GameData& world, const SyscallArgs& args) {
  auto vol = checked(args[0], 100, "sound_master_vol", "volume");
  if (!vol) return Variant();
  std::shared_ptr<AudioManager> audio = world.audio;
  audio->backend().set_master_volume(volume_of(*vol));
  return Variant();
}

// SoundPan(channel, pan) of the older dialect: effects 0..31, pan -100 (left)
// to 100 (right); anything else does nothing and logs nothing.
Result<Variant> sound_pan(GameData& world, const SyscallArgs& args) {
  auto ch = in_range(args[0], 0, kOldSoundChannels - 1);
  if (!ch || !args[1].is_int() || args[1].as_int() < -100 || args[1].as_int() > 100) return Variant();
  world.se.pan[*ch] = double(args[1].as_int() + 100) / 200.0;
  apply_params(world.se, *ch, AudioDuration{0});
  return Variant();
}

Result<Variant> sound_silent_on(GameData&, const SyscallArgs& args) {
  sound_channel(args[0], "sound_silent_on");
  return Variant();
}

const SyscallEntry kEntries[] = {
    entry<audio_load>("AudioLoad"), entry<audio_load>("AudioLoad2"), entry<audio_play>("AudioPlay"),
    entry<audio_stop>("AudioStop"), entry<audio_vol>("AudioVol"), entry<audio_type>("AudioType"),
    entry<audio_state>("AudioState"), entry<audio_silent_on>("AudioSilentOn"), entry<sound_load>("SoundLoad"),
    entry<sound_play>("SoundPlay"), entry<sound_stop>("SoundStop"), entry<sound_vol>("SoundVol"),
    entry<sound_type>("SoundType"), entry<sound_type_vol>("SoundTypeVol"),
    entry<sound_master_vol>("SoundMasterVol"), entry<sound_silent_on>("SoundSilentOn"),
    entry<sound_pan>("SoundPan"),
};

}  // namespace

std::span<const SyscallEntry> sound_syscalls() { return kEntries; }

}  // namespace zantho
