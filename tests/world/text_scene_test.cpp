// Text in the frame: the reveal step of the scene, uploads into picture slots
// 4064 + n, gaiji registration and the text part of the saved visual state.
#include <gtest/gtest.h>

#include "vm/global.hpp"
#include "world/save_state_record.hpp"
#include "world/scene_update.hpp"
#include "support/world_fixture.hpp"

namespace zantho::test {
namespace {

// A one-bit glyph picture of w x h, every pixel set.
std::vector<uint8_t> glyph_picture(uint16_t w, uint16_t h) {
  picture::EncodeOptions o;
  o.texture_type = 4;
  o.width = w;
  o.height = h;
  return picture::encode(o, std::vector<uint8_t>(size_t(w) * h, 1));
}

struct TextWorld : MotionWorld {
  TextWorld() { lock_globals()->init(4, 4); }
  ~TextWorld() { lock_globals()->init(0, 0); }
  TextItem& slot(size_t id) { return mm().text_manager.items[id]; }
  // A white text in slot `id`, printed by `thread` at `speed`.
  void print(int32_t id, int32_t speed, uint32_t thread, std::string text, int32_t wait_mode = 0) {
    ok("TextBuff", {I(id), I(300), I(40)});
    ok("TextColor", {I(id), I(2), I(1), I(1)});
    ok("TextFunction", {I(id), I(0), I(0), I(wait_mode)});
    ok("TextSpeed", {I(id), I(speed)});
    world->current_thread_id = thread;
    ok("TextPrint", {I(id), S(std::move(text))});
  }
  std::vector<uint32_t> resumed() {
    std::vector<uint32_t> out;
    for (const ThreadRequest& r : world->requests.take_all())
      if (r.kind == ThreadRequest::TextResume) out.push_back(r.a);
    return out;
  }
};

TEST(TextScene, TimedPrintsRevealAndResumeTheirThreadsInSlotOrder) {
  TextWorld w;
  w.print(4, 1, 9, "あい");
  w.print(1, 1, 3, "うえ");
  (void)w.world->requests.take_all();
  const uint64_t total = std::max(w.slot(1).total_chars, w.slot(4).total_chars);
  ASSERT_GT(total, 16u);
  TesskaScene::advance_world(*w.world, 16, false);
  EXPECT_EQ(w.slot(1).visible_chars, 16u);
  EXPECT_EQ(w.slot(4).visible_chars, 16u);
  EXPECT_TRUE(w.mm().graphs[kTextGraphBase + 1].image);  // the partial reveal is shown
  EXPECT_TRUE(w.resumed().empty());
  TesskaScene::advance_world(*w.world, total, false);
  EXPECT_EQ(w.resumed(), (std::vector<uint32_t>{3, 9}));
  EXPECT_FALSE(w.slot(1).print_waiter);
  TesskaScene::advance_world(*w.world, 16, false);
  EXPECT_TRUE(w.resumed().empty());  // reported once
}

TEST(TextScene, ASkippingFrameShowsEverythingAndPassesEveryWait) {
  TextWorld w;
  w.print(0, 300000, 2, "あ{}い{50}う", 2);
  ASSERT_EQ(w.slot(0).wait_points.size(), 2u);
  (void)w.world->requests.take_all();
  w.world->input.control_pulse = true;
  TesskaScene::advance_world(*w.world, 16, true);
  EXPECT_EQ(w.slot(0).visible_chars, w.slot(0).total_chars);
  EXPECT_FALSE(w.slot(0).pending_special_wait);
  EXPECT_EQ(w.resumed(), std::vector<uint32_t>{2});
}

TEST(TextScene, TheFramesLeftClickReleasesAClickWait) {
  TextWorld w;
  w.print(0, 1, 2, "あ{}い", 2);
  (void)w.world->requests.take_all();
  for (int i = 0; i < 10; ++i) TesskaScene::advance_world(*w.world, 16, false);
  ASSERT_TRUE(w.slot(0).pending_special_wait);
  const uint64_t held = w.slot(0).visible_chars;
  // A right click or a held button does not count; only a left press in this frame.
  w.world->input.notify_mouse_down(InputManager::kRightKey);
  w.world->input.frame_rollover();
  TesskaScene::advance_world(*w.world, 16, false);
  EXPECT_TRUE(w.slot(0).pending_special_wait);
  w.world->input.notify_mouse_down(InputManager::kLeftKey);
  w.world->input.frame_rollover();
  TesskaScene::advance_world(*w.world, 16, false);
  EXPECT_FALSE(w.slot(0).pending_special_wait);
  EXPECT_EQ(w.slot(0).visible_chars, std::min<uint64_t>(held + 16, w.slot(0).total_chars));
  EXPECT_GT(w.slot(0).visible_chars, held);
}

TEST(TextScene, ASlotShownByAFadingPrimitiveIsNotUploaded) {
  TextWorld w;
  Prim& p = w.prim(10);
  p.typ = PrimType::PrimTypeText;
  p.text_index = 3;
  ASSERT_TRUE(w.mm().alpha_motions.push_motion(10, 255, 0, 100, 1, false).ok());
  w.print(3, 0, 0, "消える");
  EXPECT_FALSE(w.mm().graphs[kTextGraphBase + 3].image);
  EXPECT_TRUE(w.slot(3).dirty);
  for (int i = 0; i < 5; ++i) TesskaScene::advance_world(*w.world, 16, false);  // 80 of 100 ms
  EXPECT_FALSE(w.mm().graphs[kTextGraphBase + 3].image);
  // Once the fade is over the slot is drawn on the next frame.
  for (int i = 0; i < 3; ++i) TesskaScene::advance_world(*w.world, 16, false);
  EXPECT_TRUE(w.mm().graphs[kTextGraphBase + 3].image);
}

TEST(TextScene, GaijiLoadRegistersTheGlyph) {
  TextWorld w;
  w.files->files["gaiji/heart.bmp"] = glyph_picture(14, 12);
  w.ok("GaijiLoad", {S("heart"), I(16), S("gaiji/heart.bmp")});
  const GaijiItem* item = w.mm().gaiji_manager.get("heart", 20);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->size, 16);
  EXPECT_EQ(item->picture->width(), 14u);
  auto mask = item->picture->export_alpha_mask();
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->alpha, std::vector<uint8_t>(14 * 12, 255));
  // Not a glyph file: an error result, the older registration stays.
  w.files->files["bad.bmp"] = {1, 2, 3};
  EXPECT_FALSE(w.call("GaijiLoad", {S("heart"), I(16), S("bad.bmp")}).ok());
  EXPECT_EQ(w.mm().gaiji_manager.get("heart", 16)->picture->width(), 14u);
}

