// The save and load host functions and the older dialect's: the requests they
// set, the arguments they refuse, and the older dialect's own records.
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/std_storage.hpp"
#include "support/file_test_util.hpp"
#include "support/world_fixture.hpp"
#include "syscalls/legacy_state.hpp"

namespace zantho::test {
namespace {

// The legacy text, character and menu records are held by free functions outside GameData. Calling
// reset_legacy_state here means each test world starts with them empty.
struct SaveWorld : MotionWorld {
  SaveWorld() { reset_legacy_state(); }
  SaveManager& save() { return world->save; }
};

TEST(SaveLoadSyscalls, RequestsAndRefusals) {
  SaveWorld w;
  // Slot 1000 is refused. Slot 4 requests a save with a snapshot and becomes the current slot.
  w.ok("SaveWrite", {I(1000)});
  EXPECT_FALSE(w.save().save_requested);
  EXPECT_EQ(w.take_logs(), (std::vector<std::string>{"save_write: invalid slot : 1000"}));
  w.ok("SaveWrite", {I(4)});
  EXPECT_TRUE(w.save().save_requested);
  EXPECT_TRUE(w.save().snapshot_wanted);
  EXPECT_EQ(w.save().current_slot, 4);

  // Load returns True, records the slot and starts the dissolve2 transition; slot -1 returns Nil.
  EXPECT_EQ(w.ok("Load", {I(5)}).debug(), "True");
  EXPECT_TRUE(w.save().load_requested);
  EXPECT_EQ(w.save().load_slot, 5);
  EXPECT_TRUE(w.world->motion.dissolve2.transitioning());
  EXPECT_EQ(w.ok("Load", {I(-1)}).debug(), "Nil");

  // On unwritten slot 9, first arguments 7, 8 and 4 return 65535, 255 and an empty string. With no
  // arguments the call returns Nil and logs nothing.
  EXPECT_EQ(w.ok("SaveData", {I(7), I(9)}).debug(), "Int(65535)");
  EXPECT_EQ(w.ok("SaveData", {I(8), I(9)}).debug(), "Int(255)");
  EXPECT_EQ(w.ok("SaveData", {I(4), I(9)}).debug(), "String(\"\")");
  w.take_logs();
  EXPECT_EQ(w.ok("SaveData", {}).debug(), "Nil");
  EXPECT_TRUE(w.take_logs().empty());

  // A 10 by 10 thumbnail size is raised to width 96, while 200 by 150 is kept as given.
  w.ok("SaveThumbSize", {I(10), I(10)});
  EXPECT_EQ(w.save().thumb_width, 96u);
  w.ok("SaveThumbSize", {I(200), I(150)});
  EXPECT_EQ(w.save().thumb_width, 200u);
  EXPECT_EQ(w.save().thumb_height, 150u);

  // A non-string title leaves the current title empty.
  w.ok("SaveCreate", {I(0), I(3)});
  EXPECT_EQ(w.save().current_title, "");
  w.ok("SaveCreate", {I(0), S("Chapter")});
  EXPECT_EQ(w.save().current_title, "Chapter");
}

// A fresh engine copies a slot that an earlier run wrote; a missing slot is
// not copied and the failure is said.
TEST(SaveLoadSyscalls, CopyOfASlotNotReadInThisRun) {
  testing::TempDir dir;
  SaveWorld w;
  w.world->nls = Nls::UTF8;
  // Saves go to a temporary directory. Slot 2's header file is written there directly, so the
  // engine has not read it in this run.
  w.save().set_storage(StdDir::create(dir.str()));
  const std::string texts[3] = {"earlier", "scene", "content"};
  dir.put(save_slot_names(2)[0], build_save_header(SaveTime{}, texts, Nls::UTF8, 0));
  // First argument 3 copies slot 2 to slot 3 byte for byte. First argument 4 then reads slot 3's
  // first text.
  w.ok("SaveData", {I(3), I(2), I(3)});
  EXPECT_TRUE(w.take_logs().empty());
  EXPECT_EQ(dir.get(save_slot_names(3)[0]), dir.get(save_slot_names(2)[0]));
  EXPECT_EQ(w.ok("SaveData", {I(4), I(3)}).debug(), "String(\"earlier\")");

  // Copying from missing slot 7 is logged and leaves no slot 8 file, and reading slot 8 with first
  // argument 1 gives Nil.
  w.ok("SaveData", {I(3), I(7), I(8)});
  EXPECT_EQ(w.take_logs(),
            std::vector<std::string>{"save_data: failed to copy save data: save slot 7 does not exist"});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / save_slot_names(8)[0]));
  EXPECT_EQ(w.ok("SaveData", {I(1), I(8)}).debug(), "Nil");
}

