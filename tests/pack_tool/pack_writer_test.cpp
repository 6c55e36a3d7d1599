/*
 * Tests the pack writer. Its output is compared byte for byte with a hand-written hex fixture,
 * mounted into a Vfs and read back by path. It is also damaged through write options (truncation,
 * an entry fault, a false count) to check the errors the pack reader gives. A name holding a NUL
 * byte is refused by the writer itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "pack_writer.hpp"
#include "files/vfs.hpp"

namespace zantho {
namespace {

// Starts from default options, so each test sets only the fields it changes.
pack::WriteOptions with(std::function<void(pack::WriteOptions&)> set) {
  pack::WriteOptions o;
  set(o);
  return o;
}

std::vector<uint8_t> b(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Reads hex text: '#' skips to the end of its line, other non-hex characters are ignored, and
// nibbles pair into bytes across them. So "4 a # x\n0" gives the single byte 0x4A, and the
// unpaired trailing 0 is dropped.
std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(ZANTHO_SOURCE_DIR) + "/tests/files/fixtures/" + name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> out;
  int hi = -1;
  bool comment = false;
  for (char c : text) {
    if (comment || c == '#') {
      comment = c != '\n';
      continue;
    }
    // c | 0x20 lowers A-F, so 'B' gives 11 just as 'b' does.
    int v = isxdigit(static_cast<unsigned char>(c)) ? (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10) : -1;
    if (v < 0) continue;
    if (hi < 0) hi = v;
    else out.push_back(static_cast<uint8_t>(hi << 4 | v)), hi = -1;
  }
  return out;
}

TEST(PackWriter, MatchesTheHandWrittenLayout) {
  // The fixture's first two records, written by the writer: the same bytes up
  // to the third, damaged record.
  auto packed = pack::build_pack({{"BG/Room01.png", b("hello")}, {"se/a.ogg", b("abc")}},
                                 with([](auto& o) { o.nls = Nls::UTF8; }));
  ASSERT_TRUE(packed.ok());
  auto fx = fixture("two_entries.hex");
  // Header count and the third record differ; names and data line up after
  // removing the third record.
  std::vector<uint8_t> expected(fx.begin(), fx.begin() + 8 + 24);
  // The fixture's header counts three records; the writer's counts two.
  expected[0] = 2;
  expected.insert(expected.end(), fx.begin() + 8 + 36, fx.end());
  // Data offsets in the fixture count the third record: shift them back by 12.
  expected[12] -= 12;
  expected[24] -= 12;
  EXPECT_EQ(*packed, expected);
}

TEST(PackWriter, RoundTripsThroughTheFileSystem) {
  std::vector<pack::PackInput> in = {{"bg/a.png", b("A")}, {"Voice/B.ogg", b("BB")}, {"empty", {}}};
  // Both settings of utf8_bom must give a pack the Vfs reads the same way.
  for (bool bom : {false, true}) {
    auto packed = pack::build_pack(in, with([&](auto& o) { o.utf8_bom = bom; }));
    ASSERT_TRUE(packed.ok());
    Vfs vfs;
    // Mounted as data.bin, the entries appear under data/, and lookups ignore case:
    // DATA/voice/b.ogg finds Voice/B.ogg.
    ASSERT_TRUE(vfs.add_pack_source("data.bin", std::make_shared<MemoryPack>(*packed)).ok());
    EXPECT_EQ(*vfs.read_file("data/bg/a.png"), b("A"));
    EXPECT_EQ(*vfs.read_file("DATA/voice/b.ogg"), b("BB"));
    EXPECT_TRUE(vfs.read_file("data/empty")->empty());
  }
}

TEST(PackWriter, MalformedOptionsAndRefusals) {
  std::vector<pack::PackInput> in = {{"a", b("xyz")}};
  auto cut = pack::build_pack(in, with([](auto& o) { o.truncate_to = 7; }));
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(VfsFile::from_pack_source("p", std::make_shared<MemoryPack>(*cut), Nls::UTF8).error().to_string(),
            "unexpected end of pack at offset 7");
  auto moved = pack::build_pack(in, with([](auto& o) { o.faults.push_back(pack::EntryFault{0, std::nullopt, std::nullopt, 4}); }));
  auto f = VfsFile::from_pack_source("p", std::make_shared<MemoryPack>(*moved), Nls::UTF8);
  ASSERT_TRUE(f.ok());
  // The entry reported at offset 22 with size 4 would end at byte 26 of a 25-byte pack. Opening
  // the pack accepts this; opening the entry's stream refuses it.
  EXPECT_EQ(f->open_stream_with_len("a").error().to_string(), "pack entry out of range: p/a offset=22 size=4 pack_size=25");
  // A header claiming 1000 entries for a pack holding one makes opening fail.
  auto many = pack::build_pack(in, with([](auto& o) { o.count = 1000; }));
  EXPECT_FALSE(VfsFile::from_pack_source("p", std::make_shared<MemoryPack>(*many), Nls::UTF8).ok());
  EXPECT_FALSE(pack::build_pack({{std::string("a\0b", 3), {}}}).ok());
}

}  // namespace
}  // namespace zantho
