// The whole-game snapshot: capture, chunk round trip, and the all-or-nothing
// apply that refuses damaged or hostile snapshots with the game untouched.
#include <gtest/gtest.h>

#include <functional>

#include "saves/save_state_chunk.hpp"
#include "storage/std_storage.hpp"
#include "support/file_test_util.hpp"
#include "support/world_fixture.hpp"
#include "vm/global.hpp"
#include "world/save_state_record.hpp"

namespace zantho::test {
namespace {

// End of code passed to apply. A thread cursor past it is refused, as the "thread cursor outside
// the code" case shows.
constexpr uint64_t kCodeEnd = 1000;

std::vector<uint8_t> red_pixels(uint16_t w, uint16_t h) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  // Every pixel gets red 200 and alpha 255; green and blue stay 0.
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 3] = 255;
  return px;
}

struct SnapshotWorld : MotionWorld {
  ThreadManager threads;

  SnapshotWorld() {
    files->files["pics/red"] = rgba_picture(8, 8, red_pixels(8, 8));
    lock_globals()->init(3, 2);
    ok("GraphLoad", {I(5), S("pics/red")});
    ok("PrimSetSprt", {I(2), I(5), I(10), I(20)});
    ok("PrimGroupIn", {I(2), I(0)});
    ok("ColorSet", {I(3), I(1), I(2), I(3), I(255)});
    {
      auto g = lock_globals();
      g->set(0, I(11));
      g->set(3, I(99));  // volatile
    }
    // Thread 0 at cursor 10, and thread 1 at 20 with a 300 ms wait, give the thread snapshot
    // values the round trip must bring back.
    threads.thread_start(0, 10);
    threads.thread_start(1, 20);
    threads.context(1).wait_ms = 300;
  }

  // Everything a load may touch, encoded: equal bytes mean an unchanged game.
  std::vector<uint8_t> state_bytes() {
    SaveStateSnapshotV1 s;
    s.motion = world->motion.capture_snapshot_v1();
    // A restored text slot always comes back marked for redrawing.
    for (auto& t : s.motion.text.items) t.dirty = true;
    s.audio.bgm = world->bgm.capture_snapshot_v1();
    s.audio.se = world->se.capture_snapshot_v1();
    {
      auto g = lock_globals();
      s.globals_non_volatile = g->snapshot_non_volatile();
      // Volatile globals are added after the non-volatile ones, so a change to either kind alters
      // the bytes.
      for (Variant v : g->snapshot_volatile_globals()) s.globals_non_volatile.push_back(v);
    }
    s.vm = threads.capture_snapshot_v1();
    auto bytes = snapshot_codec::encode(s);
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : std::vector<uint8_t>{};
  }

  SaveStateSnapshotV1 capture() {
    // SaveStateSnapshotV1::capture takes the thread snapshot from pending_vm_snapshot, so it is
    // encoded and placed there first.
    world->save.pending_vm_snapshot = snapshot_codec::EncodedRecord{*snapshot_codec::encode(threads.capture_snapshot_v1())};
    return SaveStateSnapshotV1::capture(*world);
  }

  // Changes every kind of saved state.
  void change_everything() {
    ok("PrimSetXY", {I(2), I(300), I(300)});
    ok("GraphLoad", {I(6), S("pics/red")});
    ok("ColorSet", {I(3), I(9), I(9), I(9), I(9)});
    lock_globals()->set(0, I(12));
    lock_globals()->set(3, I(100));
    // Restarting thread 0 at 40 moves its cursor away from the saved 10.
    threads.thread_start(0, 40);
  }
};

TEST(SaveState, ChunkRoundTripRestoresEverySavedMemberAndKeepsVolatileGlobals) {
  SnapshotWorld w;
  const SaveStateSnapshotV1 saved = w.capture();
  EXPECT_FALSE(w.world->save.pending_vm_snapshot) << "the capture takes the pending thread snapshot";
  // The chunk is added after three unrelated bytes, so decoding cannot depend on the chunk being
  // the whole file.
  std::vector<uint8_t> file = {1, 2, 3};
  ASSERT_TRUE(append_state_chunk_v1(file, saved).ok());
  auto decoded = try_decode_state_chunk_v1<SaveStateSnapshotV1>(file);
  ASSERT_TRUE(decoded.ok()) << decoded.error().to_string();
  ASSERT_TRUE(*decoded);

  const std::vector<uint8_t> at_save = w.state_bytes();
  w.change_everything();
  ASSERT_TRUE((*decoded)->apply(*w.world, w.threads, kCodeEnd).ok());
  EXPECT_EQ(w.world->motion.prim_manager.prim(2).x, 10);
  // Graph 6 was loaded only after the save, so apply must leave it empty.
  EXPECT_FALSE(w.world->motion.graphs[6].image);
  EXPECT_EQ(w.threads.context(0).cursor, 10u);
  EXPECT_EQ(w.threads.context(1).wait_ms, 300u);
  EXPECT_EQ(lock_globals()->value(0).debug(), "Int(11)");
  EXPECT_EQ(lock_globals()->value(3).debug(), "Int(100)") << "volatile globals keep their current values";
  // Once global 3 is put back to the 99 it held at save time, no difference is left, and the state
  // bytes match those taken before the change.
  lock_globals()->set(3, I(99));
  EXPECT_EQ(w.state_bytes(), at_save);
}

