// The compiled script header, byte by byte, including damaged files.
#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.hpp"
#include "vm/asm/hcbasm.hpp"
#include "vm/parser.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

// Each int is narrowed to uint8_t, so the lists can mix character literals, small counts and hex
// bytes; values above 255 would wrap.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(uint8_t(b));
  return out;
}

// Code area of one nop at 4, header at 5.
std::vector<uint8_t> header_file(std::vector<uint8_t> header) {
  // The leading little-endian u32 of 5 is the header offset, so the only code offset between the
  // four-byte word and the header is 4.
  std::vector<uint8_t> out = bytes({5, 0, 0, 0, 0});
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

// The assembler places the nop at 4 and the label start at 5, and puts the header right after the
// ret at 6; the parser must report both offsets from the bytes.
TEST(Parser, ReadsEveryHeaderField) {
  auto src = hcbasm::assemble(R"(
.screen_mode 14
.reserved 7
.title "Game"
.globals 300 20
.syscall PrimSetXY 3
.syscall ThreadWait 1
.custom_syscalls 2
.entry start
  nop
start:
  ret
)",
                              Nls::UTF8);
  ASSERT_TRUE(src.ok());
  std::vector<std::string> warnings;
  // Only warnings are kept, so the single expected entry shows that a nonzero custom syscall count
  // is reported once and nothing else warns.
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Warn) warnings.emplace_back(m);
  });
  auto p = Parser::from_bytes(*src, Nls::UTF8);
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->header_offset, 6u);
  EXPECT_EQ(p->entry_point, 5u);
  EXPECT_EQ(p->non_volatile_global_count, 300);
  EXPECT_EQ(p->volatile_global_count, 20);
  EXPECT_EQ(p->screen_mode, 14);
  EXPECT_EQ(p->reserved_byte, 7);
  EXPECT_EQ(p->title, "Game");
  ASSERT_EQ(p->syscall_count, 2);
  EXPECT_EQ(p->get_syscall(0)->name, "PrimSetXY");
  EXPECT_EQ(p->get_syscall(0)->arg_count, 3);
  EXPECT_EQ(p->get_syscall(1)->name, "ThreadWait");
  // An index equal to syscall_count yields an empty result rather than reading past the table.
  EXPECT_FALSE(p->get_syscall(2));
  EXPECT_EQ(p->custom_syscall_count, 2);
  EXPECT_EQ(warnings, std::vector<std::string>{"custom syscall count: 2"});
  // screen_size() maps mode 14 through the same table as screen_size_for_mode.
  EXPECT_EQ(p->screen_size(), (std::pair<uint32_t, uint32_t>{1920, 1080}));
}

TEST(Parser, TitleStopsAtNulAndSyscallCountFollowsTheFullLength) {
  // entry 4, counts, mode, reserved, L = 5 "AB\0CD", syscall count 0, custom 0.
  auto file = header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 'A', 'B', 0, 'C', 'D', 0, 0, 0, 0, 0xAA}));
  // Traced layout: after the four entry bytes come two u16 global counts, mode and reserved bytes,
  // and a one-byte length of 5. All five bytes are consumed even though decoding stops at the NUL.
  // Two u16 zero counts follow, leaving 0xAA unread.
  auto p = Parser::from_bytes(file, Nls::UTF8);
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->title, "AB");
  EXPECT_EQ(p->syscall_count, 0);
  EXPECT_EQ(p->custom_syscall_count, 0);  // trailing bytes are allowed
}

TEST(Parser, EmptyTitleAndEmptyTable) {
  // Byte by byte: non-volatile 1, volatile 2, mode 3, reserved 0, title length 0, syscall count
  // 0,0, custom count 9,0.
  auto p = Parser::from_bytes(header_file(bytes({4, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 0, 9, 0})), Nls::UTF8);
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->title, "");
  EXPECT_TRUE(p->syscalls.empty());
  EXPECT_EQ(p->custom_syscall_count, 9);
}

TEST(Parser, DamagedFilesFailWithOutOfBounds) {
  // Every truncation point must yield the same error rather than a crash or a partial header. The
  // first case is too short even for the four-byte header offset.
  const std::vector<std::vector<uint8_t>> damaged = {
      bytes({1, 2, 3}),
      bytes({4, 0, 0, 0, 1, 2, 3}),                                 // entry point cut short
      header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'A'})),  // title runs off the end
      header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'A'})),  // title ends the file: one byte must follow
      // One syscall entry, then the custom count is cut off.
      header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 'X', 0})),
      // The header offset near 2^32 must not wrap around to the start of the file.
      bytes({0xfc, 0xff, 0xff, 0xff, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
  };
  // The index is streamed into each assertion so a failure names the case.
  for (size_t i = 0; i < damaged.size(); ++i) {
    auto p = Parser::from_bytes(damaged[i], Nls::UTF8);
    ASSERT_FALSE(p.ok()) << i;
    EXPECT_EQ(p.error().to_string(), "offset out of bounds") << i;
  }
}

