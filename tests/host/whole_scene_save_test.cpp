// A whole scene saved and loaded back through the C entry points: pictures from
// a pack and one toned in memory, a primitive tree with motions in flight, text
// slots with ruby, gaiji and a reveal stopped at a click wait, parts, music and
// a sound effect, saved globals and four script threads (one sleeping, one
// waiting for its text). The script saves, changes all of it and loads; the
// frame, the threads' probes and the recorded mix must come back, in the same
// engine and in a fresh one on the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "host/ios_host.hpp"
#include "platform/host.hpp"
#include "render/frame_dump.hpp"
#include "support/audio_test_util.hpp"
#include "support/render_game.hpp"
#include "support/wav_recording.hpp"

namespace zantho::test {
namespace {

constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kRate = 48000;
constexpr size_t kPerFrame = kRate * kFrameMs / 1000;  // sample frames per host frame
constexpr uint32_t kSleepMs = 3000;                     // the sleeper's sleep, begun in frame 1

std::vector<uint8_t> solid(uint32_t w, uint32_t h, Rgba c) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = c.r, px[i + 1] = c.g, px[i + 2] = c.b, px[i + 3] = c.a;
  return px;
}

// Two 16 x 16 entries: magenta, then cyan.
std::vector<uint8_t> parts_picture() {
  std::vector<uint8_t> raw;
  for (Rgba c : {Rgba{255, 0, 255, 255}, Rgba{0, 255, 255, 255}}) {
    auto stored = picture::stored_from_rgba(2, solid(16, 16, c));
    raw.insert(raw.end(), stored.begin(), stored.end());
  }
  picture::EncodeOptions o;
  o.texture_type = 2;
  o.width = o.height = 16;
  o.entry_count = 2;
  return picture::encode(o, raw);
}

// A one-bit glyph of 14 x 12, every pixel set.
std::vector<uint8_t> gaiji_picture() {
  picture::EncodeOptions o;
  o.texture_type = 4;
  o.width = 14;
  o.height = 12;
  return picture::encode(o, std::vector<uint8_t>(14 * 12, 1));
}

void write_scene_pack(const TempGame& game) {
  auto pictures = pack::build_pack({{"quad", encode_picture(64, 64, quadrant_picture())},
                                    {"yellow", encode_picture(32, 32, yellow_picture())},
                                    {"canvas", encode_picture(48, 48, solid(48, 48, Rgba{90, 90, 90, 255}))},
                                    {"parts", parts_picture()},
                                    {"heart", gaiji_picture()}});
  ASSERT_TRUE(pictures.ok()) << pictures.error().to_string();
  game.write("data.bin", *pictures);
  // Music: half scale, looped; the effect: quarter scale for four seconds.
  auto sounds = pack::build_pack({{"bgm.wav", audio_test::constant_wav(kRate, kRate / 2, 16384, 16384)},
                                  {"se.wav", audio_test::constant_wav(kRate, 4 * kRate, 8192, 8192)}});
  ASSERT_TRUE(sounds.ok()) << sounds.error().to_string();
  game.write("sound.bin", *sounds);
}

// Probes print a name and a value. Thread 0 saves into slot 1 (SaveWrite),
// thread 1 sleeps, thread 2 waits for slot 1's text to pass its click wait.
// Flag 1 (in the global save, never in a slot) tells the resumed main thread
// that the change and the load are behind it; volatile global 5 is 100 at the
// save and 200 after the change.
std::string scene_save_script() {
  std::string s = R"(.title "Saved scene"
.screen_mode 0
.globals 4 4
.syscall GraphLoad 2
.syscall GraphRGB 4
.syscall PrimSetSprt 4
.syscall PrimSetTile 6
.syscall PrimSetText 4
.syscall PrimGroupIn 2
.syscall PrimSetDraw 2
.syscall PrimSetXY 3
.syscall PrimSetAlpha 2
.syscall ColorSet 5
.syscall PartsLoad 2
.syscall PartsAssign 2
.syscall PartsSelect 2
.syscall PartsMotion 3
.syscall PartsMotionTest 1
.syscall GaijiLoad 3
.syscall TextBuff 3
.syscall TextColor 4
.syscall TextFunction 4
.syscall TextSpeed 2
.syscall TextPrint 2
.syscall TextClear 1
.syscall MotionMove 8
.syscall MotionMoveR 6
.syscall MotionAlpha 6
.syscall MotionMoveTest 1
.syscall MotionMoveRTest 1
.syscall MotionAlphaTest 1
.syscall AudioLoad 2
.syscall AudioPlay 2
.syscall AudioStop 2
.syscall SoundLoad 2
.syscall SoundPlay 3
.syscall SoundStop 2
.syscall ThreadStart 2
.syscall ThreadExit 1
.syscall ThreadWait 1
.syscall ThreadSleep 1
.syscall ThreadNext 0
.syscall SaveWrite 1
.syscall SaveData 3
.syscall Load 1
.syscall FlagGet 1
.syscall FlagSet 2
.syscall Debmess 2
.func main 0 1
  push_i8 1
  push_i8 1
  push_nil
  syscall SaveData
  push_return_value
  jz fresh
  push_i8 1
  syscall Load
  jmp idle
fresh:
  push_i8 10
  local_copy 0
  push_i8 1
  push_string "data/quad"
  syscall GraphLoad
  push_i8 2
  push_string "data/yellow"
  syscall GraphLoad
  push_i8 30
  push_string "data/canvas"
  syscall GraphLoad
)" + call("GraphRGB", {2, 50, 100, 150}) +
                  call("ColorSet", {10, 40, 60, 30, 255}) + call("ColorSet", {1, 0, 0, 0, 255}) +
                  call("ColorSet", {2, 255, 255, 255, 255}) + call("PrimSetTile", {1, 10, 0, 400, 640, 80}) +
                  call("PrimGroupIn", {1, 0}) + call("PrimSetSprt", {2, 1, 100, 80}) + call("PrimGroupIn", {2, 0}) +
                  // A group at (300, 150) holding the toned picture and the parts canvas.
                  call("PrimSetSprt", {3, 2, 0, 0}) + call("PrimGroupIn", {3, 6}) + call("PrimSetAlpha", {3, 192}) +
                  call("PrimSetSprt", {4, 30, 60, 0}) + call("PrimGroupIn", {4, 6}) + call("PrimGroupIn", {6, 0}) +
                  call("PrimSetXY", {6, 300, 150}) +
                  R"(
  push_i8 5
  push_string "data/parts"
  syscall PartsLoad
)" + call("PartsAssign", {5, 30}) +
                  call("PartsSelect", {5, 1}) + call("PartsMotion", {5, 0, 300000}) + R"(
  push_string "heart"
  push_i8 16
  push_string "data/heart"
  syscall GaijiLoad
)" + text_slot(0, 400, 60) +
                  call("TextFunction", {0, 1, 2, 2}) + call("TextSpeed", {0, 0}) + R"(
  push_i8 0
  push_string "[かん|漢]字<heart>です"
  syscall TextPrint
)" + call("PrimSetText", {7, 0, 40, 260}) +
                  call("PrimGroupIn", {7, 0}) + text_slot(1, 400, 60) + call("TextFunction", {1, 1, 2, 2}) +
                  call("TextSpeed", {1, 1}) + call("PrimSetText", {8, 1, 40, 330}) + call("PrimGroupIn", {8, 0}) +
                  set_draw({1, 2, 3, 4, 6, 7, 8}) +
                  // Motions still running at the save: a move, a turn and a fade over two seconds.
                  R"(
  push_i8 2
  push_nil
  push_nil
  push_i16 400
  push_i8 80
  push_i16 2000
  push_i8 1
  push_nil
  syscall MotionMove
  push_i8 3
  push_i8 0
  push_i16 900
  push_i16 2000
  push_i8 1
  push_nil
  syscall MotionMoveR
  push_i8 4
  push_i16 255
  push_i16 0
  push_i16 2000
  push_i8 2
  push_nil
  syscall MotionAlpha
  push_i8 0
  push_string "sound/bgm.wav"
  syscall AudioLoad
  push_i8 0
  push_true
  syscall AudioPlay
  push_i8 2
  push_string "sound/se.wav"
  syscall SoundLoad
  push_i8 2
  push_nil
  push_i8 0
  syscall SoundPlay
  push_i8 7
  pop_global 0
  push_i8 100
  pop_global 5
  push_i8 1
  push_i32 sleeper
  syscall ThreadStart
  push_i8 2
  push_i32 printer
  syscall ThreadStart
  push_i16 500
  syscall ThreadWait
  push_i8 1
  syscall SaveWrite
  push_string "main local"
  push_stack 0
  syscall Debmess
  push_string "main saved global"
  push_global 0
  syscall Debmess
  push_string "main volatile global"
  push_global 5
  syscall Debmess
  push_string "move running"
  push_i8 2
  syscall MotionMoveTest
  push_return_value
  syscall Debmess
  push_string "rotation running"
  push_i8 3
  syscall MotionMoveRTest
  push_return_value
  syscall Debmess
  push_string "alpha running"
  push_i8 4
  syscall MotionAlphaTest
  push_return_value
  syscall Debmess
  push_string "parts motion running"
  push_i8 5
  syscall PartsMotionTest
  push_return_value
  syscall Debmess
  push_i8 1
  syscall FlagGet
  push_return_value
  jz change
  jmp idle