TEST(SaveState, WithoutAThreadSnapshotTheSaveHoldsFreshThreadsAndWarns) {
  SnapshotWorld w;
  // Captured with no pending thread snapshot, the save holds 32 contexts with no state bits, and a
  // warning is logged.
  const SaveStateSnapshotV1 s = SaveStateSnapshotV1::capture(*w.world);
  ASSERT_EQ(s.vm.contexts.size(), 32u);
  for (const auto& c : s.vm.contexts) EXPECT_EQ(c.state_bits, 0u);
  bool warned = false;
  for (const auto& l : w.logs)
    warned |= l.message == "SaveStateSnapshotV1: missing VM snapshot; save will not be resumable";
  EXPECT_TRUE(warned);
}

TEST(SaveState, FewerSavedGlobalsRestoreOnlyThoseKeys) {
  SnapshotWorld w;
  SaveStateSnapshotV1 s = w.capture();
  // Only one global is saved. Key 0 returns to 7, while key 1 keeps the 55 set after the capture.
  s.globals_non_volatile = {I(7)};
  lock_globals()->set(1, I(55));
  ASSERT_TRUE(s.apply(*w.world, w.threads, kCodeEnd).ok());
  EXPECT_EQ(lock_globals()->value(0).debug(), "Int(7)");
  EXPECT_EQ(lock_globals()->value(1).debug(), "Int(55)");
}

TEST(SaveState, VersionTwoIsRefusedAtDecoding) {
  SnapshotWorld w;
  SaveStateSnapshotV1 s = w.capture();
  // The chunk is written with version 2; only decoding refuses it.
  s.version = 2;
  std::vector<uint8_t> file;
  ASSERT_TRUE(append_state_chunk_v1(file, s).ok());
  auto decoded = try_decode_state_chunk_v1<SaveStateSnapshotV1>(file);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().to_string().find("unsupported SaveStateSnapshotV1 version: 2"), std::string::npos);
}

// Each hostile snapshot is refused and leaves the game byte for byte as it was.
TEST(SaveState, RefusedSnapshotsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(SaveStateSnapshotV1&)> damage;
    const char* message;
  };
  const Case cases[] = {
      {"music version 2", [](auto& s) { s.audio.bgm.version = 2; }, "unsupported BgmPlayerSnapshotV1 version: 2"},
      {"effect version 2", [](auto& s) { s.audio.se.version = 2; }, "unsupported SePlayerSnapshotV1 version: 2"},
      {"music slot out of range", [](auto& s) {
         BgmSlotSnapshotV1 r;
         // Slot 4 for music and slot 256 for effects are both expected to be refused as out of
         // range.
         r.slot = 4;
         s.audio.bgm.slots.push_back(r);
       }, "out of range"},
      {"effect slot out of range", [](auto& s) {
         SeSlotSnapshotV1 r;
         r.slot = 256;
         s.audio.se.slots.push_back(r);
       }, "out of range"},
      {"a sound that no longer exists",
       [](auto& s) {
         SeSlotSnapshotV1 r;
         r.slot = 3;
         r.path = "se/gone.ogg";
         s.audio.se.slots.push_back(r);
       }, "se/gone.ogg"},
      {"a picture that no longer decodes",
       [](auto& s) {
         // With rgba cleared, apply must load each picture again from its path. pics/broken is a
         // six-byte file that fails to decode, reported for slot 5.
         for (auto& g : s.motion.graphs) g.texture_path = "pics/broken", g.rgba.reset();
       },
       "restore picture slot 5"},
      {"a picture whose file is gone",
       [](auto& s) {
         for (auto& g : s.motion.graphs) g.texture_path = "pics/gone", g.rgba.reset();
       },
       "pics/gone"},
      {"thread cursor outside the code", [](auto& s) { s.vm.contexts[0].cursor = kCodeEnd + 5; }, "invalid thread snapshot"},
      {"31 threads", [](auto& s) { s.vm.contexts.pop_back(); }, "31 contexts"},
      {"current thread 32", [](auto& s) { s.vm.current_id = 32; }, "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotWorld w;
    w.files->files["pics/broken"] = {'h', 'z', 'c', '1', 0, 0};
    SaveStateSnapshotV1 s = w.capture();
    w.change_everything();
    // The snapshot is captured before change_everything and the bytes are taken after it. Equal
    // bytes afterwards show that the refused apply left no trace of the saved state.
    const std::vector<uint8_t> before = w.state_bytes();
    c.damage(s);
    Status st = s.apply(*w.world, w.threads, kCodeEnd);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().to_string().find(c.message), std::string::npos) << st.error().to_string();
    EXPECT_EQ(w.state_bytes(), before);
  }
}

