#include <gtest/gtest.h>

#include "storage/std_storage.hpp"
#include "saves/global_savedata.hpp"
#include "support/file_test_util.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using testing::TempDir;
using Value = std::variant<std::monostate, int32_t, std::string>;
using Record = GlobalSaveDataT<Value>;

// The world parts a global save touches, owned by the test.
struct World {
  std::map<uint8_t, uint8_t> flags;
  ReadTextTable readed_text{kReadedTextWords};
  SaveManager save;
  int32_t cursor = 0, render_flag = 0, font_id = -2;
  bool first = false, close = false;
  std::string font_name = "MS Gothic";
  VolatileGlobals<Value> globals{10, 2, {Value(5), Value(std::string("name"))}};
  std::optional<VolatileGlobals<Value>> restored;

  GlobalSaveWorld<Value> view(int32_t custom_fonts = 2) {
    return GlobalSaveWorld<Value>{flags, readed_text, save, cursor, render_flag, first, close, font_id, font_name,
                                  custom_fonts, [this] { return globals; },
                                  [this](const VolatileGlobals<Value>& g) { restored = g; }};
  }
};

Record sample() {
  Record r;
  r.non_volatile_global_count = 10;
  r.volatile_global_count = 2;
  r.volatile_globals = {Value(7), Value()};
  r.flags = {{0, 0x81}};
  r.readed_text.assign(kReadedTextWords, 0);
  r.readed_text[3] = 0xF0;
  r.thumb_width = 160;
  r.thumb_height = 120;
  r.current_cursor_index = 2;
  r.render_flag = 1;
  r.is_first_frame = true;
  r.close_immediate = true;
  r.system_fontface_id = 1;
  r.current_font_name = "custom";
  return r;
}

std::vector<uint8_t> file_of(const Record& r) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(snapshot_codec::append_record_chunk(out, r, snapshot_codec::kGlobalTag, kGlobalSaveName).ok());
  return out;
}

TEST(GlobalSave, SaveAndLoadRoundTrip) {
  TempDir dir;
  World a;
  a.save.set_storage(StdDir::create(dir.str()));
  a.flags = {{1, 2}, {200, 0xFF}};
  a.readed_text.set_word(0x3FFFF, 0x80000000);
  a.save.thumb_width = 120;
  a.save.thumb_height = 90;
  a.cursor = 3;
  a.font_id = -4;
  a.font_name = "MS Mincho";
  ASSERT_TRUE(save_global_savedata_v1(a.view()).ok());
  auto bytes = dir.get(kGlobalSavePath);
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "ZNTG");

  World b;
  b.save.set_storage(StdDir::create(dir.str()));
  auto view = b.view();
  auto loaded = try_load_global_savedata_v1(view);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(*loaded);
  EXPECT_EQ(b.flags, a.flags);
  EXPECT_EQ(b.readed_text, a.readed_text);
  EXPECT_EQ(b.save.thumb_width, 120u);
  EXPECT_EQ(b.cursor, 3);
  EXPECT_EQ(b.font_id, -4);
  EXPECT_EQ(b.font_name, "MS Mincho");
  ASSERT_TRUE(b.restored.has_value());
  EXPECT_EQ(b.restored->non_volatile_count, 10);
  EXPECT_EQ(b.restored->values, a.globals.values);
}

TEST(GlobalSave, MissingFileOrStorageIsNoRecord) {
  TempDir dir;
  World w;
  auto view = w.view();
  EXPECT_FALSE(*try_load_global_savedata_v1(view));
  EXPECT_TRUE(save_global_savedata_v1(w.view()).ok());  // no storage: nothing written
  w.save.set_storage(StdDir::create(dir.str()));
  EXPECT_FALSE(*try_load_global_savedata_v1(view));
}

TEST(GlobalSave, VersionAndDamage) {
  TempDir dir;
  World w;
  w.save.set_storage(StdDir::create(dir.str()));
  auto view = w.view();
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });

  Record v2 = sample();
  v2.version = 2;
  dir.put(kGlobalSavePath, file_of(v2));
  EXPECT_FALSE(*try_load_global_savedata_v1(view));
  EXPECT_EQ(warnings, std::vector<std::string>{"GlobalSaveData: unsupported version: 2"});
  EXPECT_EQ(w.cursor, 0);

  // Only the chunk frame, no record.
  dir.put(kGlobalSavePath, testing::from_hex("00 00 00 00 5A 4E 54 47"));
  auto r = try_load_global_savedata_v1(view);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().chain()[0], "deserialize GlobalSaveDataV1");

  // A file that does not end in the tag is damaged, not absent, and is kept
  // aside before anything replaces it.
  dir.put(kGlobalSavePath, testing::bytes_of("not a save"));
  EXPECT_FALSE(try_load_global_savedata_v1(view).ok());
  auto kept = w.save.storage()->read(kDamagedGlobalSavePath);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, testing::bytes_of("not a save"));
  EXPECT_TRUE(save_global_savedata_v1(view).ok());
  EXPECT_EQ(*w.save.storage()->read(kDamagedGlobalSavePath), testing::bytes_of("not a save"));
}

TEST(GlobalSave, AppliedValuesAreBroughtIntoRange) {
  World w;
  auto view = w.view(/*custom_fonts=*/2);
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  w.readed_text.set_word(5, 0x55);
  Record r = sample();
  r.readed_text.assign(1000, 1);
  r.thumb_width = 0;
  r.thumb_height = 100000;
  r.current_cursor_index = -7;
  r.system_fontface_id = 99;
  apply_global_savedata(r, view);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "GlobalSaveDataV1: readed_text length mismatch: got=1000, expected=262144 (ignoring)"});
  EXPECT_EQ(w.readed_text.size(), kReadedTextWords);
  EXPECT_EQ(w.readed_text[5], 0x55u);
  EXPECT_EQ(w.save.thumb_width, 20u);
  EXPECT_EQ(w.save.thumb_height, 150u);
  EXPECT_EQ(w.cursor, 0);
  EXPECT_EQ(w.font_id, 1);
  EXPECT_EQ(w.flags, r.flags);

  warnings.clear();
  r.readed_text.clear();  // empty: kept, without a warning
  r.system_fontface_id = -100;
  apply_global_savedata(r, view);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(w.readed_text[5], 0x55u);
  EXPECT_EQ(w.font_id, -5);
}

TEST(GlobalSave, AFileCutAtAnyOffsetNeverLoads) {
  TempDir dir;
  World w;
  w.save.set_storage(StdDir::create(dir.str()));
  auto view = w.view();
  Record r = sample();
  r.readed_text.assign(16, 3);  // keeps the table short; applying ignores it
  auto whole = file_of(r);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    dir.put(kGlobalSavePath, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
    auto loaded = try_load_global_savedata_v1(view);
    EXPECT_FALSE(loaded.ok() && *loaded) << "cut at " << cut;
  }
  EXPECT_EQ(w.cursor, 0);  // nothing was applied
  dir.put(kGlobalSavePath, whole);
  EXPECT_TRUE(*try_load_global_savedata_v1(view));
  EXPECT_EQ(w.cursor, 2);
}

}  // namespace
}  // namespace zantho