change:
  push_i8 1
  push_true
  syscall FlagSet
  push_i8 11
  local_copy 0
  push_i8 1
  syscall ThreadExit
  push_i8 2
  syscall ThreadExit
  push_i8 3
  push_i32 intruder
  syscall ThreadStart
  push_i8 99
  pop_global 0
  push_i16 200
  pop_global 5
)" + call("GraphRGB", {2, 100, 100, 100}) +
                  call("PartsSelect", {5, 0}) + call("PrimSetXY", {6, 0, 0}) + R"(
  push_i8 2
  push_i8 0
  push_i8 0
  push_i16 500
  push_i16 300
  push_i16 1000
  push_i8 1
  push_nil
  syscall MotionMove
)" +
                  call("ColorSet", {10, 200, 0, 0, 255}) + R"(
  push_i8 0
  push_string "変更"
  syscall TextPrint
)" + call("TextClear", {1}) +
                  call("AudioStop", {0, 0}) + call("SoundStop", {2, 0}) + set_draw({3}, 0) + R"(
  push_i16 160
  syscall ThreadWait
  push_string "changed"
  push_global 0
  syscall Debmess
  push_i8 1
  syscall Load
  push_string "after Load"
  push_nil
  syscall Debmess
idle:
  syscall ThreadNext
  jmp idle
