// Music and sound-effect players: what they send to the backend, and how their
// slots are saved and restored.
#include <gmock/gmock.h>

#include "support/platform_audio.hpp"
#include "audio/bgm_player.hpp"
#include "audio/se_player.hpp"
#include "support/audio_test_util.hpp"
#include "base/logger.hpp"
#include "base/perf.hpp"
#include "audio/mixer_backend.hpp"

namespace zantho::audio_test {
namespace {

using namespace std::chrono_literals;

// Records every call; loads succeed unless the path names a missing file.
class RecordingBackend final : public AudioBackend {
 public:
  // Calls that carry no parameters or fade keep the defaults here.
  struct Call {
    std::string op;
    uint32_t id;
    PlayParams params{};
    AudioDuration duration{0};
  };
  // Only game paths containing "missing" fail, with NotFound. Byte sources have no game path, so
  // they always load.
  Status load(uint32_t id, const SoundSource& s, const AudioVfs&) override {
    if (s.game_path() && s.game_path()->find("missing") != std::string::npos)
      return Error(ZanthoError::NotFound, "open audio stream from vfs: " + *s.game_path());
    calls.push_back({"load", id});
    return ok_status();
  }
  void unload(uint32_t id) override { calls.push_back({"unload", id}); }
  Status play(uint32_t id, const PlayParams& p, AudioDuration fade, const AudioVfs&) override {
    calls.push_back({"play", id, p, fade});
    return ok_status();
  }
  void set_params(uint32_t id, const PlayParams& p, AudioDuration t) override { calls.push_back({"set_params", id, p, t}); }
  void stop(uint32_t id, AudioDuration fade) override { calls.push_back({"stop", id, {}, fade}); }
  // Always false, so players see nothing as playing through this backend.
  bool is_playing(uint32_t) override { return false; }
  void set_master_volume(float) override {}
  bool supports_pcm_stream() const override { return true; }
  Status load_pcm_stream(uint32_t, const AudioByteStream&, const AudioVfs&) override { return ok_status(); }
  void tick() override {}
  void drain_commands() override {}