TEST(LegacySyscalls, TextRecords) {
  SaveWorld w;
  // With -1, TextHistory returns the record count, and only on_legacy_text_print adds records.
  w.ok("TextHistory", {I(3), T()});
  EXPECT_EQ(w.ok("TextHistory", {I(3), I(-1)}).debug(), "Int(0)");
  on_legacy_text_print("abc", 3);
  EXPECT_EQ(w.ok("TextHistory", {I(3), I(-1)}).debug(), "Int(1)");
  // TextDataGet index 0 is the newest print, and field 1 of a record holding only its text is Nil.
  EXPECT_EQ(w.ok("TextDataGet", {I(3), I(0), I(0)}).debug(), "String(\"abc\")");
  EXPECT_EQ(w.ok("TextDataGet", {I(3), I(0), I(1)}).debug(), "Nil");
  w.ok("TextDataSet", {I(3), I(0), S("name")});
  on_legacy_text_print("def", 3);
  on_legacy_text_print("ghi", 3);
  // After two more prints, the value set by TextDataSet is read at index 1, and TextHistory with 1
  // returns it too.
  EXPECT_EQ(w.ok("TextDataGet", {I(3), I(1), I(0)}).debug(), "String(\"name\")");
  EXPECT_EQ(w.ok("TextDataGet", {I(3), I(0), I(0)}).debug(), "String(\"ghi\")");
  EXPECT_EQ(w.ok("TextHistory", {I(3), I(1)}).debug(), "String(\"name\")");
  // The history holds at most 100 records.
  for (int i = 0; i < 101; ++i) on_legacy_text_print("x", 3);
  EXPECT_EQ(w.ok("TextHistory", {I(3), I(-1)}).debug(), "Int(100)");
  // TextHistory with 0 stops recording, so printing y leaves x as the newest record.
  w.ok("TextHistory", {I(3), I(0)});
  on_legacy_text_print("y", 3);
  EXPECT_EQ(w.ok("TextDataGet", {I(3), I(0), I(0)}).debug(), "String(\"x\")");
  // A new engine starts clean.
  reset_legacy_state();
  EXPECT_EQ(w.ok("TextHistory", {I(3), I(-1)}).debug(), "Int(0)");
}

TEST(LegacySyscalls, CharacterTableQuickSlotsAndClip) {
  SaveWorld w;
  w.ok("ColorSet", {I(5), I(10), I(20), I(30), I(255)});
  // Colour id 300 is refused, so nothing is added and entry 0 reads Nil.
  w.ok("ChrAdd", {S("a"), I(300), I(50), S("f")});
  EXPECT_EQ(w.ok("ChrGetVol", {I(0)}).debug(), "Nil");
  w.ok("ChrAdd", {S("a"), I(5), I(50), S("f")});
  // The entry keeps the colour it was added with. Changing colour 5 afterwards does not reach the
  // values that ChrGetRGB copies into colour 7.
  w.ok("ColorSet", {I(5), I(1), I(1), I(1), I(1)});
  w.ok("ChrGetRGB", {I(0), I(7)});
  const ColorItem c7 = w.world->motion.color_manager.colors[7];
  EXPECT_EQ(c7, (ColorItem{10, 20, 30, 255}));
  EXPECT_EQ(w.ok("ChrGetVol", {I(0)}).debug(), "Int(50)");
  // After 40 more adds only 32 entries exist: index 31 reads, and index 32 is Nil.
  for (int i = 0; i < 40; ++i) w.ok("ChrAdd", {S("a"), I(1), I(1), S("f")});
  EXPECT_EQ(w.ok("ChrGetVol", {I(31)}).debug(), "Int(1)");
  EXPECT_EQ(w.ok("ChrGetVol", {I(32)}).debug(), "Nil");

  // SaveQuick with an argument returns Nil and requests nothing; with no argument it requests slot
  // 0.
  EXPECT_EQ(w.ok("SaveQuick", {I(4)}).debug(), "Nil");
  EXPECT_FALSE(w.save().save_requested);
  w.ok("SaveQuick", {});
  EXPECT_TRUE(w.save().save_requested);
  EXPECT_EQ(w.save().current_slot, 0);
  EXPECT_EQ(w.ok("QuickState", {I(9)}).debug(), "Nil");

  // PrimSetClip on prim 1 sizes that primitive 640 by 480.
  w.ok("PrimSetClip", {I(1024)});
  w.ok("PrimSetClip", {I(1)});
  EXPECT_EQ(w.prim(1).w, 640);
  EXPECT_EQ(w.prim(1).h, 480);
}

TEST(LegacySyscalls, SaveFileAndLoadFileRaiseTheMenuRequest) {
  SaveWorld w;
  // take_pending_save_load_request returns the request and clears it, so a second take gives None.
  EXPECT_EQ(take_pending_save_load_request(), kLegacyRequestNone);
  w.ok("SaveFile", {});
  EXPECT_TRUE(w.save().snapshot_wanted);
  EXPECT_TRUE(legacy_save_load_menu_visible());
  EXPECT_EQ(take_pending_save_load_request(), kLegacyRequestSave);
  EXPECT_EQ(take_pending_save_load_request(), kLegacyRequestNone);
  w.ok("LoadFile", {});
  EXPECT_EQ(take_pending_save_load_request(), kLegacyRequestLoad);
}

}  // namespace
}  // namespace zantho::test
