/*
 * Checks how the global save is written to and read from storage, and how a loaded record is
 * applied to the engine's state. World owns every piece of state a global save touches and hands
 * it out through view(), so one World can write and another can read back from the same folder.
 * sample() fills a record with values that differ from World's defaults, and file_of() encodes it
 * as the single tagged chunk a global save file holds. The tests cover round trips, missing files
 * or storage, refused versions, and damaged, cut or unreadable files kept aside under .bad names.
 * They also cover out-of-range values brought into range on apply.
 */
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
  // Ten non-volatile globals, then two volatile values, one int and one string; the getter lambda
  // in view() hands these out when a save is written.
  VolatileGlobals<Value> globals{10, 2, {Value(5), Value(std::string("name"))}};
  // Stays empty until a load calls the setter lambda, so a test can tell whether volatile globals
  // were restored at all.
  std::optional<VolatileGlobals<Value>> restored;

  // The loader changes the World's own fields through the returned view: SaveAndLoadRoundTrip
  // reads b's fields after loading through b.view(). custom_fonts bounds the font id; with the
  // default 2, AppliedValuesAreBroughtIntoRange sees 99 become 1 and -100 become -5.
  GlobalSaveWorld<Value> view(int32_t custom_fonts = 2) {
    return GlobalSaveWorld<Value>{flags, readed_text, save, cursor, render_flag, first, close, font_id, font_name,
                                  custom_fonts, [this] { return globals; },
                                  [this](const VolatileGlobals<Value>& g) { restored = g; }};
  }
};

// Every field differs from World's defaults (cursor 2 against 0, font id 1 against -2), so
// whichever fields get applied show up in the World.
Record sample() {
  Record r;
  r.non_volatile_global_count = 10;
  r.volatile_global_count = 2;
  r.volatile_globals = {Value(7), Value()};
  r.flags = {{0, 0x81}};
  // A table of exactly kReadedTextWords words is applied; any other non-empty length is ignored
  // with a warning, as AppliedValuesAreBroughtIntoRange shows.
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

// A failed encode is recorded against the calling test, but the bytes built so far are still
// returned.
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
  // 0x3FFFF is 262143, the last word of the 262144-word table named in the length warning further
  // down, so the round trip reaches the table's far end.
  a.readed_text.set_word(0x3FFFF, 0x80000000);
  a.save.thumb_width = 120;
  a.save.thumb_height = 90;
  a.cursor = 3;
  a.font_id = -4;
  a.font_name = "MS Mincho";
  ASSERT_TRUE(save_global_savedata_v1(a.view()).ok());
  auto bytes = dir.get(kGlobalSavePath);
  // The tag is the last four bytes of the file, after the record.
  EXPECT_EQ(std::string(bytes.end() - 4, bytes.end()), "ZNTG");

  World b;
  b.save.set_storage(StdDir::create(dir.str()));
  auto view = b.view();
  // A Result holding a bool: ok and true means a record was found and applied, ok and false means
  // there was none.
  auto loaded = try_load_global_savedata_v1(view);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(*loaded);
  EXPECT_EQ(b.flags, a.flags);
  EXPECT_EQ(b.readed_text, a.readed_text);
  EXPECT_EQ(b.save.thumb_width, 120u);
  EXPECT_EQ(b.cursor, 3);
  EXPECT_EQ(b.font_id, -4);
  EXPECT_EQ(b.font_name, "MS Mincho");
  // Only the setter lambda sets restored, so these values came back through the file.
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
  // The view made before set_storage still reaches the folder, because it goes through the
  // SaveManager itself; the folder is empty, so there is still no record.
  EXPECT_FALSE(*try_load_global_savedata_v1(view));
}

// A storage whose reads of one file fail, as for a file the player may not read.
class UnreadableFile final : public ZanthoStorage {
 public:
  // Wraps a StdDir over the root. Only a full read of the one exact path fails; read_prefix,
  // rename_new and every other call pass through.
  UnreadableFile(std::string root, std::string unreadable) : dir_(std::move(root)), unreadable_(std::move(unreadable)) {}
  Result<std::vector<uint8_t>> read(std::string_view p) override {
    if (p == unreadable_) return Error(ZanthoError::Io, "permission denied");
    return dir_.read(p);
  }
  Result<std::vector<uint8_t>> read_prefix(std::string_view p, size_t n) override { return dir_.read_prefix(p, n); }
  Status write(std::string_view p, std::span<const uint8_t> b) override { return dir_.write(p, b); }
  bool exists(std::string_view p) override { return dir_.exists(p); }
  Status remove(std::string_view p) override { return dir_.remove(p); }
  Status rename_new(std::string_view from, std::string_view to) override { return dir_.rename_new(from, to); }
  Result<std::vector<std::string>> list(std::string_view f) override { return dir_.list(f); }
  Result<std::unique_ptr<ZanthoFile>> open(std::string_view p) override { return dir_.open(p); }

 private:
  StdDir dir_;
  std::string unreadable_;
};