  std::vector<Call> calls;
};

// Wraps an AudioManager that owns a RecordingBackend. backend() casts back to it so a test can
// read the recorded calls.
struct Recorded {
  Recorded() : audio(std::make_shared<AudioManager>(std::make_unique<RecordingBackend>())) {}
  RecordingBackend& backend() { return static_cast<RecordingBackend&>(audio->backend()); }
  std::shared_ptr<AudioManager> audio;
};

// Gain is the type volume times the slot volume, and pan in 0..1 becomes 2 * pan - 1. Only type 3
// has a type volume (0.25), so 0.25 * 0.5 = 0.125. Types 12, -1 and none use the slot volume
// alone. For example, pan 0.25 gives -0.5.
TEST(Players, GainIsTypeVolumeTimesSlotVolumeAndPanIsRecentred) {
  struct Case {
    std::optional<int32_t> type;
    float slot_volume;
    double pan;
    float gain;
    float backend_pan;
  };
  for (const Case& c : {Case{3, 0.5f, 0.5, 0.125f, 0.0f}, Case{12, 0.5f, 0.0, 0.5f, -1.0f},
                        Case{std::nullopt, 0.5f, 1.0, 0.5f, 1.0f}, Case{-1, 0.8f, 0.25, 0.8f, -0.5f}}) {
    Recorded r;
    SePlayer se(r.audio);
    se.set_type_volume(3, 0.25f, 0ns);
    se.sound_type[10] = c.type;
    ASSERT_TRUE(se.load_source(10, SoundSource::path("se/a.ogg"), EmptyAudioVfs{}).ok());
    ASSERT_TRUE(se.play(10, true, 250ms, EmptyAudioVfs{}, c.slot_volume, c.pan).ok());
    const auto& call = r.backend().calls.back();
    EXPECT_EQ(call.op, "play");
    // Sound-effect slot 10 reaches the backend as id 4096 + 10.
    EXPECT_EQ(call.id, 4096u + 10);
    EXPECT_FLOAT_EQ(call.params.volume, c.gain);
    EXPECT_FLOAT_EQ(call.params.pan, c.backend_pan);
    EXPECT_TRUE(call.params.repeat);
    EXPECT_EQ(call.duration, 250ms);
  }
}

TEST(Players, TypeVolumeReappliesToSlotsOfThatTypeOnly) {
  Recorded r;
  BgmPlayer bgm(r.audio);
  bgm.sound_type[1] = 2;
  bgm.sound_type[3] = 2;
  bgm.sound_type[2] = 5;
  bgm.volume[3] = 0.5f;
  bgm.pan[3] = 1.0;
  bgm.set_type_volume(10, 0.1f, 0ns);
  EXPECT_TRUE(r.backend().calls.empty());
  bgm.set_type_volume(2, 0.5f, 1s);
  ASSERT_EQ(r.backend().calls.size(), 2u);
  // Music slots use their slot number as the backend id.
  EXPECT_EQ(r.backend().calls[0].id, 1u);
  EXPECT_FLOAT_EQ(r.backend().calls[0].params.volume, 0.5f);
  EXPECT_EQ(r.backend().calls[1].id, 3u);
  EXPECT_FLOAT_EQ(r.backend().calls[1].params.volume, 0.25f);
  EXPECT_FLOAT_EQ(r.backend().calls[1].params.pan, 1.0f);
  EXPECT_EQ(r.backend().calls[1].duration, 1s);
  EXPECT_FLOAT_EQ(bgm.type_volumes[2], 0.5f);
}

// Playing an empty slot returns ok and only logs an error. Repeat, volume 0.4 and pan 0.0 are
// still stored, so the later type-volume change sends 0.4 * 0.5 = 0.2 and pan -1.
TEST(Players, PlayingAnEmptySlotLogsAndKeepsTheSettings) {
  Recorded r;
  BgmPlayer bgm(r.audio);
  std::vector<std::string> errors;
  logger::ScopedCapture capture([&](logger::Level level, std::string_view target, std::string_view msg) {
    if (level == logger::Level::Error && target == "zantho::audio::channels") errors.emplace_back(msg);
  });
  bgm.sound_type[2] = 1;
  ASSERT_TRUE(bgm.play(2, true, 0ns, EmptyAudioVfs{}, 0.4f, 0.0).ok());
  EXPECT_THAT(errors, ::testing::ElementsAre("Tried to play BGM slot 2, but nothing was loaded"));
  EXPECT_TRUE(r.backend().calls.empty());
  EXPECT_TRUE(bgm.repeat[2]);
  bgm.set_type_volume(1, 0.5f, 0ns);
  ASSERT_EQ(r.backend().calls.size(), 1u);
  EXPECT_FLOAT_EQ(r.backend().calls[0].params.volume, 0.2f);
  EXPECT_FLOAT_EQ(r.backend().calls[0].params.pan, -1.0f);
}

// The timing lines exist only while the perf clock is installed.
TEST(Players, TimingDiagnosticsFollowThePerfClock) {
  Recorded r;
  SePlayer se(r.audio);
  std::vector<std::string> lines;
  logger::ScopedCapture capture([&](logger::Level level, std::string_view target, std::string_view msg) {
    if (level == logger::Level::Info && target == "zantho::perf") lines.emplace_back(msg);
  });
  se.sound_type[4] = 2;
  ASSERT_TRUE(se.load_source(4, SoundSource::path("se/z.ogg"), EmptyAudioVfs{}).ok());
  // The first type volume change and play run with no perf clock installed, so no timing line may
  // be logged.
  se.set_type_volume(2, 0.0f, 0ns);
  ASSERT_TRUE(se.play(4, false, 0ns, EmptyAudioVfs{}, 0.5f, 0.5).ok());
  EXPECT_TRUE(lines.empty());

  // A fixed clock value makes the t=1234us stamps predictable. With type volume 0 the gain is 0,
  // which adds the second line.
  perf::install_clock([]() -> int64_t { return 1234; });
  se.set_type_volume(2, 0.0f, 0ns);
  ASSERT_TRUE(se.play(4, false, 0ns, EmptyAudioVfs{}, 0.5f, 0.5).ok());
  // The clock is removed again so later tests log no timing lines.
  perf::install_clock(nullptr);
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "[diag t=1234us] audio type_volume label=SE type=2 volume=0",
                         "[diag t=1234us] ZERO audio gain label=SE slot=4 path=Some(\"se/z.ogg\") slot_volume=0.5 "
                         "type=Some(2) type_volume=0"));
}

// A slot outside a player's range is an error for load and play, while unload ignores it. None of
// these reach the backend.
TEST(Players, SlotOutsideThePlayerIsAnError) {
  Recorded r;
  BgmPlayer bgm(r.audio);
  SePlayer se(r.audio);
  auto a = bgm.load_source(4, SoundSource::path("x.ogg"), EmptyAudioVfs{});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().to_string(), "invalid BGM slot 4");
  auto b = se.play(256, false, 0ns, EmptyAudioVfs{}, 1.0f, 0.5);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().to_string(), "invalid SE slot 256");
  se.unload(256);  // ignored
  EXPECT_TRUE(r.backend().calls.empty());
}