TEST(TextScene, SavedStateCarriesTextAndGaijiAndALoadIsAllOrNothing) {
  TextWorld w;
  w.files->files["g.bmp"] = glyph_picture(10, 10);
  w.ok("GaijiLoad", {S("star"), I(24), S("g.bmp")});
  w.print(6, 0, 0, "保存");
  w.mm().text_manager.mark_text_read(77);
  const MotionManagerSnapshotV1 saved = w.mm().capture_snapshot_v1();
  EXPECT_EQ(saved.gaiji.size(), 1u);
  EXPECT_EQ(saved.text.items[6].content_text, "保存");
  for (const auto& g : saved.graphs) EXPECT_LT(g.id, kTextGraphBase);  // text rasters are rebuilt

  TextWorld other;
  other.files->files["g.bmp"] = glyph_picture(10, 10);
  ASSERT_TRUE(other.mm().apply_snapshot_v1(saved, *other.files).ok());
  EXPECT_EQ(other.slot(6).content_text, "保存");
  EXPECT_TRUE(other.mm().text_manager.is_text_read(77));
  ASSERT_NE(other.mm().gaiji_manager.get("star", 24), nullptr);
  TesskaScene::advance_world(*other.world, 16, false);
  EXPECT_TRUE(other.mm().graphs[kTextGraphBase + 6].image);  // drawn again from the text state

  // A glyph file that no longer decodes, or a damaged text record: refused, nothing changed.
  TextWorld target;
  target.print(2, 0, 0, "今");
  target.files->files["g.bmp"] = {9, 9, 9};
  const MotionManagerSnapshotV1 before = target.mm().capture_snapshot_v1();
  EXPECT_FALSE(target.mm().apply_snapshot_v1(saved, *target.files).ok());
  MotionManagerSnapshotV1 damaged = saved;
  damaged.text.items.pop_back();
  target.files->files["g.bmp"] = glyph_picture(10, 10);
  EXPECT_FALSE(target.mm().apply_snapshot_v1(damaged, *target.files).ok());
  EXPECT_EQ(target.mm().capture_snapshot_v1(), before);
  EXPECT_TRUE(target.mm().gaiji_manager.empty());
}