.func sleeper 0 1
  push_i8 21
  local_copy 0
  push_i16 3000
  syscall ThreadSleep
  push_string "sleeper woke"
  push_stack 0
  syscall Debmess
sleeper_idle:
  syscall ThreadNext
  jmp sleeper_idle
.func printer 0 1
  push_i8 22
  local_copy 0
  push_i8 1
  push_string "[よ|読]み<heart>{}続き"
  syscall TextPrint
  push_string "printer done"
  push_stack 0
  syscall Debmess
printer_idle:
  syscall ThreadNext
  jmp printer_idle
.func intruder 0 0
  push_string "intruder"
  push_nil
  syscall Debmess
  push_i8 100
  syscall ThreadWait
  jmp intruder
)";
  return s;
}

// The engine through its C entry points, headless at 640 x 480 with the mix
// advanced by the frames and recorded.
class SceneEngine {
 public:
  SceneEngine(const TempGame& game, const std::filesystem::path& audio_out) {
    surface_.audio = HostSurface::Audio::Frames;
    surface_.audio_out = audio_out.string();
    handle_ = zantho_ios_create(&surface_, 640, 480, game.dir().c_str(), "utf8", 1.0);
  }
  ~SceneEngine() { close(); }
  SceneEngine(const SceneEngine&) = delete;
  SceneEngine& operator=(const SceneEngine&) = delete;
  void close() {
    zantho_ios_destroy(handle_);
    handle_ = nullptr;
  }
  bool ok() const { return handle_ != nullptr; }
  void* handle() const { return handle_; }
  App& app() const { return *engine_app(handle_); }
  int frame() const { return frame_; }
  void step() {
    ASSERT_EQ(zantho_ios_step(handle_, kFrameMs), 0u);
    ++frame_;
  }
  // Steps until `done` holds after a frame; false when it never does within `limit` frames.
  template <class F>
  bool step_until(F done, int limit) {
    for (int i = 0; i < limit; ++i) {
      step();
      if (done()) return true;
    }
    return false;
  }
  Picture surface() const {
    auto bytes = app().read_surface();
    EXPECT_TRUE(bytes.ok());
    return Picture{app().surface_width(), app().surface_height(), bytes ? *bytes : std::vector<uint8_t>{}};
  }
  void click(int32_t x, int32_t y) {
    zantho_ios_touch(handle_, 0, x, y);
    step();
    zantho_ios_touch(handle_, 2, x, y);
  }
  // The elapsed time of the running move motion of a primitive.
  std::optional<int32_t> move_elapsed(int16_t prim) const {
    auto world = app().world();
    auto lock = world->read();
    for (const auto& m : world->data->motion.move_motions.motions)
      if (m.running && int32_t(m.prim_id) == prim) return m.elapsed;
    return std::nullopt;
  }
  bool fading() const {
    auto world = app().world();
    auto lock = world->read();
    return world->data->motion.dissolve2.transitioning();
  }