TEST(Parser, EntryPointMustLieInTheCodeArea) {
  // In header_file, offsets 0 to 3 are the offset word, 5 is the header's first byte and 200 is
  // past the end, so each value fails.
  for (uint8_t entry : {0, 3, 5, 200}) {
    auto p = Parser::from_bytes(header_file(bytes({entry, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), Nls::UTF8);
    ASSERT_FALSE(p.ok()) << int(entry);
    // Only the phrase is checked, leaving the rest of the message free to carry offsets.
    EXPECT_NE(p.error().to_string().find("entry point"), std::string::npos);
  }
}

TEST(Parser, ScreenModes) {
  std::vector<std::string> errors;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Error) errors.emplace_back(m);
  });
  EXPECT_EQ(screen_size_for_mode(5), (std::pair<uint32_t, uint32_t>{640, 480}));
  EXPECT_EQ(screen_size_for_mode(12), (std::pair<uint32_t, uint32_t>{1680, 945}));
  EXPECT_EQ(screen_size_for_mode(15), (std::pair<uint32_t, uint32_t>{1920, 1200}));
  EXPECT_TRUE(errors.empty());
  // An unknown mode still returns a usable size, 640x480, and logs one error whose exact text is
  // pinned.
  EXPECT_EQ(screen_size_for_mode(16), (std::pair<uint32_t, uint32_t>{640, 480}));
  EXPECT_EQ(errors, std::vector<std::string>{"unknown resolution: 16, use 640x480 as defualt"});
}

TEST(Parser, UndecodableStringsAreLoggedAndReplaced) {
  std::vector<std::string> errors;
  logger::ScopedCapture cap([&](logger::Level l, std::string_view, std::string_view m) {
    if (l == logger::Level::Error) errors.emplace_back(m);
  });
  // A title of one byte, 0xff, which can never begin a UTF-8 sequence. Parsing still succeeds and
  // only the title is replaced.
  auto p = Parser::from_bytes(header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0, 0, 0, 0})), Nls::UTF8);
  ASSERT_TRUE(p.ok());
  // The UTF-8 encoding of U+FFFD, the replacement character.
  EXPECT_EQ(p->title, "\xEF\xBF\xBD");
  EXPECT_EQ(errors, std::vector<std::string>{"failed to decode string as UTF8"});
}

TEST(Parser, ReadsFromFileAndNamesTheMissingOne) {
  auto missing = Parser::new_from_file("/nonexistent/zantho/game.hcb", Nls::UTF8);
  ASSERT_FALSE(missing.ok());
  // The failure text must carry the requested path so a missing file can be identified.
  EXPECT_NE(missing.error().to_string().find("/nonexistent/zantho/game.hcb"), std::string::npos);

  std::string path = (zantho::test::case_dir() / "parser_test.hcb").string();
  auto file = header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The temporary stream is destroyed at the end of the statement, flushing and closing the file
  // before new_from_file opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
  auto p = Parser::new_from_file(path, Nls::ShiftJIS);
  ASSERT_TRUE(p.ok()) << p.error().to_string();
  EXPECT_EQ(p->bytes().size(), file.size());
  EXPECT_EQ(p->nls, Nls::ShiftJIS);
}

TEST(Parser, RawReadsCheckBounds) {
  auto p = Parser::from_bytes(header_file(bytes({4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), Nls::UTF8);
  ASSERT_TRUE(p.ok());
  const uint64_t n = p->bytes().size();
  // Offset n-4 reads exactly the last four bytes; n-3 would need one byte past the end.
  EXPECT_TRUE(p->read_u32(n - 4).ok());
  EXPECT_FALSE(p->read_u32(n - 3).ok());
  // Here offset plus four overflows uint64_t, and the check must still reject it rather than wrap.
  EXPECT_FALSE(p->read_i32(~uint64_t{0} - 1).ok());
  EXPECT_TRUE(p->read_cstring(n - 1, 0).ok());
  // read_cstring needs offset plus length to stay below the size, so length 1 at n-1 fails while
  // length 0 succeeds.
  EXPECT_FALSE(p->read_cstring(n - 1, 1).ok());
  // The first word is the integer 5, which as float bits is the denormal 5 × 2^-149.
  EXPECT_EQ(*p->read_f32(0), 7.006492e-45f);  // the bits of 5
}

}  // namespace
}  // namespace zantho