// A save does not say which slot a waiting thread printed into. After a load,
// each thread saved waiting for its text waits until every reveal the save left
// unfinished has finished (and goes on at once when none is); the waits of the
// threads the load replaced are dropped.
TEST(TextScene, ThreadsLoadedWaitingForTheirTextWaitForTheRestoredReveals) {
  TextWorld w;
  w.print(3, 1, 2, "あ{}い", 2);  // thread 2: held at a click wait
  w.print(5, 1, 4, "かきくけこさしすせそ");  // thread 4: still revealing
  (void)w.world->requests.take_all();
  for (int i = 0; i < 4; ++i) TesskaScene::advance_world(*w.world, 16, false);
  ASSERT_TRUE(w.slot(3).pending_special_wait);
  ASSERT_LT(w.slot(5).visible_chars, w.slot(5).total_chars);
  ThreadManager at_save;
  for (uint32_t t : {2u, 4u}) {
    at_save.thread_start(t, 100);
    at_save.context(t).state_bits = ThreadState::TEXT_SUSPEND;
  }
  auto capture = [&] {
    w.world->save.pending_vm_snapshot = snapshot_codec::EncodedRecord{*snapshot_codec::encode(at_save.capture_snapshot_v1())};
    return SaveStateSnapshotV1::capture(*w.world);
  };
  const SaveStateSnapshotV1 unfinished = capture();
  auto click = [&] {
    w.world->input.notify_mouse_down(InputManager::kLeftKey);
    w.world->input.frame_rollover();
    TesskaScene::advance_world(*w.world, 16, false);
    w.world->input.notify_mouse_up(InputManager::kLeftKey);
    w.world->input.frame_rollover();
  };
  auto suspended = [](const ThreadManager& threads, uint32_t t) {
    return (threads.context(t).state_bits & ThreadState::TEXT_SUSPEND) != 0;
  };
  auto load = [&](const SaveStateSnapshotV1& s) {
    // The game went on meanwhile: thread 9 waits for a new print into slot 3.
    w.print(3, 1, 9, "今");
    (void)w.world->requests.take_all();
    ThreadManager threads;
    Status st = s.apply(*w.world, threads, 1000);
    EXPECT_TRUE(st.ok()) << st.error().to_string();
    return threads;
  };

  {
    ThreadManager threads = load(unfinished);
    EXPECT_TRUE(suspended(threads, 2) && suspended(threads, 4));
    for (int i = 0; i < 20; ++i) TesskaScene::advance_world(*w.world, 16, false);
    EXPECT_EQ(w.slot(5).visible_chars, w.slot(5).total_chars);
    EXPECT_TRUE(w.resumed().empty()) << "slot 3 still waits for its click";
    click();
    for (int i = 0; i < 10; ++i) TesskaScene::advance_world(*w.world, 16, false);
    EXPECT_EQ(w.resumed(), (std::vector<uint32_t>{2, 4}));
  }
  {
    ThreadManager threads = load(unfinished);
    w.world->release_text_slots(4);  // thread 4 started again: it waits no more
    click();
    for (int i = 0; i < 20; ++i) TesskaScene::advance_world(*w.world, 16, false);
    EXPECT_EQ(w.resumed(), std::vector<uint32_t>{2});
  }
  {
    const SaveStateSnapshotV1 finished = capture();  // every reveal ended above
    ThreadManager threads = load(finished);
    EXPECT_EQ(threads.context(2).state_bits, ThreadState::RUNNING);
    EXPECT_EQ(threads.context(4).state_bits, ThreadState::RUNNING);
    for (int i = 0; i < 10; ++i) TesskaScene::advance_world(*w.world, 16, false);
    EXPECT_TRUE(w.resumed().empty()) << "thread 9's wait went with the state it belonged to";
  }
}

}  // namespace
}  // namespace zantho::test