 private:
  HostSurface surface_ = platform::headless_host();
  void* handle_ = nullptr;
  int frame_ = 0;
};

const std::vector<std::string> kMainProbes = {
    "DEBUG => main local: Int(10)",        "DEBUG => main saved global: Int(7)",
    "DEBUG => main volatile global: Int(100)", "DEBUG => move running: True",
    "DEBUG => rotation running: True",     "DEBUG => alpha running: True",
    "DEBUG => parts motion running: True",
};

std::vector<std::string> main_probes(const LogCapture& logs) {
  std::vector<std::string> out;
  for (const char* p : {"DEBUG => main ", "DEBUG => move ", "DEBUG => rotation ", "DEBUG => alpha ", "DEBUG => parts "})
    for (auto& m : logs.messages(p)) out.push_back(m);
  return out;
}

// What the probes print once the load has put the threads back: the volatile
// global keeps the value the change gave it, and of the motions only the parts
// motion is saved (the others end where the save found them).
std::vector<std::string> resumed_main_probes() {
  std::vector<std::string> v = kMainProbes;
  v[2] = "DEBUG => main volatile global: Int(200)";
  v[3] = "DEBUG => move running: Nil";
  v[4] = "DEBUG => rotation running: Nil";
  v[5] = "DEBUG => alpha running: Nil";
  return v;
}

void maybe_dump_pair(const Picture& after, const Picture& at_save) {
  if (const char* dir = std::getenv("ZANTHO_SCREEN_DUMP_DIR")) {
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(frame_dump::write_png_rgba8(std::filesystem::path(dir) / "scene_at_save.png", at_save.width,
                                            at_save.height, at_save.rgba));
    EXPECT_TRUE(frame_dump::write_png_rgba8(std::filesystem::path(dir) / "scene_after_load.png", after.width,
                                            after.height, after.rgba));
  }
}

// After a load applied in frame `load_frame`: the fade ends on the saved frame
// (the primitives where the motions had taken them), the sleeper wakes when its
// saved sleep runs out, and a click lets the printer's text finish and the
// printer go on.
void expect_resumed_scene(SceneEngine& engine, const LogCapture& logs, int load_frame, int save_frame,
                          const Picture& at_save) {
  ASSERT_TRUE(engine.step_until([&] { return !engine.fading(); }, 200)) << "the load's fade ends";
  EXPECT_GT(engine.frame() - load_frame, 30) << "the fade took its time";
  const Picture after = engine.surface();
  EXPECT_EQ(max_difference(after, at_save), 0) << "the frame after the load's fade is the frame of the save";
  maybe_dump_pair(after, at_save);
  EXPECT_FALSE(engine.move_elapsed(2)) << "the move the change started did not outlive the load";

  // The sleep was begun in frame 1 and counted from frame 2; what was left at
  // the save runs out as many frames after the load.
  const int wake_frame = load_frame + (1 + int((kSleepMs + kFrameMs - 1) / kFrameMs) - save_frame);
  ASSERT_LT(engine.frame(), wake_frame);
  EXPECT_TRUE(engine.step_until([&] { return !logs.messages("DEBUG => sleeper woke").empty(); }, 400));
  EXPECT_EQ(engine.frame(), wake_frame);
  EXPECT_EQ(logs.messages("DEBUG => sleeper woke"), std::vector<std::string>{"DEBUG => sleeper woke: Int(21)"});

  EXPECT_TRUE(logs.messages("DEBUG => printer done").empty()) << "the printer waits at the click";
  engine.click(320, 240);
  EXPECT_TRUE(engine.step_until([&] { return !logs.messages("DEBUG => printer done").empty(); }, 100));
  EXPECT_EQ(logs.messages("DEBUG => printer done"), std::vector<std::string>{"DEBUG => printer done: Int(22)"});
  EXPECT_GT(max_difference(engine.surface(), at_save), 0) << "the rest of the text is shown";
}

