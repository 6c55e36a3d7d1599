/*
 * Tests TextManager's slot setup and settings: buffer size, speed, render scale and HiDPI. It also
 * covers its snapshot capture and restore, the read-text bitmap, and print length measured in the
 * game encoding. GaijiManager's nearest-size lookup and restore and HistoryManager's capped list
 * are checked too. Each test builds its own managers, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "text/gaiji_manager.hpp"
#include "text/history_manager.hpp"
#include "text/text_test_util.hpp"

namespace zantho {
namespace {

TEST(TextSlots, TextBuffStoresLow16BitsAndDefaults) {
  TextManager tm;
  // 70000 keeps its low 16 bits (70000 - 65536 = 4464), while the negative width comes out as 0.
  // Setting the buffer also loads the slot with default font index -2 and sizes 16 and 12.
  tm.set_text_buff(0, -5, 70000);
  EXPECT_EQ(tm.items[0].w, 0);
  EXPECT_EQ(tm.items[0].h, 4464);
  EXPECT_TRUE(tm.items[0].loaded);
  EXPECT_EQ(tm.items[0].text_font_idx1, -2);
  EXPECT_EQ(tm.items[0].text_size1, 16);
  EXPECT_EQ(tm.items[0].text_size2, 12);
  // Clearing a slot that was never set up changes nothing.
  tm.items[1].content_text = "keep";
  // Slot 1 is not loaded, so clearing it keeps its text and does not mark it dirty.
  tm.set_text_clear(1);
  EXPECT_EQ(tm.items[1].content_text, "keep");
  EXPECT_FALSE(tm.items[1].dirty);
}

TEST(TextSlots, SpeedZeroShowsEverythingAndOtherSpeedsRestart) {
  TextManager tm;
  text_test::print(tm, 0, 200, 50, "あい", 1);
  text_test::raster(tm, 0);
  const uint64_t total = tm.items[0].total_chars;
  ASSERT_GT(total, 0u);
  // The slot was printed at speed 1, so 5 ms reveal 5 units. Speed 0 then shows all of them, and
  // any other speed restarts at 0 and asks for a new raster.
  tm.tick(5, 0, false);
  EXPECT_EQ(tm.items[0].visible_chars, 5u);
  tm.set_text_speed(0, 0);
  EXPECT_EQ(tm.items[0].visible_chars, total);
  tm.set_text_speed(0, 3);
  EXPECT_EQ(tm.items[0].visible_chars, 0u);
  EXPECT_TRUE(tm.items[0].needs_reraster);
}

TEST(TextSlots, RenderScale) {
  TextManager tm;
  tm.set_text_buff(0, 100, 50);
  // 0.5, NaN and infinity are refused, and render_scale stays at 1.0.
  for (float bad : {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    tm.set_render_scale(bad);
    EXPECT_EQ(tm.render_scale(), 1.0f);
  }
  tm.set_render_scale(2.0f);
  EXPECT_EQ(tm.items[0].scale, 2.0f);
  tm.items[0].dirty = false;
  tm.set_render_scale(2.0f);
  EXPECT_FALSE(tm.items[0].dirty);  // the same scale again does nothing
  // Turning HiDPI off puts every slot at scale 1 but keeps the render scale. Turning it back on
  // restores 2 and marks loaded slots dirty.
  tm.set_hidpi_enabled(false);
  EXPECT_EQ(tm.items[0].scale, 1.0f);
  EXPECT_EQ(tm.effective_scale(), 1.0f);
  tm.items[0].dirty = false;
  tm.set_hidpi_enabled(true);
  EXPECT_EQ(tm.items[0].scale, 2.0f);
  EXPECT_TRUE(tm.items[0].dirty);
  EXPECT_EQ(tm.items[5].scale, 2.0f);
  EXPECT_FALSE(tm.items[5].dirty);  // a slot never set up takes the scale but is not redrawn
}

TEST(TextSnapshot, RoundTripRebuildsTokensAndClampsVisible) {
  TextManager tm;
  tm.set_text_buff(3, 300, 40);
  tm.items[3].ruby_text_mode = 2;
  tm.items[3].parse_content_text("[る|字]");
  tm.items[3].color1 = {1, 2, 3, 4};
  // The snapshot always carries all 32 slots.
  auto snap = tm.capture_snapshot_v1();
  ASSERT_EQ(snap.items.size(), 32u);
  // On restore, visible_chars beyond total_chars is clamped to it. Tokens are rebuilt from the
  // content text, and the slot is flagged for a new raster.
  snap.items[3].total_chars = 10;
  snap.items[3].visible_chars = 99;
  TextManager restored;
  ASSERT_TRUE(restored.apply_snapshot_v1(snap).ok());
  const TextItem& it = restored.items[3];
  EXPECT_EQ(it.color1, (ColorItem{1, 2, 3, 4}));
  EXPECT_EQ(it.tokens, tm.items[3].tokens);
  EXPECT_EQ(it.visible_chars, 10u);
  EXPECT_TRUE(it.needs_reraster);
  EXPECT_TRUE(it.dirty);
}

TEST(TextSnapshot, RefusesBadSnapshotsAndKeepsTheSlots) {
  TextManager tm;
  tm.set_text_buff(0, 100, 20);
  tm.items[0].parse_content_text("keep");
  const auto good = tm.capture_snapshot_v1();
  struct Case {
    const char* what;
    std::function<void(TextManagerSnapshotV1&)> spoil;
  } cases[] = {
      {"31 slots", [](auto& s) { s.items.pop_back(); }},
      {"40 slots", [](auto& s) { s.items.resize(40); }},
      {"ruby mode", [](auto& s) { s.items[2].ruby_text_mode = 7; }},
      {"wait index", [](auto& s) { s.items[2].next_wait_index = 1; }},
      {"wait order", [](auto& s) { s.items[2].wait_points = {{5, -1}, {2, -1}}; }},
      {"wait value", [](auto& s) { s.items[2].wait_points = {{0, -5}}; }},
  };
  for (const auto& c : cases) {
    TextManagerSnapshotV1 bad = good;
    // Slot 0 is changed as well, so "keep" surviving shows that a refused snapshot leaves every
    // slot as it was rather than partly applied.
    bad.items[0].content_text = "changed";
    c.spoil(bad);
    // Refused here are a slot count other than 32, ruby mode 7, a next_wait_index past the wait
    // list, wait units out of order, and a negative wait value other than -1.
    EXPECT_FALSE(tm.apply_snapshot_v1(bad).ok()) << c.what;
    EXPECT_EQ(tm.items.size(), 32u);
    EXPECT_EQ(tm.items[0].content_text, "keep") << c.what;
  }
}

TEST(ReadText, IndexedOnlyWithinItsSize) {
  TextManager tm;
  // Marking returns true only the first time. Number 5 is bit 5 of word 0.
  EXPECT_TRUE(tm.mark_text_read(5));
  EXPECT_FALSE(tm.mark_text_read(5));
  EXPECT_TRUE(tm.is_text_read(5));
  EXPECT_EQ(tm.readed_text[0], 1u << 5);
  // 0x7FFFFF is the highest number accepted and 0x800000 is refused.
  EXPECT_TRUE(tm.mark_text_read(0x7FFFFF));
  EXPECT_FALSE(tm.mark_text_read(0x800000));
  // A restored bitmap may be shorter; numbers past it read as unread and are not marked.
  auto snap = tm.capture_snapshot_v1();
  // Cut to two words, which is 64 numbers. Number 64 then falls outside, and marking it neither
  // succeeds nor grows the bitmap.
  snap.readed_text.assign_words(std::vector<uint32_t>{snap.readed_text[0], snap.readed_text[1]});
  ASSERT_TRUE(tm.apply_snapshot_v1(snap).ok());
  EXPECT_TRUE(tm.is_text_read(5));
  EXPECT_FALSE(tm.is_text_read(64));
  EXPECT_FALSE(tm.mark_text_read(64));
  EXPECT_EQ(tm.readed_text.size(), 2u);
}

TEST(PrintLimit, MeasuredInTheGameEncoding) {
  // Length is the byte count in the given encoding: two UTF-8 characters of 3 bytes each give 6.
  EXPECT_EQ(game_text_length(Nls::UTF8, "あい"), 6u);
  if (text_codec::encode(Nls::ShiftJIS, "あ").size() != 2) GTEST_SKIP() << "needs the Shift_JIS tables";
  std::string text;
  for (int i = 0; i < 255; ++i) text += "あ";  // 765 UTF-8 bytes
  // The 255 characters take 765 bytes in UTF-8 but 510 in Shift_JIS, which stays under the print
  // limit.
  EXPECT_EQ(game_text_length(Nls::ShiftJIS, text), 510u);
  EXPECT_LT(game_text_length(Nls::ShiftJIS, text), TextManager::kMaxPrintBytes);
  EXPECT_EQ(game_text_length(Nls::GBK, "中"), 2u);
}

struct NamedPicture : GaijiPicture {
  // Carries only an id, so a test can tell which picture a lookup returned; it has width 0 and no
  // mask.
  explicit NamedPicture(int id) : id(id) {}
  uint32_t width() const override { return 0; }
  std::optional<GaijiAlphaMask> export_alpha_mask() const override { return std::nullopt; }
  int id;
};

int picture_id(const GaijiItem* item) {
  // The cast assumes every picture stored in the manager is a NamedPicture.
  return item ? static_cast<const NamedPicture&>(*item->picture).id : -1;
}

TEST(Gaiji, NearestSize) {
  GaijiManager g;
  g.set_gaiji("k", 12, std::make_shared<NamedPicture>(12));
  g.set_gaiji("k", 16, std::make_shared<NamedPicture>(16));
  // Nearest size wins: 14 is 2 away from both 12 and 16 and takes 12, 15 takes 16, 200 takes 16,
  // and 0 takes 12.
  for (auto [want, got] : {std::pair{16, 16}, {14, 12}, {15, 16}, {200, 16}, {0, 12}, {12, 12}})
    EXPECT_EQ(picture_id(g.get("k", static_cast<uint8_t>(want))), got) << want;
  EXPECT_EQ(g.get("other", 16), nullptr);
  g.set_gaiji("k", 24, std::make_shared<NamedPicture>(1));
  // Setting the same key and size again replaces the picture, so only 3 entries remain.
  g.set_gaiji("k", 24, std::make_shared<NamedPicture>(2));
  EXPECT_EQ(picture_id(g.get("k", 24)), 2);
  EXPECT_EQ(g.entries().size(), 3u);

  struct Stored {
    std::string key;
    uint8_t size;
  };
  // An empty restore succeeds and drops all three existing entries.
  ASSERT_TRUE(g.apply_entries(std::vector<Stored>{}, [](const Stored&) -> Result<std::shared_ptr<const GaijiPicture>> {
                 return Error("unused");
               }).ok());
  EXPECT_TRUE(g.empty());
  // The first failing entry stops the restore; earlier ones stay.
  auto st = g.apply_entries(std::vector<Stored>{{"a", 12}, {"b", 12}, {"c", 12}},
                            [](const Stored& s) -> Result<std::shared_ptr<const GaijiPicture>> {
                              if (s.key == "b") return Error("read b");
                              return std::shared_ptr<const GaijiPicture>(std::make_shared<NamedPicture>(0));
                            });
  EXPECT_FALSE(st.ok());
  // "a" was restored before the failure, and "c" was never reached.
  EXPECT_NE(g.get("a", 12), nullptr);
  EXPECT_EQ(g.get("c", 12), nullptr);
}

TEST(History, KeepsTheNewestHundred) {
  HistoryManager h;
  // Pushing with nothing pending adds an entry with no name, content or voice.
  h.push();
  ASSERT_EQ(h.entries.size(), 1u);
  EXPECT_FALSE(h.entries[0].name || h.entries[0].content || h.entries[0].voice);
  for (int i = 0; i < 101; ++i) {
    h.pending_name = "n" + std::to_string(i);
    h.pending_voice = i;
    h.push();
    // Each push takes the pending name and voice and clears them.
    EXPECT_FALSE(h.pending_name || h.pending_voice);
  }
  ASSERT_EQ(h.entries.size(), 100u);
  // The newest entry is at index 0. After 102 pushes the list is capped at 100, so the empty entry
  // and "n0" have dropped off.
  EXPECT_EQ(h.entries[0].name, "n100");
  EXPECT_EQ(h.entries[99].name, "n1");
  h.push();
  EXPECT_FALSE(h.entries[0].name);
}

}  // namespace
}  // namespace zantho
