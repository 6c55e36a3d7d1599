// zantho-hcbasm run as a process on source text the game's encoding cannot hold:
// refused with the file, line and character, and no output written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_dir.hpp"
#include "tools/tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using zantho::test::read_all;
using zantho::test::run;

// A source whose third line pushes TEXT.
std::string pushing(const std::string& text) {
  return "; a line of the game\nmain:\n  push_string \"" + text + "\"\n  ret\n";
}

const std::string kEuro = "\xE2\x82\xAC";
const std::string kEmoji = "\xF0\x9F\x98\x80";

TEST(HcbasmText, WhatTheEncodingCannotHoldIsRefusedWithItsLine) {
  struct Case {
    const char* nls;  // "" for the default, sjis
    std::string source;
    std::string message;  // after "FILE:"
  };
  const Case cases[] = {
      {"", pushing(kEuro), "3: '" + kEuro + "' (U+20AC) cannot be written in Shift_JIS"},
      {"gbk", ".title \"" + kEmoji + "\"\nmain:\n  ret\n", "1: '" + kEmoji + "' (U+1F600) cannot be written in GBK"},
      {"sjis", pushing("a\xFF"), "3: byte 0xFF is not valid UTF-8"},
      {"utf8", pushing("a\xFF"), "3: byte 0xFF is not valid UTF-8"},
      {"sjis", pushing("\xE3\x81"), "3: bytes 0xE3 0x81 are not valid UTF-8"},
      {"utf8", pushing("\xE3\x81"), "3: bytes 0xE3 0x81 are not valid UTF-8"},
  };
  const zantho::test::TempDir dir;
  const std::string in = (dir.path() / "game.asm").string(), out = (dir.path() / "game.hcb").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--nls '") + c.nls + "' " + c.message);
    dir.put("game.asm", c.source);
    const std::string args = (*c.nls ? std::string("--nls ") + c.nls + " " : "") + "'" + in + "' -o '" + out + "'";
    const auto r = run("zantho-hcbasm", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zantho-hcbasm: " + in + ":" + c.message + "\n");
    EXPECT_FALSE(fs::exists(out));
    // A file already there is left as it was.
    dir.put("game.hcb", "kept");
    EXPECT_EQ(run("zantho-hcbasm", args).status, 1);
    EXPECT_EQ(read_all(out), "kept");
    fs::remove(out);
  }
}

// Text the encoding holds is written in it, and the disassembly shows it again
// and assembles back to the same bytes.
TEST(HcbasmText, WhatTheEncodingHoldsRoundTrips) {
  const std::pair<const char*, std::string> cases[] = {
      {"sjis", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},  // 日本語
      {"gbk", "\xE4\xB8\xAD\xE6\x96\x87"},              // 中文
      {"utf8", kEuro + kEmoji},
  };
  const zantho::test::TempDir dir;
  const auto p = [&](const char* name) { return "'" + (dir.path() / name).string() + "'"; };
  for (const auto& [nls, text] : cases) {
    SCOPED_TRACE(nls);
    dir.put("game.asm", pushing(text));
    const std::string opt = std::string("--nls ") + nls + " ";
    auto r = run("zantho-hcbasm", opt + p("game.asm") + " -o " + p("game.hcb"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run("zantho-hcbdis", opt + p("game.hcb") + " -o " + p("again.asm"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_all(dir.path() / "again.asm").find("push_string \"" + text + "\""), std::string::npos)
        << read_all(dir.path() / "again.asm");
    r = run("zantho-hcbasm", opt + p("again.asm") + " -o " + p("again.hcb"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.get("again.hcb"), dir.get("game.hcb"));
  }
}

}  // namespace