// Music and effect together, or silence, over whole host frames [from, to).
void expect_mix(const Recording& r, int from, int to, bool playing, const char* what) {
  const float level = playing ? 0.75f : 0.0f;
  expect_levels(r, size_t(from) * kPerFrame + 8, size_t(to) * kPerFrame - 8, level, level, what);
}

TEST(WholeSceneSave, EverySavedKindComesBackInTheSameEngineAndInAFreshOne) {
  TempGame game;
  write_scene_pack(game);
  game.write_script(scene_save_script());
  const auto mix1 = game.dir() / "mix1.wav", mix2 = game.dir() / "mix2.wav";

  Picture at_save;
  int save_frame = 0, change_frame = 0, load_frame = 0, end_frame = 0;
  {
    LogCapture logs;
    SceneEngine engine(game, mix1);
    if (!engine.ok()) GTEST_SKIP() << "no engine (is EGL surfaceless available?)";
    // Up to the save: the frame that asks for it is the one saved.
    Picture last;
    ASSERT_TRUE(engine.step_until(
        [&] {
          if (!logs.messages("DEBUG => main local").empty()) return true;
          last = engine.surface();
          return false;
        },
        100));
    save_frame = engine.frame() - 1;
    at_save = last;
    EXPECT_EQ(main_probes(logs), kMainProbes);

    // The change, then the load.
    ASSERT_TRUE(engine.step_until([&] { return !logs.messages("DEBUG => intruder").empty(); }, 10));
    change_frame = engine.frame();
    ASSERT_TRUE(engine.step_until([&] { return !logs.messages("DEBUG => changed").empty(); }, 30));
    EXPECT_EQ(logs.messages("DEBUG => changed"), std::vector<std::string>{"DEBUG => changed: Int(99)"});
    EXPECT_GT(max_difference(engine.surface(), at_save), 0) << "the scene changed";
    // Slot files are written off the frame loop: on a busy machine the file may
    // come some frames after the save (a load waits for it).
    const auto slot_file = game.dir() / "save" / "zantho_s001.bin";
    const auto written_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(slot_file) && std::chrono::steady_clock::now() < written_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(slot_file));
    ASSERT_TRUE(engine.step_until([&] { return main_probes(logs).size() > kMainProbes.size(); }, 10));
    load_frame = engine.frame() - 1;
    std::vector<std::string> twice = kMainProbes;
    for (const auto& p : resumed_main_probes()) twice.push_back(p);
    std::vector<std::string> seen = main_probes(logs);
    std::sort(twice.begin(), twice.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, twice) << "the main thread resumed after SaveWrite with its local and the saved global";
    const size_t intruders = logs.messages("DEBUG => intruder").size();

    expect_resumed_scene(engine, logs, load_frame, save_frame, at_save);
    EXPECT_TRUE(logs.messages("DEBUG => after Load").empty()) << "nothing after Load runs";
    EXPECT_EQ(logs.messages("DEBUG => intruder").size(), intruders) << "the thread started after the save is gone";
    EXPECT_TRUE(logs.messages("load: ").empty());
    end_frame = engine.frame();
  }
  // The effect lasts 250 frames from its start.
  Recording r1 = read_wav(mix1);
  expect_mix(r1, 1, save_frame, true, "music and effect up to the save");
  expect_mix(r1, change_frame, load_frame - 1, false, "both stopped by the change");
  expect_mix(r1, load_frame, std::min(end_frame, load_frame + 240), true, "music and effect again after the load");

  // A fresh engine on the same folder: the script finds slot 1 and loads it at once.
  {
    LogCapture logs;
    SceneEngine engine(game, mix2);
    ASSERT_TRUE(engine.ok());
    ASSERT_TRUE(engine.step_until([&] { return !logs.messages("DEBUG => main local").empty(); }, 10));
    const int fresh_load_frame = engine.frame() - 1;
    EXPECT_EQ(main_probes(logs), resumed_main_probes()) << "the volatile global comes from the global save";
    expect_resumed_scene(engine, logs, fresh_load_frame, save_frame, at_save);
    EXPECT_TRUE(logs.messages("DEBUG => intruder").empty());
    EXPECT_TRUE(logs.messages("load: ").empty());
    engine.close();
    Recording r2 = read_wav(mix2);
    expect_mix(r2, fresh_load_frame, std::min(engine.frame(), fresh_load_frame + 240), true,
               "music and effect in the fresh engine");
  }
}

}  // namespace
}  // namespace zantho::test
