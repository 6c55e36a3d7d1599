/*
 * Tests the virtual file system, which merges loose files in a game folder, packs named after
 * top-level folders, and in-memory overrides behind one lookup by path. Packs are parsed from any
 * PackSource (in-memory here, files when mounted with Vfs::from_dir). Lookups normalise the path
 * to a lowercase key first, then try overrides, loose files and the pack named by the first
 * segment, in that order. Streams are slices over the shared pack, so several can read one pack at
 * once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "storage/std_storage.hpp"
#include "files/vfs.hpp"
#include "files/vfs_path.hpp"
#include "support/file_test_util.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

using testing::bytes_of;
using testing::raw_pack;
using testing::TempDir;

// The pack bytes are held behind a shared pointer, so the Vfs, its VfsFile and every slice opened
// from it can share one buffer.
std::shared_ptr<const PackSource> mem(std::vector<uint8_t> b) { return std::make_shared<MemoryPack>(std::move(b)); }

// Folds success and failure into one string ("ERR " plus the error text), so a single EXPECT_EQ
// pins both the contents and the exact message.
std::string read_all(const Vfs& vfs, std::string_view path) {
  auto r = vfs.read_file(path);
  return r ? std::string(r->begin(), r->end()) : "ERR " + r.error().to_string();
}

TEST(VfsKey, Normalisation) {
  struct Case {
    const char* in;
    const char* key;
  } cases[] = {
      {"./Data/BG/Room01.PNG", "data/bg/room01.png"},
      {".\\Data\\BG\\Room01.PNG", "./data/bg/room01.png"},  // "./" goes before backslashes turn
      {"Data\\BG\\Room01.PNG", "data/bg/room01.png"},
      {"./././voice/A.ogg", "voice/a.ogg"},
      {"//\\bg/x", "bg/x"},
      {"\xEF\xBC\xA1/B", "\xEF\xBC\xA1/b"},  // only ASCII letters change
      {"", ""},
  };
  // Beyond the backslash case: leading "/" and "\" runs are dropped too ("//\\bg/x" gives "bg/x"),
  // and an empty path stays empty.
  for (const auto& c : cases) EXPECT_EQ(normalize_vfs_key(c.in), c.key) << c.in;
}

// Only a whole ".." segment is refused: "..x" and "a..b" are ordinary names. A leading "/" and an
// embedded NUL are also refused.
TEST(VfsKey, SafePaths) {
  EXPECT_TRUE(is_safe_game_path("bg/room01"));
  EXPECT_TRUE(is_safe_game_path("bg/..x/a..b"));
  EXPECT_FALSE(is_safe_game_path("../secret"));
  EXPECT_FALSE(is_safe_game_path("bg/../../secret"));
  EXPECT_FALSE(is_safe_game_path("bg/.."));
  EXPECT_FALSE(is_safe_game_path("/etc/passwd"));
  // The explicit length 4 keeps the NUL in the string; built from a char pointer it would stop at
  // "bg".
  EXPECT_FALSE(is_safe_game_path(std::string("bg\0x", 4)));
}

TEST(VfsPack, HandWrittenFixturePinsTheLayout) {
  Vfs vfs;
  ASSERT_TRUE(vfs.add_pack_source("Data.bin", mem(testing::fixture_hex("two_entries.hex"))).ok());
  // The pack is keyed by its lowercase file stem, so "Data.bin" is reached through paths starting
  // with "data/".
  ASSERT_EQ(vfs.packs().count("data"), 1u);
  const VfsFile& f = *vfs.packs().at("data");
  EXPECT_EQ(f.display_name(), "data.bin");
  EXPECT_EQ(f.entry_count(), 3u);
  EXPECT_EQ(f.name_block_size(), 23u);
  EXPECT_EQ(f.entries().size(), 2u);  // the record naming the middle of a name is dropped
  EXPECT_EQ(read_all(vfs, "./Data/BG/Room01.PNG"), "hello");
  EXPECT_EQ(read_all(vfs, "Data\\bg\\room01.png"), "hello");
  EXPECT_EQ(read_all(vfs, "data/se/a.ogg"), "abc");
  // The first segment picks the pack and the rest is the key inside it; "e/a.ogg" was only
  // reachable through the dropped record, so nothing in the pack matches it.
  EXPECT_EQ(read_all(vfs, "data/e/a.ogg"), "ERR file not found in host pack data: e/a.ogg");
}

// Records are {name offset, data offset, size}; the third record reuses name offset 0 and so names
// "bg/a" again.
TEST(VfsPack, ExactNameBeforeTheLowercaseIndexAndLaterDuplicatesWin) {
  // names: "bg/a" at 0, "BG/A" at 5; data "1234"
  auto bytes = raw_pack({{0, 0, 1}, {5, 1, 1}, {0, 2, 2}}, std::string("bg/a\0BG/A\0", 10), "");
  Vfs vfs;
  ASSERT_TRUE(vfs.add_pack_source("p", mem(bytes)).ok());
  auto& f = *vfs.packs().at("p");
  EXPECT_EQ(f.entries().at("bg/a").offset, 2u);  // the third record replaced the first
  EXPECT_EQ(f.entries().at("bg/a").size, 2u);
  EXPECT_EQ(f.entries().at("BG/A").offset, 1u);
  // The exact key "BG/A" finds its own 1-byte record rather than the lowercase entry for "bg/a",
  // which is 2 bytes.
  auto s = f.open_stream_with_len("BG/A");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->len, 1u);
}

TEST(VfsPack, EntryRangeIsCheckedWhenOpened) {
  // An 8-byte tail after the names; the pack is 8 + 36 + 6 + 8 = 58 bytes long.
  std::string names("a\0b\0c\0", 6);
  // Entry a ends at 50 + 8 = 58, exactly the pack end, and is allowed. Entry b needs 59 bytes.
  // Entry c's offset plus size does not fit in 32 bits and is still reported as out of range
  // rather than wrapping round.
  auto bytes = raw_pack({{0, 50, 8}, {2, 50, 9}, {4, 0xFFFFFFFF, 0xFFFFFFFF}}, names, "01234567");
  ASSERT_EQ(bytes.size(), 58u);
  Vfs vfs;
  ASSERT_TRUE(vfs.add_pack_source("p.bin", mem(bytes)).ok());  // nothing is checked at load time
  EXPECT_EQ(read_all(vfs, "p/a"), "01234567");
  EXPECT_EQ(read_all(vfs, "p/b"), "ERR pack entry out of range: p/b offset=50 size=9 pack_size=58");
  EXPECT_EQ(read_all(vfs, "p/c"), "ERR pack entry out of range: p/c offset=4294967295 size=4294967295 pack_size=58");
}

// The header is two little-endian 32-bit counts: records, then name-block bytes. The fourth case
// asks for 0x0FFFFFFF records: 8 + 268435455 * 12 = 3221225468, the offset in its message.
TEST(VfsPack, DamagedHeadersFailBeforeAllocating) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{}, "unexpected end of pack at offset 0"},
      {{1, 0, 0, 0, 0, 0, 0}, "unexpected end of pack at offset 7"},
      // 4 billion records announced in a 12-byte file
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2, 3, 4}, "unexpected end of pack at offset 12"},
      // the name block would start past the end
      {{0xFF, 0xFF, 0xFF, 0x0F, 4, 0, 0, 0}, "unexpected end of pack at offset 3221225468"},
      // a table that fits and a name block of 4 GiB
      {{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}, "unexpected end of pack at offset 9"},
  };
  for (const auto& c : cases) {
    // Parses a single pack directly, without a Vfs, so the header error comes back instead of
    // being logged and skipped.
    auto f = VfsFile::from_pack_source("p", mem(c.bytes), Nls::UTF8);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().to_string(), c.error);
  }
  // An empty pack is fine.
  EXPECT_TRUE(VfsFile::from_pack_source("p", mem({0, 0, 0, 0, 0, 0, 0, 0}), Nls::UTF8).ok());
}

TEST(VfsPack, NamesDecodeWithTheEncodingOrTheirByteOrderMark) {
  // "あ.txt" in UTF-8 behind a byte-order mark is read as UTF-8 whatever the
  // game's encoding; a plain ASCII name is the same in every encoding.
  std::string names = std::string("\xEF\xBB\xBF\xE3\x81\x82.txt\0", 11) + std::string("x.txt\0", 6);
  // The first name is 3 bytes of byte-order mark, 3 of "あ", 4 of ".txt" and a NUL, which is why
  // the second name starts at 11.
  auto bytes = raw_pack({{0, 0, 1}, {11, 0, 1}}, names, "");
  for (Nls nls : {Nls::ShiftJIS, Nls::GBK, Nls::UTF8}) {
    auto f = VfsFile::from_pack_source("p", mem(bytes), nls);
    ASSERT_TRUE(f.ok());
    // The byte-order mark is not part of the key.
    EXPECT_EQ(f->entries().count("\xE3\x81\x82.txt"), 1u);
    EXPECT_EQ(f->entries().count("x.txt"), 1u);
  }
}

// The slice covers bytes 2 to 11 of the source, the ten digits, and positions are relative to it.
TEST(VfsStreamTest, SeeksClampAndReadsStopAtTheSliceEnd) {
  auto src = mem(bytes_of("..0123456789.."));
  PackSlice s(src, 2, 10);
  // Every seek result is clamped into [0, 10]: -5 from 0 gives 0, and End + 10 gives 10.
  EXPECT_EQ(*s.seek(SeekFrom::Current, -5), 0u);
  EXPECT_EQ(*s.seek(SeekFrom::End, 10), 10u);
  uint8_t buf[8];
  EXPECT_EQ(*s.read(buf), 0u);
  EXPECT_EQ(*s.seek(SeekFrom::End, -3), 7u);
  // An 8-byte buffer gets only the three bytes left in the slice, although the source has two more
  // bytes after it.
  EXPECT_EQ(*s.read(buf), 3u);
  EXPECT_EQ(std::string(buf, buf + 3), "789");
  EXPECT_EQ(*s.seek(SeekFrom::Start, -1), 10u);  // a start offset is unsigned: far past the end
  // The extreme offsets clamp to the slice ends without overflowing the position arithmetic.
  EXPECT_EQ(*s.seek(SeekFrom::Current, INT64_MIN), 0u);
  EXPECT_EQ(*s.seek(SeekFrom::Current, INT64_MAX), 10u);
  EXPECT_EQ(*s.seek(SeekFrom::Start, 4), 4u);
  EXPECT_EQ(*s.stream_position(), 4u);
  EXPECT_EQ(*s.stream_len(), 10u);
  // A zero-length read succeeds and returns 0.
  EXPECT_EQ(*s.read(std::span<uint8_t>(buf, 0)), 0u);
}

// The folder holds two packs whose names differ only in case, a "._" file, a name that only looks
// like ".bin", a 7-byte pack too short for its 8-byte header, and loose files under mixed-case
// folders.
class VfsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("data.bin", pack({{0, 0, 0}}, "bg/room.png", "PACKED"));
    dir.put("DATA.BIN", pack({{0, 0, 0}}, "bg/room.png", "UPPER"));  // listed before data.bin
    dir.put("._data.bin", "junk");
    dir.put("x.bi", "junk");
    dir.put("broken.bin", "1234567");
    dir.put("Data/BG/Room.png", "LOOSE");
    dir.put("Voice/Sub/A0001.ogg", "VOICE");
    dir.put("readme.txt", "README");
  }
  // One entry whose data is the tail.
  static std::vector<uint8_t> pack(std::vector<testing::RawEntry> e, std::string name, std::string tail) {
    // The NUL is appended first so that both the name block and the data offset include it.
    name.push_back('\0');
    e[0].data_offset = static_cast<uint32_t>(8 + 12 + name.size());
    e[0].size = static_cast<uint32_t>(tail.size());
    return raw_pack(e, name, tail);
  }
  Vfs mount() {
    auto v = Vfs::from_dir(Nls::ShiftJIS, StdDir::create(dir.str()));
    EXPECT_TRUE(v.ok());
    // A failed mount is reported by the EXPECT above, but the result is still moved out unchecked.
    return std::move(*v);
  }
  TempDir dir;
};

TEST_F(VfsDir, MountSkipsDamagedPacksAndOnlyTakesBinFiles) {
  std::vector<std::string> warnings;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  Vfs vfs = mount();
  std::vector<std::string> keys;
  for (auto& [k, v] : vfs.packs()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"data"}));
  EXPECT_EQ(warnings, std::vector<std::string>{"skipping pack broken.bin: unexpected end of pack at offset 7"});
  // DATA.BIN sorts before data.bin, so data.bin is registered last and wins.
  auto s = vfs.packs().at("data")->open_stream_with_len("bg/room.png");
  ASSERT_TRUE(s.ok());
  // "PACKED" is 6 bytes and "UPPER" 5, so the length alone shows which of the two packs was kept.
  EXPECT_EQ(s->len, 6u);
}

TEST_F(VfsDir, LooseFilesComeFirstAndMatchFolderAndFileCaseInsensitively) {
  Vfs vfs = mount();
  // The loose "Data/BG/Room.png" shadows the same path inside data.bin.
  EXPECT_EQ(read_all(vfs, "data/bg/room.png"), "LOOSE");
  EXPECT_EQ(read_all(vfs, "voice/sub/a0001.OGG"), "VOICE");
  EXPECT_EQ(read_all(vfs, "\\VOICE\\SUB\\A0001.ogg"), "VOICE");
  EXPECT_EQ(read_all(vfs, "README.TXT"), "README");
  EXPECT_EQ(read_all(vfs, "nothere"), "ERR file not found: nothere");
  // A folder with neither a loose match nor a pack of its name gives this error, not the plain
  // "file not found".
  EXPECT_EQ(read_all(vfs, "Voice/a.ogg"), "ERR pack not found for folder 'voice'");
  // A file added after its folder was listed is not seen: listings are cached.
  dir.put("Voice/Sub/late.ogg", "LATE");
  EXPECT_EQ(read_all(vfs, "voice/sub/late.ogg"), "ERR pack not found for folder 'voice'");
}

TEST_F(VfsDir, PathsLeavingTheGameFolderAreNotFound) {
  TempDir outside;
  outside.put("secret.txt", "SECRET");
  Vfs vfs = mount();
  std::string up = "../" + outside.path().filename().string() + "/secret.txt";
  EXPECT_EQ(read_all(vfs, up), "ERR file not found: " + up);
  EXPECT_EQ(read_all(vfs, "data/../../x"), "ERR file not found: data/../../x");
  // Only the prefix is compared, because the rest of the message repeats the path with its NUL.
  EXPECT_EQ(read_all(vfs, std::string("readme.txt\0", 11)).substr(0, 19), "ERR file not found:");
  // Leading separators are dropped, so an absolute-looking path stays inside.
  EXPECT_EQ(read_all(vfs, "/readme.txt"), "README");
  // Only the "ERR " prefix is pinned: the wording depends on how the absolute path is split.
  EXPECT_EQ(read_all(vfs, outside.str() + "/secret.txt").substr(0, 4), "ERR ");
}

TEST(VfsOverride, MemoryOverridesComeFirst) {
  Vfs vfs;
  vfs.add_override("Movie/Cache.mpg", bytes_of("MEM"));
  EXPECT_EQ(read_all(vfs, "movie\\cache.mpg"), "MEM");
  // An override covers only its own path; other files in its folder still go to the folder lookup.
  EXPECT_EQ(read_all(vfs, "movie/other.mpg"), "ERR pack not found for folder 'movie'");
}

TEST(VfsConcurrency, FourThreadsReadInterleavedSlicesOfOnePack) {
  TempDir dir;
  const size_t kEntry = 1 << 20;
  std::string data(kEntry, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block read from any
  // other 4096-byte offset would not match.
  for (size_t i = 0; i < kEntry; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  std::string names("big\0", 4);
  // The data starts after the 8-byte header, one 12-byte record and the 4-byte "big\0": 8 + 12 + 4
  // = 24.
  dir.put("data.bin", raw_pack({{0, 8 + 12 + 4, static_cast<uint32_t>(kEntry)}}, names, data));
  auto vfs = Vfs::from_dir(Nls::UTF8, StdDir::create(dir.str()));
  ASSERT_TRUE(vfs.ok());
  std::atomic<int> bad{0};
  auto worker = [&](int t) {
    // Each thread opens its own stream, so positions are not shared, while all of them read the
    // one pack underneath.
    auto s = vfs->open_stream_with_len("data/big");
    if (!s) {
      ++bad;
      return;
    }
    std::vector<uint8_t> buf(4096);
    // Thread t reads blocks t, t + 4, t + 8, ...
    for (size_t block = size_t(t); block * 4096 < kEntry; block += 4) {
      if (!s->stream->seek(SeekFrom::Start, static_cast<int64_t>(block * 4096)).ok() || !s->stream->read_exact(buf).ok() ||
          std::memcmp(buf.data(), data.data() + block * 4096, 4096) != 0)
        ++bad;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace zantho