// A failed load leaves the previous path and source in place.
TEST(Players, FailedLoadKeepsTheSlot) {
  Recorded r;
  BgmPlayer bgm(r.audio);
  ASSERT_TRUE(bgm.load_source(0, SoundSource::path("bgm/a.ogg"), EmptyAudioVfs{}).ok());
  EXPECT_FALSE(bgm.load_source(0, SoundSource::path("bgm/missing.ogg"), EmptyAudioVfs{}).ok());
  EXPECT_EQ(bgm.path[0], "bgm/a.ogg");
  EXPECT_TRUE(bgm.source[0].has_value());
}

// Unloading a slot loaded from a path stops it at once, unloads it, clears the source and marks it
// for reload with its path kept. A slot loaded from bytes has no path to keep. Unloading again
// only sends another stop, and loading again clears the reload mark.
TEST(Players, UnloadingASoundEffectRemembersItsPath) {
  Recorded r;
  SePlayer se(r.audio);
  ASSERT_TRUE(se.load_source(3, SoundSource::path("se/door.wav"), EmptyAudioVfs{}).ok());
  auto bytes = std::make_shared<const std::vector<uint8_t>>(4, 0);
  ASSERT_TRUE(se.load_source(4, SoundSource::bytes(bytes), EmptyAudioVfs{}).ok());
  r.backend().calls.clear();
  se.unload(3);
  ASSERT_EQ(r.backend().calls.size(), 2u);
  EXPECT_EQ(r.backend().calls[0].op, "stop");
  EXPECT_EQ(r.backend().calls[0].duration, 0ns);
  EXPECT_EQ(r.backend().calls[1].op, "unload");
  EXPECT_TRUE(se.reload[3]);
  EXPECT_EQ(se.path[3], "se/door.wav");
  EXPECT_FALSE(se.source[3]);
  se.unload(3);
  EXPECT_EQ(r.backend().calls.size(), 3u);  // only another zero-length stop
  se.unload(4);
  EXPECT_FALSE(se.reload[4]);
  EXPECT_FALSE(se.path[4]);
  ASSERT_TRUE(se.load_source(3, SoundSource::path("se/door.wav"), EmptyAudioVfs{}).ok());
  EXPECT_FALSE(se.reload[3]);
}

TEST(PlayerSnapshots, MusicRecordBytes) {
  BgmSlotSnapshotV1 r{1, std::nullopt, 2, 1.0f, false, true, true, 0.5f};
  EXPECT_EQ(encode_snapshot(r).value(), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                                                      0x3F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x3F}));
  SeSlotSnapshotV1 se{300, std::string("se/a.wav"), std::nullopt, 0.5f, false, false, false, 0.3f};
  EXPECT_EQ(encode_snapshot(se).value().size(), 15u + 8 + 8);
  // A path that is not UTF-8 cannot be stored: an error, never a short record.
  se.path = std::string("se/\xff.wav");
  // The same record with a path that is not UTF-8 must fail to encode.
  EXPECT_FALSE(encode_snapshot(se).ok());
}