// Three unusable files in turn. Each load renames the file aside under the next free .bad name
// before the following put replaces the path, and each is logged once as a warning.
TEST(GlobalSave, VersionAndDamage) {
  TempDir dir;
  World w;
  w.save.set_storage(StdDir::create(dir.str()));
  auto view = w.view();
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });

  // Version 2 decodes but is refused: the load is ok with no record and the cursor stays 0, yet
  // the file is still kept aside.
  Record v2 = sample();
  v2.version = 2;
  dir.put(kGlobalSavePath, file_of(v2));
  EXPECT_FALSE(*try_load_global_savedata_v1(view));
  EXPECT_EQ(w.cursor, 0);

  // Only the chunk frame, no record.
  dir.put(kGlobalSavePath, testing::from_hex("00 00 00 00 5A 4E 54 47"));
  auto r = try_load_global_savedata_v1(view);
  ASSERT_FALSE(r.ok());
  // chain()[0] is the outermost context of the error; the warning below shows the whole chain.
  EXPECT_EQ(r.error().chain()[0], "deserialize GlobalSaveDataV1");

  // A file that does not end in the tag is damaged, not absent.
  dir.put(kGlobalSavePath, testing::bytes_of("not a save"));
  EXPECT_FALSE(try_load_global_savedata_v1(view).ok());
  // After three failed loads the save writes normally, because each bad file was already moved
  // aside.
  EXPECT_TRUE(save_global_savedata_v1(view).ok());
  EXPECT_EQ(w.save.failed_writes(), 0u);

  // Each file the engine could not use was kept aside before anything replaced
  // it, none over another.
  EXPECT_EQ(dir.get("save/zantho_global.bin.bad"), file_of(v2));
  EXPECT_EQ(dir.get("save/zantho_global.bin.bad.1"), testing::from_hex("00 00 00 00 5A 4E 54 47"));
  EXPECT_EQ(dir.get("save/zantho_global.bin.bad.2"), testing::bytes_of("not a save"));
  // One line for each: why, and where the file went.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "cannot load the global save save/zantho_global.bin: unsupported version: 2; it is kept as "
                          "save/zantho_global.bin.bad and the game starts without it",
                          "cannot load the global save save/zantho_global.bin: deserialize GlobalSaveDataV1: "
                          "deserialize: unexpected end of data at offset 0 (need 2 bytes); it is kept as "
                          "save/zantho_global.bin.bad.1 and the game starts without it",
                          "cannot load the global save save/zantho_global.bin: no GlobalSaveDataV1 chunk (10 bytes); "
                          "it is kept as save/zantho_global.bin.bad.2 and the game starts without it"}));
}

// rename_new still works here, so a file that cannot be read is renamed aside, and the load
// returns the read error itself.
TEST(GlobalSave, AFileThatCannotBeReadIsKeptAside) {
  TempDir dir;
  World w;
  w.save.set_storage(std::make_shared<UnreadableFile>(dir.str(), kGlobalSavePath));
  auto view = w.view();
  dir.put(kGlobalSavePath, file_of(sample()));
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level, std::string_view, std::string_view m) { warnings.emplace_back(m); });
  auto r = try_load_global_savedata_v1(view);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "read save/zantho_global.bin: permission denied");
  EXPECT_EQ(warnings, std::vector<std::string>{"cannot load the global save save/zantho_global.bin: cannot read it: "
                                               "permission denied; it is kept as save/zantho_global.bin.bad and "
                                               "the game starts without it"});
  // The new save leaves the kept bytes in .bad untouched.
  ASSERT_TRUE(save_global_savedata_v1(view).ok());
  EXPECT_EQ(dir.get("save/zantho_global.bin.bad"), file_of(sample()));
}

// Every kept-aside name is taken, so the damaged file cannot be moved. That is logged as an error,
// not a warning, and no save may replace the file.
TEST(GlobalSave, AFileThatCannotBeKeptAsideIsNotReplaced) {
  TempDir dir;
  World w;
  w.save.set_storage(StdDir::create(dir.str()));
  auto view = w.view();
  for (size_t i = 0; i < kKeptAsideCopies; ++i) dir.put(kept_aside_name(kGlobalSavePath, i), "earlier");
  dir.put(kGlobalSavePath, testing::bytes_of("damaged"));
  std::vector<std::string> errors;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Error) errors.emplace_back(m);
  });
  EXPECT_FALSE(try_load_global_savedata_v1(view).ok());
  EXPECT_EQ(errors, std::vector<std::string>{
                        "cannot load the global save save/zantho_global.bin: no GlobalSaveDataV1 chunk (7 bytes); it "
                        "is not replaced: cannot keep save/zantho_global.bin aside: save/zantho_global.bin.bad to "
                        "save/zantho_global.bin.bad.9 all exist (move them away)"});
  // The refused save leaves the damaged bytes in place and counts one failed write.
  auto st = save_global_savedata_v1(view);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(),
            "not writing save/zantho_global.bin: the file there could not be used nor kept aside");
  EXPECT_EQ(dir.get(kGlobalSavePath), testing::bytes_of("damaged"));
  EXPECT_EQ(w.save.failed_writes(), 1u);
}

// Applies a record straight to the World, with no storage, to check how each out-of-range value is
// handled.
TEST(GlobalSave, AppliedValuesAreBroughtIntoRange) {
  World w;
  auto view = w.view(/*custom_fonts=*/2);
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  // Marks the current table, so a rejected table can be seen to leave it untouched.
  w.readed_text.set_word(5, 0x55);
  Record r = sample();
  r.readed_text.assign(1000, 1);
  // 0 and 100000 become 20 and 150, as checked below.
  r.thumb_width = 0;
  r.thumb_height = 100000;
  // -7 becomes 0.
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
  // Every proper prefix, the empty file included, must either fail or report no record; the cursor
  // staying at 0 shows none was applied. The whole file then loads and sets the cursor to sample's
  // 2.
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