TEST(SaveState, TheLoadFadeKeepsRunningOverTheRestoredPicture) {
  SnapshotWorld w;
  const SaveStateSnapshotV1 s = w.capture();
  w.world->motion.dissolve2.start_load_fade();
  ASSERT_TRUE(s.apply(*w.world, w.threads, kCodeEnd).ok());
  EXPECT_TRUE(w.world->motion.dissolve2.transitioning());
  // The fade started before apply keeps running, with its 600 ms duration, over the restored
  // picture.
  EXPECT_EQ(w.world->motion.dissolve2.dur_ms, 600u);
}

// A slot that cannot be loaded whole is refused like a missing one: the game
// stays where it was and no slot becomes current.
TEST(SaveState, ASlotThatCannotBeLoadedWholeChangesNothing) {
  const std::string texts[3] = {"title", "scene", "content"};
  auto slot_file = [&](const SaveStateSnapshotV1& s) {
    auto bytes = build_save_header(SaveTime{}, texts, Nls::UTF8, 0);
    // After the save header come 96 x 72 x 4 = 27648 picture bytes, then the state chunk at the
    // end of the file.
    bytes.resize(bytes.size() + 96 * 72 * 4);
    EXPECT_TRUE(append_state_chunk_v1(bytes, s).ok());
    return bytes;
  };
  const struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const SaveStateSnapshotV1&)> damage;
  } cases[] = {
      {"no state chunk", [](auto& f, const auto&) { f.resize(*SaveItem::header_len(f) + 96 * 72 * 4); }},
      {"damaged tag", [](auto& f, const auto&) { f.back() ^= 0x20; }},
      {"last byte cut", [](auto& f, const auto&) { f.pop_back(); }},
      {"length beyond the file", [](auto& f, const auto&) { f[f.size() - 5] = 0x7F; }},
      {"state version 2", [&](auto& f, const auto& s) {
         SaveStateSnapshotV1 v2 = s;
         v2.version = 2;
         f = slot_file(v2);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    SnapshotWorld w;
    w.world->save.set_storage(StdDir::create(dir.str()));
    const SaveStateSnapshotV1 saved = w.capture();
    auto file = slot_file(saved);
    c.damage(file, saved);
    // The file is stored under the first name save_slot_names(3) gives. The whole-file load below
    // shows that load_slot_state reads it for slot 3.
    dir.put(save_slot_names(3)[0], file);
    w.change_everything();
    const std::vector<uint8_t> before = w.state_bytes();
    load_slot_state(*w.world, 3, w.threads, kCodeEnd);
    EXPECT_EQ(w.state_bytes(), before);
    // A refused load leaves no slot current (-1) and the title empty.
    EXPECT_EQ(w.world->save.current_slot, -1);
    EXPECT_EQ(w.world->save.current_title, "");
  }
  // The same slot whole loads.
  testing::TempDir dir;
  SnapshotWorld w;
  w.world->save.set_storage(StdDir::create(dir.str()));
  dir.put(save_slot_names(3)[0], slot_file(w.capture()));
  w.change_everything();
  const std::vector<uint8_t> changed = w.state_bytes();
  load_slot_state(*w.world, 3, w.threads, kCodeEnd);
  // The whole file loads. The state moves away from the changed one, slot 3 becomes current, and
  // its title is "title", the first header text.
  EXPECT_NE(w.state_bytes(), changed);
  EXPECT_EQ(w.world->save.current_slot, 3);
  EXPECT_EQ(w.world->save.current_title, "title");
}

}  // namespace
}  // namespace zantho::test
