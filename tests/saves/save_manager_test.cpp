/*
 * Exercises SaveManager and SaveItem: parsing slot headers and thumbnails, the name forms of slot
 * files, rescans, and writes, deletes, copies and loads. It also covers files that cannot be
 * loaded. FlakyStorage wraps a real folder so writes can fail or be held at a gate while a test
 * looks at a write still in flight, and rename_new can be switched off. header() and slot_file()
 * build slot files from date bytes and three length-prefixed texts, then thumbnail bytes, then an
 * optional state chunk. Saves are queued by finalize_save_write or write_prepared_if_due, and
 * their outcome is collected by finish_writes or on destruction.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "storage/keep_aside.hpp"
#include "storage/std_storage.hpp"
#include "saves/save_manager.hpp"
#include "saves/save_state_chunk.hpp"
#include "support/file_test_util.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using testing::bytes_of;
using testing::TempDir;

// A storage over a folder whose writes can be made to fail, or held at their
// start until the test lets them go on.
class FlakyStorage final : public ZanthoStorage {
 public:
  explicit FlakyStorage(std::string root) : dir_(std::move(root)) {}
  // While true every write fails, and fail_next is left alone because the || skips its decrement.
  bool fail_writes = false;
  // Counted down on each write not already failed by fail_writes. With 1, the first write fails
  // and leaves 0, and the second succeeds and leaves -1.
  int fail_next = 0;  // the next writes that fail
  // Counts every attempt that got past the gate, failed or not.
  int writes = 0;
  // Writes that start after this wait at the gate until release().
  void hold() {
    std::lock_guard lock(gate_);
    held_ = true;
  }
  // Waits until a write is waiting at the gate.
  void wait_for_held_write() {
    // write() raises waiting_ under the same mutex and announces it on moved_, so this returns
    // once a writer has reached the gate.
    std::unique_lock lock(gate_);
    moved_.wait(lock, [&] { return waiting_ > 0; });
  }
  // The flag is cleared under the lock, then every waiter is woken: the held writers and any
  // wait_for_held_write.
  void release() {
    {
      std::lock_guard lock(gate_);
      held_ = false;
    }
    moved_.notify_all();
  }
  Result<std::vector<uint8_t>> read(std::string_view p) override { return dir_.read(p); }
  Result<std::vector<uint8_t>> read_prefix(std::string_view p, size_t n) override { return dir_.read_prefix(p, n); }
  // waiting_ is raised and announced before the wait, so wait_for_held_write can see the writer;
  // with the gate open the wait returns at once.
  Status write(std::string_view p, std::span<const uint8_t> b) override {
    {
      std::unique_lock lock(gate_);
      ++waiting_;
      moved_.notify_all();
      moved_.wait(lock, [&] { return !held_; });
      --waiting_;
    }
    ++writes;
    if (fail_writes || fail_next-- > 0) return Error(ZanthoError::Io);
    return dir_.write(p, b);
  }
  bool exists(std::string_view p) override { return dir_.exists(p); }
  Status remove(std::string_view p) override { return dir_.remove(p); }
  // With renames off, keeping a file aside fails with Unsupported, which
  // ASlotFileThatCannotBeKeptAsideIsNotReplaced expects.
  Status rename_new(std::string_view from, std::string_view to) override {
    if (!renames) return Error(ZanthoError::Unsupported);
    return dir_.rename_new(from, to);
  }
  Result<std::vector<std::string>> list(std::string_view f) override { return dir_.list(f); }
  Result<std::unique_ptr<ZanthoFile>> open(std::string_view p) override { return dir_.open(p); }
  bool renames = true;

 private:
  StdDir dir_;
  std::mutex gate_;
  std::condition_variable moved_;
  bool held_ = false;
  int waiting_ = 0;
};

// A stand-in for the whole-game snapshot: versioned, with a string and a vector.
struct StateV1 {
  uint16_t version = 1;
  std::string scene;
  std::vector<int32_t> values;
  ZANTHO_SNAPSHOT_FIELDS(version, scene, values)
};

// Seven fixed date bytes, which HeaderParsing expects back as the SaveTime it checks. Then title,
// scene and content follow, each after a two-byte length written low byte first: "T" adds 01 00
// 'T'.
std::vector<uint8_t> header(std::string_view title, std::string_view scene, std::string_view content) {
  std::vector<uint8_t> b = {0xE8, 0x07, 3, 5, 2, 14, 7};
  for (auto t : {title, scene, content}) {
    b.push_back(static_cast<uint8_t>(t.size()));
    b.push_back(static_cast<uint8_t>(t.size() >> 8));
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

// The header with a fixed scene and content, then thumb_bytes bytes of 0x7F as the thumbnail, then
// a state chunk when state is given.
std::vector<uint8_t> slot_file(std::string_view title, size_t thumb_bytes, const StateV1* state) {
  auto b = header(title, "scene", "content");
  b.resize(b.size() + thumb_bytes, 0x7F);
  if (state) {
    EXPECT_TRUE(append_state_chunk_v1(b, *state).ok());
  }
  return b;
}

// Each test gets its own folder and FlakyStorage, already installed in sm.
class Saves : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = std::make_shared<FlakyStorage>(dir.str());
    sm.set_storage(storage);
  }
  TempDir dir;
  std::shared_ptr<FlakyStorage> storage;
  SaveManager sm;
};

TEST(SaveItemTest, HeaderParsing) {
  auto h = header("T", "S", "C");
  auto item = SaveItem::load_from_mem(h, Nls::UTF8);
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->title, "T");
  EXPECT_EQ(item->scene_title, "S");
  EXPECT_EQ(item->script_content, "C");
  EXPECT_EQ(item->time, (SaveTime{2024, 3, 5, 2, 14, 7}));
  // Every cut inside the header is too short; a 12-byte header is one.
  for (size_t n = 0; n < h.size(); ++n) {
    auto r = SaveItem::load_from_mem(std::span<const uint8_t>(h).first(n), Nls::UTF8);
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error().to_string(), "invalid save data: too short");
  }
  // Length fields claiming the most possible.
  std::vector<uint8_t> huge = {0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_FALSE(SaveItem::load_from_mem(huge, Nls::UTF8).ok());
}

// f holds 8 bytes after an empty-text header. A 2x1 RGBA thumbnail needs 2*1*4 = 8, exactly those,
// while 3x1 needs 12. UINT32_MAX squared times 4 overflows the cursor; 65535*65535*4 fits but is
// far longer than the file.
TEST(SaveItemTest, Thumbnails) {
  auto f = header("", "", "");
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(*SaveItem::read_thumb_texture_from_mem(f, 2, 1), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(SaveItem::read_thumb_texture_from_mem(f, 3, 1).error().to_string(), "invalid save data: too short");
  EXPECT_EQ(SaveItem::read_thumb_texture_from_mem(f, UINT32_MAX, UINT32_MAX).error().to_string(), "cursor overflow");
  EXPECT_EQ(SaveItem::read_thumb_texture_from_mem(f, 65535, 65535).error().to_string(), "invalid save data: too short");
  // Bytes left over mean the thumbnail was written at another size.
  EXPECT_EQ(SaveItem::read_thumb_texture_from_mem(f, 1, 1).error().to_string(),
            "invalid save data: no thumbnail of 1x1: the file holds 8 bytes for it");
  // 0x5 asks for no bytes while 8 remain, so it fails; with nothing after the header the same size
  // succeeds and is empty.
  EXPECT_FALSE(SaveItem::read_thumb_texture_from_mem(f, 0, 5).ok());
  auto empty = header("", "", "");
  EXPECT_TRUE(SaveItem::read_thumb_texture_from_mem(empty, 0, 5)->empty());
}

// A slot written at 2x2 and read after SaveThumbSize changed to 2x1 or 4x4:
// never the chunk's bytes as pixels.
TEST(SaveItemTest, ThumbnailSizeIsCheckedAgainstTheStateChunk) {
  StateV1 state{1, "scene", {1, 2, 3}};
  auto f = slot_file("t", 2 * 2 * 4, &state);
  // The reader stops where the state chunk starts, so 16 bytes count as the thumbnail. 2x1 and 1x1
  // leave bytes over, and 4x4 (64) and 3x2 (24) need more than 16.
  EXPECT_EQ(*SaveItem::read_thumb_texture_from_mem(f, 2, 2), std::vector<uint8_t>(16, 0x7F));
  struct Case {
    uint32_t w, h;
    const char* error;
  };
  const Case cases[] = {
      {2, 1, "invalid save data: no thumbnail of 2x1: the file holds 16 bytes for it"},
      {1, 1, "invalid save data: no thumbnail of 1x1: the file holds 16 bytes for it"},
      {4, 4, "invalid save data: too short"},
      {3, 2, "invalid save data: too short"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SaveItem::read_thumb_texture_from_mem(f, c.w, c.h).error().to_string(), c.error) << c.w << "x" << c.h;
}

TEST(SaveItemTest, FileNameForms) {
  // The current form pads the slot to three digits behind zantho_, and the two older forms pad or
  // do not; for 123 those two coincide.
  EXPECT_EQ(save_slot_names(7), (std::array<std::string, 3>{"save/zantho_s007.bin", "save/s007.bin", "save/s7.bin"}));
  EXPECT_EQ(save_slot_names(123)[1], save_slot_names(123)[2]);
  struct Case {
    const char* name;
    std::optional<uint32_t> slot;
  } cases[] = {
      {"zantho_s007.bin", 7}, {"s007.bin", 7},        {"s7.bin", 7},          {"s999.bin", 999},
      {"zantho_s999.bin", 999}, {"s1000.bin", {}},    {"s-1.bin", {}},        {"s.bin", {}},
      {"S007.bin", {}},        {"s007.BIN", {}},       {"s+8.bin", {}},        {"s0007.bin", {}},
      {"zantho_s7.bin", {}},   {"zantho_s0007.bin", {}}, {"zantho_ss007.bin", {}}, {"s07.bin", {}},
      {"s18446744073709551617.bin", {}},
  };
  // Only those exact forms are accepted, for slots up to 999. A sign, a changed case, other
  // padding or an overflowing digit string gives no slot.
  for (const auto& c : cases) EXPECT_EQ(slot_from_file_name(c.name), c.slot) << c.name;
}

TEST_F(Saves, RescanMarksReadableSlotsAndPrefersTheCurrentName) {
  // Slot 7 has a current and an older file, and the current one's title wins. s+8 matches no form,
  // and s1000 is out of range. Slot 9's two short files are listed and count as one slot with an
  // empty title.
  dir.put("save/zantho_s007.bin", slot_file("new", 0, nullptr));
  dir.put("save/s7.bin", slot_file("old", 0, nullptr));
  dir.put("save/s+8.bin", slot_file("plus", 0, nullptr));
  dir.put("save/s009.bin", bytes_of("short"));
  dir.put("save/s9.bin", bytes_of("short"));  // a second name of slot 9: one warning only
  dir.put("save/s1000.bin", slot_file("big", 0, nullptr));
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  sm.refresh_all_savedata(Nls::UTF8);
  EXPECT_TRUE(sm.test_save_slot(7));
  EXPECT_EQ(sm.get_save_title(7), "new");
  EXPECT_FALSE(sm.test_save_slot(8));  // s+8.bin: no lookup would open it
  EXPECT_TRUE(sm.test_save_slot(9));   // listed, but its header is damaged
  EXPECT_EQ(sm.get_save_title(9), "");
  EXPECT_EQ(warnings, std::vector<std::string>{"refresh_all_savedata: slot 9: invalid save data: too short"});
  EXPECT_FALSE(sm.test_save_slot(1000));
}

TEST_F(Saves, MissingCacheAndLongHeaders) {
  // This first lookup caches slot 3 as missing, so the file put afterwards stays unseen until
  // refresh_all_savedata.
  EXPECT_FALSE(sm.test_save_slot(3));
  dir.put("save/s003.bin", slot_file(std::string(1000, 't'), 0, nullptr));
  EXPECT_FALSE(sm.test_save_slot(3));  // cached as missing until a rescan
  sm.refresh_all_savedata(Nls::UTF8);
  EXPECT_TRUE(sm.test_save_slot(3));
  EXPECT_EQ(sm.get_save_title(3), std::string(1000, 't'));  // needed the second, longer prefix
}

TEST_F(Saves, WriteBuildsTheHeaderCutsLongTextsAndZeroesAMissingDate) {
  // No date was set, so the seven date bytes are zero. The 70000-byte title is cut to 65535 and
  // its length field reads 0xFFFF. Size: 7 date bytes, 2 + 65535 for the title, 2 + 5 for "scene",
  // 2 for the empty content and 4 thumbnail bytes.
  sm.current_slot = 5;
  sm.current_title = std::string(70000, 'a');
  sm.current_scene_title = "scene";
  auto bytes = sm.build_save_file_bytes(Nls::UTF8, std::vector<uint8_t>{9, 9, 9, 9});
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7), std::vector<uint8_t>(7, 0));
  EXPECT_EQ(bytes[7], 0xFF);
  EXPECT_EQ(bytes[8], 0xFF);
  EXPECT_EQ(bytes.size(), 7u + 2 + 65535 + 2 + 5 + 2 + 4);
  // Written under the current name form, and the cut title becomes the slot's cached header.
  ASSERT_TRUE(sm.write_current_slot(bytes, Nls::UTF8).ok());
  EXPECT_EQ(dir.get("save/zantho_s005.bin"), bytes);
  EXPECT_EQ(sm.get_save_title(5).size(), 65535u);
  EXPECT_TRUE(sm.test_save_slot(5));
}

TEST_F(Saves, DeleteRemovesEveryNameOfTheSlot) {
  // Slot 4 under all three name forms; slot 5 must survive the delete.
  dir.put("save/zantho_s004.bin", slot_file("a", 0, nullptr));
  dir.put("save/s004.bin", slot_file("b", 0, nullptr));
  dir.put("save/s4.bin", slot_file("c", 0, nullptr));
  dir.put("save/s005.bin", slot_file("d", 0, nullptr));
  sm.refresh_all_savedata(Nls::UTF8);
  sm.delete_savedata(4);
  EXPECT_FALSE(sm.test_save_slot(4));
  // Every name of slot 4 is gone from disk, not only the one the rescan picked.
  EXPECT_EQ(*storage->list("save"), std::vector<std::string>{"s005.bin"});
  sm.refresh_all_savedata(Nls::UTF8);
  EXPECT_FALSE(sm.test_save_slot(4));
  sm.delete_savedata(4000);  // out of range: nothing
}

TEST_F(Saves, CopyWritesTheCurrentNameForm) {
  // The source exists only under an older name. The copy is byte for byte, thumbnail included, but
  // lands under the current name form.
  auto file = slot_file("older", 8, nullptr);
  dir.put("save/s12.bin", file);
  sm.refresh_all_savedata(Nls::UTF8);
  ASSERT_TRUE(sm.copy_savedata(12, 13, Nls::UTF8).ok());
  EXPECT_EQ(dir.get("save/zantho_s013.bin"), file);
  EXPECT_EQ(sm.get_save_title(13), "older");
  EXPECT_EQ(sm.copy_savedata(12, 1000, Nls::UTF8).error().to_string(), "save slot out of range");
}

// A fresh engine copies a slot an earlier run wrote without having read its
// header first; a slot that is not there, or not a slot file, is not copied.
TEST_F(Saves, CopyReadsTheSourceItselfAndFailsWithoutOne) {
  // No rescan runs here, so the copy has to read the source file from storage.
  dir.put("save/zantho_s012.bin", slot_file("earlier run", 8, nullptr));
  // Two bytes, too short for a header.
  dir.put("save/zantho_s014.bin", std::string_view("\x01\x02"));
  ASSERT_TRUE(sm.copy_savedata(12, 13, Nls::UTF8).ok());
  EXPECT_EQ(dir.get("save/zantho_s013.bin"), dir.get("save/zantho_s012.bin"));
  EXPECT_EQ(sm.get_save_title(13), "earlier run");

  auto missing = sm.copy_savedata(20, 21, Nls::UTF8);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), "save slot 20 does not exist");
  auto damaged = sm.copy_savedata(14, 15, Nls::UTF8);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().to_string(), "save slot 14: invalid save data: too short");
  // Neither failed copy left a destination file or a cached slot, and neither counts as a failed
  // write.
  for (uint32_t slot : {21u, 15u}) {
    EXPECT_FALSE(sm.test_save_slot(slot)) << slot;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / save_slot_names(slot)[0])) << slot;
  }
  EXPECT_EQ(sm.failed_writes(), 0u);

  // Without storage only a header seen in this run can be copied.
  SaveManager bare;
  // With no storage and no header seen, the copy fails as NotFound.
  EXPECT_EQ(bare.copy_savedata(1, 2, Nls::UTF8).error().kind(), ZanthoError::NotFound);
}

// Only the temporaries of the files the player writes, and only in the save
// folder, are removed at start-up.
TEST_F(Saves, StaleTemporariesOfThePlayersFilesAreRemoved) {
  // Removed names sit directly in save/, start with a dot, name zantho_global.bin, its .bad copy
  // or a zantho_ slot up to 999, and end in .tmp- plus six characters as here; four characters are
  // not enough.
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"save/.zantho_s007.bin.tmp-Ab12Cd", true},
      {"save/.zantho_s999.bin.tmp-000000", true},
      {"save/.zantho_global.bin.tmp-XyZ987", true},
      {"save/.zantho_global.bin.bad.tmp-XyZ987", true},
      {"save/.s007.bin.tmp-Ab12Cd", false},  // a name the player reads but never writes
      {"save/.zantho_s1000.bin.tmp-Ab12Cd", false},
      {"save/.zantho_s007.bin.tmp-Ab12", false},
      {"save/.notes.txt.tmp-Ab12Cd", false},
      {"save/zantho_s007.bin", false},
      {"save/zantho_global.bin.bad", false},
      {".zantho_s007.bin.tmp-Ab12Cd", false},  // outside the save folder
      {"save/sub/.zantho_s007.bin.tmp-Ab12Cd", false},
  };
  for (const auto& c : cases) dir.put(c.name, "x");
  sm.remove_stale_temporaries();
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(dir.path() / c.name), !c.removed) << c.name;
}

TEST_F(Saves, ThumbnailsAndReadErrors) {
  // Read straight from storage with no rescan: 16 bytes of 0x7F are exactly a 2x2 thumbnail, while
  // 3x2 needs 24.
  dir.put("save/zantho_s001.bin", slot_file("t", 2 * 2 * 4, nullptr));
  EXPECT_EQ(*sm.get_save_thumb(1, 2, 2), std::vector<uint8_t>(16, 0x7F));
  EXPECT_EQ(sm.get_save_thumb(1, 3, 2).error().to_string(), "invalid save data: too short");
  EXPECT_EQ(sm.get_save_thumb(2, 2, 2).error().to_string(), "save slot 2 does not exist");
  EXPECT_EQ(sm.read_slot_file(1000).error().to_string(), "save slot 1000 does not exist");
  // Without storage every read fails, but write_current_slot still succeeds and keeps the slot's
  // header in memory.
  SaveManager none;
  EXPECT_EQ(none.read_slot_file(1).error().to_string(), "no storage for saves");
  EXPECT_EQ(none.get_save_thumb(1, 2, 2).error().to_string(), "no storage for save thumbnails");
  none.current_slot = 1;
  ASSERT_TRUE(none.write_current_slot(header("x", "", ""), Nls::UTF8).ok());
  EXPECT_TRUE(none.test_save_slot(1));
  EXPECT_EQ(none.get_save_title(1), "x");
}

TEST_F(Saves, FailedSaveKeepsThePreviousFileAndIsNotRetriedEveryFrame) {
  // The second save fails only when finish_writes collects it. The previous file and its cached
  // title stay, the error is logged once, and the cleared request stops every later frame from
  // capturing or writing.
  StateV1 state{1, "a", {1, 2}};
  auto payload = *snapshot_codec::encode(state);
  sm.save_requested = true;
  sm.current_slot = 2;
  sm.current_title = "first";
  // A 1x1 thumbnail given as 4 bytes, so no size warning; the payload becomes the state chunk.
  ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
  EXPECT_TRUE(sm.save_done);
  ASSERT_TRUE(sm.finish_writes().ok());
  auto before = dir.get("save/zantho_s002.bin");

  sm.save_requested = true;
  sm.save_done = false;
  sm.current_title = "second";
  storage->fail_writes = true;
  std::vector<std::string> errors;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Error) errors.emplace_back(m);
  });
  // The frame only queues the file; the failure comes when the write is collected.
  ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
  EXPECT_TRUE(errors.empty());
  auto st = sm.finish_writes();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), "write save/zantho_s002.bin: input/output error");
  EXPECT_EQ(errors, std::vector<std::string>{"save: failed to write slot 2: write save/zantho_s002.bin: input/output error"});
  EXPECT_EQ(sm.failed_writes(), 1u);
  EXPECT_EQ(dir.get("save/zantho_s002.bin"), before);
  // The header became "second" when the write was queued and is set back once the write is known
  // to have failed.
  EXPECT_EQ(sm.get_save_title(2), "first");
  // The request is gone: later frames neither capture nor write again.
  EXPECT_FALSE(sm.save_requested);
  EXPECT_EQ(sm.capture_due(), SaveCapture::None);
  // The write count must not move: nothing more reaches storage.
  int writes = storage->writes;
  EXPECT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
  EXPECT_TRUE(sm.write_prepared_if_due(Nls::UTF8).ok());
  EXPECT_TRUE(sm.finish_writes().ok());
  EXPECT_EQ(storage->writes, writes);
  EXPECT_EQ(errors.size(), 1u);
}

// The frame queues the slot file and goes on; a load issued while the write
// is still held sees the finished file, never the former one.
TEST_F(Saves, ALoadRightAfterASaveReadsTheFinishedFile) {
  StateV1 first{1, "first", {1}};
  dir.put("save/zantho_s005.bin", slot_file("first", 4, &first));
  sm.refresh_all_savedata(Nls::UTF8);
  StateV1 second{1, "second", {2, 2}};
  auto payload = *snapshot_codec::encode(second);
  // Writes now wait at the gate, so the queued write is still pending when prepare_load runs.
  storage->hold();
  sm.save_requested = true;
  sm.current_slot = 5;
  sm.current_title = "second";
  ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
  storage->wait_for_held_write();
  EXPECT_TRUE(sm.writes_in_flight());
  EXPECT_EQ(sm.get_save_title(5), "second");  // the header is current at once
  // prepare_load waits for the held write, so the gate is opened from another thread; otherwise
  // the load would block forever.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    storage->release();
  });
  auto load = sm.prepare_load(5, Nls::UTF8);
  releaser.join();
  ASSERT_TRUE(load.ok()) << load.error().to_string();
  EXPECT_EQ(load->header.title, "second");
  auto snap = decode_state_payload_v1<StateV1>(load->state_payload());
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(snap->scene, "second");
  EXPECT_TRUE(sm.finish_writes().ok());
  EXPECT_FALSE(sm.writes_in_flight());
}

// Two saves of a slot queued behind each other: the header shown is the one of
// the file that ends up on the disk, whichever of the two fails.
TEST_F(Saves, QueuedWritesOfASlotKeepTheHeaderOfTheFileOnDisk) {
  struct Case {
    int fail_next;
    bool fail_all;
    const char* title;
  };
  // fail_next 0: both writes land and "third" stays. 1: only "second" fails and "third" lands.
  // fail_all: both fail and the header goes back to "first", the file still on disk.
  const Case cases[] = {{0, false, "third"}, {1, false, "third"}, {0, true, "first"}};
  for (const auto& c : cases) {
    // sm and storage are shared across cases, so each case starts from a fresh "first" file and a
    // rescan.
    dir.put("save/zantho_s004.bin", slot_file("first", 4, nullptr));
    sm.refresh_all_savedata(Nls::UTF8);
    storage->hold();
    storage->fail_next = c.fail_next;
    storage->fail_writes = c.fail_all;
    for (const char* title : {"second", "third"}) {
      sm.save_requested = true;
      sm.save_done = false;
      sm.current_slot = 4;
      sm.current_title = title;
      ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), std::nullopt).ok());
    }
    EXPECT_EQ(sm.get_save_title(4), "third");
    storage->release();
    (void)sm.finish_writes();
    storage->fail_writes = false;
    EXPECT_EQ(sm.get_save_title(4), c.title) << c.fail_next << c.fail_all;
    auto on_disk = SaveItem::load_from_mem(dir.get("save/zantho_s004.bin"), Nls::UTF8);
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(on_disk->title, c.title);
  }
}

// Shutting down with writes in flight finishes them, in order; a failure among
// them is still logged once.
TEST(SaveWriter, ShutdownWhileWritingFinishesTheFiles) {
  // Destroying a SaveManager with writes held waits for them to finish; the gate is opened from
  // another thread 20 ms later, while the destructor waits.
  TempDir dir;
  auto storage = std::make_shared<FlakyStorage>(dir.str());
  std::vector<std::string> errors;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Error) errors.emplace_back(m);
  });
  std::vector<uint8_t> expected;
  std::thread releaser;
  {
    SaveManager sm;
    sm.set_storage(storage);
    StateV1 state{1, "s", {3}};
    auto payload = *snapshot_codec::encode(state);
    storage->hold();
    for (const char* title : {"one", "two"}) {
      sm.save_requested = true;
      sm.save_done = false;
      sm.current_slot = 7;
      sm.current_title = title;
      ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
    }
    // Built after the loop, so it carries the last title, "two", and the same state chunk as the
    // second queued write.
    expected = sm.build_save_file_bytes(Nls::UTF8, std::vector<uint8_t>(4));
    ASSERT_TRUE(snapshot_codec::append_chunk(expected, payload, snapshot_codec::kStateTag,
                                             snapshot_codec::kChunkLimit)
                    .ok());
    storage->wait_for_held_write();
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      storage->release();
    });
  }
  releaser.join();
  EXPECT_EQ(dir.get("save/zantho_s007.bin"), expected);
  // Both queued writes ran, and the later one is what stays on disk.
  EXPECT_EQ(storage->writes, 2);
  EXPECT_TRUE(errors.empty());

  {
    // A failed write collected only by the destructor is still logged once, and no file is left.
    SaveManager sm;
    sm.set_storage(storage);
    storage->fail_writes = true;
    sm.save_requested = true;
    sm.current_slot = 8;
    ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), std::nullopt).ok());
  }
  EXPECT_EQ(errors, std::vector<std::string>{"save: failed to write slot 8: write save/zantho_s008.bin: input/output error"});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save/zantho_s008.bin"));
}

// A slot file this run could not load is renamed aside, never over an earlier
// copy, before each way of writing the slot replaces it; a file that loaded, or
// one under an older name (never written), is left to the write as before.
TEST_F(Saves, ASlotFileThatCouldNotBeLoadedIsKeptAsideBeforeItIsReplaced) {
  StateV1 state{1, "s", {1}};
  const auto payload = *snapshot_codec::encode(state);
  const auto good = slot_file("good", 4, &state);
  // The first 20 bytes of a 29-byte header (7, then 2 + 4, 2 + 5 and 2 + 7 for the three texts),
  // so the load fails.
  const auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 20);
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  // Saves the slot with the title "new" either through a direct write or by preparing the bytes
  // and then writing them; prepared_bytes is cleared after its write.
  auto save_into = [&](uint32_t slot, bool prepared) {
    sm.save_requested = true;
    sm.save_done = false;
    sm.current_slot = int32_t(slot);
    sm.current_title = "new";
    if (prepared) {
      ASSERT_TRUE(sm.finalize_local_savedata_prepare(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
      ASSERT_TRUE(sm.write_prepared_if_due(Nls::UTF8).ok());
      sm.prepared_bytes.reset();
    } else {
      ASSERT_TRUE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), payload).ok());
    }
    ASSERT_TRUE(sm.finish_writes().ok());
  };

  // A load refused for a cut state chunk; the same slot cut again and saved the other way.
  dir.put("save/zantho_s001.bin", cut);
  ASSERT_FALSE(sm.prepare_load(1, Nls::UTF8).ok());
  // The refused load is reported by the test itself; after note_unloadable the next save of the
  // slot keeps the file aside first.
  sm.note_unloadable(1);
  save_into(1, false);
  dir.put("save/zantho_s001.bin", bytes_of("cut again"));
  sm.note_unloadable(1);
  // The second kept-aside file takes .bad.1, so the first copy is not overwritten.
  save_into(1, true);
  EXPECT_EQ(dir.get("save/zantho_s001.bin.bad"), cut);
  EXPECT_EQ(dir.get("save/zantho_s001.bin.bad.1"), bytes_of("cut again"));
  EXPECT_EQ(sm.get_save_title(1), "new");
  EXPECT_EQ(SaveItem::load_from_mem(dir.get("save/zantho_s001.bin"), Nls::UTF8)->title, "new");
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "save slot 1: save/zantho_s001.bin could not be loaded; it is kept as "
                          "save/zantho_s001.bin.bad before the new save replaces it",
                          "save slot 1: save/zantho_s001.bin could not be loaded; it is kept as "
                          "save/zantho_s001.bin.bad.1 before the new save replaces it"}));
  // Kept aside once: the next save of the slot just replaces the new file.
  save_into(1, false);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save/zantho_s001.bin.bad.2"));

  // A header the rescan could not read, replaced by a copy; a slot that loaded
  // and one whose damaged file has an older name are simply written.
  dir.put("save/zantho_s002.bin", bytes_of("short"));
  dir.put("save/zantho_s003.bin", good);
  dir.put("save/s4.bin", bytes_of("short"));
  warnings.clear();
  sm.refresh_all_savedata(Nls::UTF8);
  // Slot 2's header failed the rescan, so the copy keeps its file aside first. Slot 3 loaded, and
  // slot 4 exists only as s4.bin, so those saves simply write their current-form files and s4.bin
  // stays.
  ASSERT_TRUE(sm.copy_savedata(3, 2, Nls::UTF8).ok());
  save_into(3, false);
  save_into(4, false);
  EXPECT_EQ(dir.get("save/zantho_s002.bin.bad"), bytes_of("short"));
  EXPECT_EQ(dir.get("save/zantho_s002.bin"), good);
  EXPECT_EQ(warnings, (std::vector<std::string>{"refresh_all_savedata: slot 4: invalid save data: too short",
                                                "refresh_all_savedata: slot 2: invalid save data: too short",
                                                "save slot 2: save/zantho_s002.bin could not be loaded; it is kept "
                                                "as save/zantho_s002.bin.bad before the new save replaces it"}));
  EXPECT_EQ(dir.get("save/s4.bin"), bytes_of("short"));
  for (const char* name : {"save/zantho_s003.bin.bad", "save/zantho_s004.bin.bad", "save/s4.bin.bad"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  EXPECT_EQ(sm.failed_writes(), 0u);
}

// When the file cannot be kept aside (every copy name taken, or a storage that
// cannot rename), the save is refused and counted, and the file stays.
TEST_F(Saves, ASlotFileThatCannotBeKeptAsideIsNotReplaced) {
  struct Case {
    bool renames;
    const char* error;
  };
  const Case cases[] = {
      {true,
       "save: failed to write slot 6: save/zantho_s006.bin could not be loaded and is not replaced: cannot keep "
       "save/zantho_s006.bin aside: save/zantho_s006.bin.bad to save/zantho_s006.bin.bad.9 all exist (move them "
       "away)"},
      {false,
       "save: failed to write slot 6: save/zantho_s006.bin could not be loaded and is not replaced: cannot keep "
       "save/zantho_s006.bin aside as save/zantho_s006.bin.bad: not supported"},
  };
  // Counts across both cases, since sm is shared.
  uint32_t failed = 0;
  for (const Case& c : cases) {
    // Clears the kept-aside names and slot files left by the previous case.
    std::filesystem::remove_all(dir.path() / "save");
    if (c.renames)
      for (size_t i = 0; i < kKeptAsideCopies; ++i) dir.put(kept_aside_name("save/zantho_s006.bin", i), "earlier");
    dir.put("save/zantho_s006.bin", bytes_of("damaged"));
    storage->renames = c.renames;
    // Marks slot 6, so a save must first keep its file aside, which fails here.
    sm.note_unloadable(6);
    std::vector<std::string> errors;
    logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
      if (l == logger::Level::Error) errors.emplace_back(m);
    });
    sm.save_requested = true;
    sm.save_done = false;
    sm.current_slot = 6;
    // This refusal comes from finalize_save_write itself, before anything is queued, unlike a
    // failed disk write; the save request is dropped too.
    EXPECT_FALSE(sm.finalize_save_write(Nls::UTF8, 1, 1, std::vector<uint8_t>(4), std::nullopt).ok());
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_EQ(sm.failed_writes(), ++failed);
    EXPECT_FALSE(sm.save_requested);
    EXPECT_EQ(sm.capture_due(), SaveCapture::None);
    EXPECT_EQ(dir.get("save/zantho_s006.bin"), bytes_of("damaged"));
    // A copy into the slot is refused the same way.
    dir.put("save/zantho_s007.bin", slot_file("source", 4, nullptr));
    EXPECT_FALSE(sm.copy_savedata(7, 6, Nls::UTF8).ok());
    EXPECT_EQ(sm.failed_writes(), ++failed);
    EXPECT_EQ(dir.get("save/zantho_s006.bin"), bytes_of("damaged"));
  }
}

TEST_F(Saves, PreparedBytesAreWrittenOnTheNextSaveRequest) {
  // A snapshot is wanted and no save is requested, so the frame should capture bytes to prepare.
  sm.snapshot_wanted = true;
  EXPECT_EQ(sm.capture_due(), SaveCapture::Prepare);
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  // 2x2 expects 16 thumbnail bytes and gets 4: a warning only, and the bytes are still prepared.
  ASSERT_TRUE(sm.finalize_local_savedata_prepare(Nls::UTF8, 2, 2, std::vector<uint8_t>(4), std::nullopt).ok());
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "finalize_local_savedata_prepare: thumbnail size mismatch: got=4, expected=16"});
  EXPECT_FALSE(sm.snapshot_wanted);
  ASSERT_TRUE(sm.prepared_bytes.has_value());
  EXPECT_FALSE(storage->exists("save/zantho_s006.bin"));
  // With bytes already prepared, a save request needs no new capture.
  sm.save_requested = true;
  sm.current_slot = 6;
  EXPECT_EQ(sm.capture_due(), SaveCapture::None);
  // Writes the prepared bytes unchanged, then clears the request and sets current_slot to -1.
  ASSERT_TRUE(sm.write_prepared_if_due(Nls::UTF8).ok());
  ASSERT_TRUE(sm.finish_writes().ok());
  EXPECT_EQ(dir.get("save/zantho_s006.bin"), *sm.prepared_bytes);
  EXPECT_FALSE(sm.save_requested);
  EXPECT_EQ(sm.current_slot, -1);
}

TEST_F(Saves, LoadNeedsAWholeStateChunk) {
  // Slot 1 loads and decodes, and slot 2 has no chunk. Slot 3's chunk is found, and its version 2
  // fails only at decode. Slot 4 does not exist.
  StateV1 state{1, "scene", {7}};
  dir.put("save/zantho_s001.bin", slot_file("full", 16, &state));
  dir.put("save/zantho_s002.bin", slot_file("header only", 16, nullptr));
  auto v2 = state;
  v2.version = 2;
  dir.put("save/zantho_s003.bin", slot_file("future", 16, &v2));

  auto load = sm.prepare_load(1, Nls::UTF8);
  ASSERT_TRUE(load.ok()) << load.error().to_string();
  auto snap = decode_state_payload_v1<StateV1>(load->state_payload());
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(snap->values, std::vector<int32_t>{7});
  // commit_load makes the loaded slot and its title current.
  sm.commit_load(*load);
  EXPECT_EQ(sm.current_slot, 1);
  EXPECT_EQ(sm.current_title, "full");

  EXPECT_EQ(sm.prepare_load(2, Nls::UTF8).error().to_string(), "no state chunk found in slot 2");
  auto l3 = sm.prepare_load(3, Nls::UTF8);
  ASSERT_TRUE(l3.ok());
  EXPECT_EQ(decode_state_payload_v1<StateV1>(l3->state_payload()).error().to_string(),
            "unsupported SaveStateSnapshotV1 version: 2");
  EXPECT_EQ(sm.prepare_load(4, Nls::UTF8).error().to_string(), "save slot 4 does not exist");
}

TEST_F(Saves, ASlotFileCutAtAnyOffsetNeverLoads) {
  StateV1 state{1, "scene", {1, 2, 3, 4}};
  // The thumbnail is 3*2*4 = 24 bytes; every proper prefix must fail at prepare_load or at
  // decoding.
  auto whole = slot_file("title", 3 * 2 * 4, &state);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    dir.put("save/zantho_s010.bin", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut)));
    auto load = sm.prepare_load(10, Nls::UTF8);
    bool loaded = load.ok() && decode_state_payload_v1<StateV1>(load->state_payload()).ok();
    EXPECT_FALSE(loaded) << "cut at " << cut;
  }
  dir.put("save/zantho_s010.bin", whole);
  auto load = sm.prepare_load(10, Nls::UTF8);
  ASSERT_TRUE(load.ok());
  EXPECT_TRUE(decode_state_payload_v1<StateV1>(load->state_payload()).ok());
}

TEST_F(Saves, LoadIntoCurrentFromBytes) {
  // Parses the given bytes, not storage. A good header fills the current slot, title and scene
  // title and the slot's script content; a bad one leaves current_slot at -1.
  auto file = slot_file("loaded", 0, nullptr);
  ASSERT_TRUE(sm.load_slot_into_current_from_bytes(8, Nls::UTF8, file).ok());
  EXPECT_EQ(sm.current_slot, 8);
  EXPECT_EQ(sm.current_title, "loaded");
  EXPECT_EQ(sm.current_scene_title, "scene");
  EXPECT_EQ(sm.get_script_content(8), "content");
  SaveManager other;
  EXPECT_FALSE(other.load_slot_into_current_from_bytes(8, Nls::UTF8, bytes_of("short")).ok());
  EXPECT_EQ(other.current_slot, -1);
}

}  // namespace
}  // namespace zantho