TEST(PlayerSnapshots, RecordsRoundTripAndDamageIsRefused) {
  SePlayerSnapshotV1 p{1, {{7, std::string("se/\xe3\x81\x82.ogg"), -3, 0.25f, false, true, false, 0.3f},
                           {255, std::nullopt, std::nullopt, 1.0f, false, false, true, 0.5f}}};
  auto bytes = encode_snapshot(p).value();
  auto back = decode_se_player_snapshot(bytes);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(*back, p);
  BgmPlayerSnapshotV1 empty;
  // A player with no slots still encodes to a fixed 10-byte header.
  EXPECT_EQ(encode_snapshot(empty).value(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  auto trailing = bytes;
  trailing.push_back(0);
  auto bad_bool = bytes;
  bad_bool[2 + 8 + 2 + 1 + 8 + 10 + 1 + 4 + 4] = 2;  // the first record's muted byte
  auto huge_count = bytes;
  huge_count[9] = 0x7F;
  // Each damaged copy must be refused: one extra trailing byte, a bool byte of 2, a changed byte 9
  // inside the header, and one byte cut from the end.
  for (const auto& damaged : {trailing, bad_bool, huge_count, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)})
    EXPECT_FALSE(decode_se_player_snapshot(damaged).ok());
}

// The real backend, rendered by hand, so restored sounds can be heard.
class SnapshotRoundTrip : public ::testing::Test {
 protected:
  // Uses the real mixer with manual output and decoding inside render, and serves four constant
  // WAV files from memory.
  SnapshotRoundTrip() {
    mixer::MixerSettings s;
    s.output = mixer::MixerSettings::Output::Manual;
    s.decode_on_threads = false;
    audio = std::make_shared<AudioManager>(std::make_unique<MixerBackend>(test::sound_decoders(), s));
    vfs.add("bgm/theme.wav", constant_wav(48000, 48000, 8192, 8192));
    vfs.add("bgm/quiet.wav", constant_wav(48000, 48000, 100, 100));
    vfs.add("se/rain.wav", constant_wav(48000, 48000, 4096, 4096));
    vfs.add("se/door.wav", constant_wav(48000, 4800, 4096, 4096));
  }
  // Renders 64 stereo frames and returns the left value of the last frame, at index 2 * 63 = 126.
  float render_left() {
    std::vector<float> out(2 * 64);
    static_cast<MixerBackend&>(audio->backend()).mixer().render(out);
    return out[126];
  }
  std::shared_ptr<AudioManager> audio;
  MemoryVfs vfs;
};

// State to capture: BGM slot 0 plays with type 1, volume 0.5 and pan 0.3; slot 1 is loaded but
// silent. SE slot 5 is unloaded with its path remembered, slot 9 plays from a path, and slot 11
// plays from bytes.
TEST_F(SnapshotRoundTrip, PlayingSoundsRestartAndLoadedOnesStaySilent) {
  BgmPlayer bgm(audio);
  SePlayer se(audio);
  bgm.sound_type[0] = 1;
  ASSERT_TRUE(bgm.load_source(0, SoundSource::path("bgm/theme.wav"), vfs).ok());
  ASSERT_TRUE(bgm.play(0, true, 0ns, vfs, 0.5f, 0.3).ok());
  ASSERT_TRUE(bgm.load_source(1, SoundSource::path("bgm/quiet.wav"), vfs).ok());
  ASSERT_TRUE(se.load_source(5, SoundSource::path("se/door.wav"), vfs).ok());
  se.unload(5);
  ASSERT_TRUE(se.load_source(9, SoundSource::path("se/rain.wav"), vfs).ok());
  ASSERT_TRUE(se.play(9, true, 0ns, vfs, 1.0f, 0.5).ok());
  auto bytes_only = std::make_shared<const std::vector<uint8_t>>(constant_wav(48000, 48000, 4096, 4096));
  ASSERT_TRUE(se.load_source(11, SoundSource::bytes(bytes_only), vfs).ok());
  ASSERT_TRUE(se.play(11, true, 0ns, vfs, 1.0f, 0.5).ok());
  // One render so the playing sounds have started before they are captured.
  render_left();

  // Both snapshots pass through encode and decode, so only what survives the byte form is applied.
  auto bgm_saved = decode_bgm_player_snapshot(encode_snapshot(bgm.capture_snapshot_v1()).value());
  auto se_saved = decode_se_player_snapshot(encode_snapshot(se.capture_snapshot_v1()).value());
  ASSERT_TRUE(bgm_saved.ok() && se_saved.ok());
  ASSERT_EQ(bgm_saved->slots.size(), 2u);
  EXPECT_EQ(bgm_saved->slots[0], (BgmSlotSnapshotV1{0, "bgm/theme.wav", 1, 0.5f, false, true, true, 0.3f}));
  // The loaded but never played slot is saved with no type, volume 1 and pan 0.5.
  EXPECT_EQ(bgm_saved->slots[1], (BgmSlotSnapshotV1{1, "bgm/quiet.wav", std::nullopt, 1.0f, false, false, false, 0.5f}));
  // Three SE records are saved: the unloaded slot 5 is kept through its remembered path, and slot
  // 11 is saved without a path.
  ASSERT_EQ(se_saved->slots.size(), 3u);
  EXPECT_EQ(se_saved->slots[0].slot, 5);
  EXPECT_FALSE(se_saved->slots[0].playing);
  EXPECT_EQ(se_saved->slots[2].slot, 11);
  EXPECT_FALSE(se_saved->slots[2].path);

  // Load into players that are doing something else entirely.
  BgmPlayer bgm2(audio);
  SePlayer se2(audio);
  // bgm2 starts with its own type volume of 0.5 for type 1, and the final render shows that this
  // value, not the original player's 1.0, sets the restored gain.
  bgm.set_type_volume(1, 1.0f, 0ns);
  bgm2.type_volumes[1] = 0.5f;
  ASSERT_TRUE(bgm2.apply_snapshot_v1(*bgm_saved, vfs).ok());
  ASSERT_TRUE(se2.apply_snapshot_v1(*se_saved, vfs).ok());

  EXPECT_TRUE(audio->backend().is_playing(0));
  EXPECT_FALSE(audio->backend().is_playing(1));
  EXPECT_TRUE(bgm2.source[1].has_value());
  EXPECT_DOUBLE_EQ(bgm2.pan[0], double(0.3f));
  EXPECT_EQ(bgm2.sound_type[0], 1);
  EXPECT_TRUE(se2.source[5].has_value());
  EXPECT_FALSE(se2.reload[5]);
  // Slot 5 comes back loaded but silent, with its reload mark cleared.
  EXPECT_FALSE(audio->backend().is_playing(4096 + 5));
  EXPECT_TRUE(audio->backend().is_playing(4096 + 9));
  EXPECT_FALSE(audio->backend().is_playing(4096 + 11));  // came from bytes: not restored
  EXPECT_FALSE(se2.source[11].has_value());
  // theme: 0.25 * type 0.5 * slot 0.5, pan 0.3 keeps the left side; rain: 0.125 centred.
  EXPECT_NEAR(render_left(), 0.25 * 0.25 + 0.125, 1e-3);
}

// A snapshot with version 2 is refused by both players, and the slot loaded beforehand stays as it
// was.
TEST_F(SnapshotRoundTrip, ApplyEdgeCases) {
  BgmPlayer bgm(audio);
  ASSERT_TRUE(bgm.load_source(2, SoundSource::path("bgm/quiet.wav"), vfs).ok());

  BgmPlayerSnapshotV1 v2{2, {}};
  auto refused = bgm.apply_snapshot_v1(v2, vfs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "unsupported BgmPlayerSnapshotV1 version: 2");
  EXPECT_TRUE(bgm.source[2].has_value());
  SePlayer se(audio);
  auto se_refused = se.apply_snapshot_v1(SePlayerSnapshotV1{2, {}}, vfs);
  ASSERT_FALSE(se_refused.ok());
  EXPECT_EQ(se_refused.error().to_string(), "unsupported SePlayerSnapshotV1 version: 2");

  std::vector<std::string> warnings;
  logger::ScopedCapture capture([&](logger::Level level, std::string_view, std::string_view msg) {
    if (level == logger::Level::Warn) warnings.emplace_back(msg);
  });
  // Records in order: slot 7, slot 0 with a file the VFS lacks, slot 1 playing without a path, and
  // slot 3 twice. Slot 2, loaded above, has no record.
  BgmPlayerSnapshotV1 snap{1,
                           {{7, "bgm/theme.wav", std::nullopt, 1.0f, false, true, false, 0.5f},
                            {0, "bgm/gone.wav", 4, 0.7f, false, true, true, 0.2f},
                            {1, std::nullopt, 3, 0.9f, false, true, false, 0.5f},
                            {3, "bgm/quiet.wav", std::nullopt, 1.0f, false, false, false, 0.5f},
                            {3, "bgm/theme.wav", std::nullopt, 0.6f, false, true, false, 0.5f}}};
  // Applying returns ok even though one file is missing.
  ASSERT_TRUE(bgm.apply_snapshot_v1(snap, vfs).ok());
  // The missing file is skipped with a warning; the slots after it are restored.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("bgm/gone.wav"), std::string::npos) << warnings[0];
  EXPECT_FALSE(bgm.source[0]);
  EXPECT_FALSE(bgm.path[0]);
  EXPECT_FALSE(audio->backend().is_playing(0));
  EXPECT_FLOAT_EQ(bgm.volume[1], 0.9f);
  EXPECT_EQ(bgm.sound_type[1], 3);
  EXPECT_FALSE(audio->backend().is_playing(1));  // playing without a path: settings only
  EXPECT_EQ(bgm.path[3], "bgm/theme.wav");  // the later record wins
  EXPECT_TRUE(audio->backend().is_playing(3));
  EXPECT_FALSE(bgm.source[2]);  // reset
  EXPECT_FALSE(audio->backend().is_playing(2));
}

}  // namespace
}  // namespace zantho::audio_test
