// What the tools say, and with which status, when a command line or a file they
// are given cannot be used. Each tool is run as a process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.hpp"
#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using zantho::test::Outcome;
using zantho::test::run;

class ToolErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "folder");
    std::ofstream(root_ / "text.txt") << "not a picture\n";
    std::ofstream(root_ / "input.txt") << "1 click 10 10\n2 key space\n";
    std::ofstream(root_ / "empty.asm") << "; nothing but a comment\n.title \"T\"\n";
    std::ofstream(root_ / "open.asm") << "main:\n  push_i8 1\n  push_string \"open\n  ret\n";
  }

  // `{}` in ARGS stands for the scratch folder.
  std::string expand(std::string args) const {
    for (size_t at; (at = args.find("{}")) != std::string::npos;) args.replace(at, 2, root_.string());
    return args;
  }
  std::string p(const std::string& rel) const { return (root_ / rel).string(); }

  struct Case {
    const char* tool;
    const char* args;
    const char* message;  // part of standard error, `{}` the scratch folder
  };
  // Runs the case's tool, which must end with STATUS and print "TOOL: MESSAGE".
  Outcome expect_failure(const Case& c, int status) const {
    const Outcome r = run(c.tool, expand(c.args));
    EXPECT_EQ(r.status, status) << c.tool << " " << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(c.tool) + ": " + expand(c.message)), std::string::npos)
        << c.tool << " " << c.args << "\n" << r.err;
    return r;
  }

  zantho::test::TempDir scratch_;
  fs::path root_ = scratch_.path();
};

TEST_F(ToolErrors, AFolderOrAMissingFileIsNamedWithTheSystemsReason) {
  const Case cases[] = {
      {"zantho-hcbdis", "{}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-hcbasm", "{}/folder -o {}/x.hcb", "cannot read {}/folder: is a directory"},
      {"zantho-pack", "save-info {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-pack", "list {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-pack", "extract {}/folder {}/out", "cannot read {}/folder: is a directory"},
      {"zantho-picture", "info {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-picture", "decode {}/folder {}/x.png", "cannot read {}/folder: is a directory"},
      {"zantho-picture", "encode {}/x.hzc {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-media", "framemd5 {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho", "{}/folder --headless --input {}/folder", "cannot read {}/folder: is a directory"},
      {"zantho-pack", "create {}/out.bin {}/missing", "cannot read {}/missing: no such file or directory"},
      {"zantho-pack", "create {}/out.bin {}/text.txt", "cannot read {}/text.txt: not a directory"},
      {"zantho-hcbdis", "{}/missing.hcb", "cannot read {}/missing.hcb: no such file or directory"},
      {"zantho-pack", "list {}/missing.bin", "cannot read {}/missing.bin: no such file or directory"},
      {"zantho-picture", "info {}/missing.hzc", "cannot read {}/missing.hzc: no such file or directory"},
      // Output that cannot be written.
      {"zantho-hcbasm", ZANTHO_ASM_EXAMPLE " -o {}/folder", "cannot write {}/folder: is a directory"},
      {"zantho-picture", "decode " ZANTHO_PICTURE_SAMPLE " {}/folder", "cannot write {}/folder: is a directory"},
      // A file of another kind where a PNG is read.
      {"zantho-picture", "encode {}/x.hzc {}/text.txt", "{}/text.txt: not a PNG file"},
  };
  for (const Case& c : cases) expect_failure(c, 1);
  EXPECT_FALSE(fs::exists(root_ / "x.hzc"));
  EXPECT_FALSE(fs::exists(root_ / "x.hcb"));
}

// A file that reads but says what the tool cannot use is status 1, as a file
// that does not read, not a command-line error: the message names the line.
TEST_F(ToolErrors, AFileWhoseContentCannotBeUsedNamesItsLine) {
  const Case cases[] = {
      {"zantho", "{}/folder --headless --input {}/input.txt", "{}/input.txt: input line 2: unknown key 'space'"},
      {"zantho-hcbasm", "{}/open.asm -o {}/x.hcb", "{}/open.asm:3: unterminated string"},
      // Nothing to run: the player would refuse the file, so none is written.
      {"zantho-hcbasm", "{}/empty.asm -o {}/x.hcb", "{}/empty.asm: no entry point"},
  };
  for (const Case& c : cases) {
    const Outcome r = expect_failure(c, 1);
    EXPECT_EQ(r.err.find("--help"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_ / "x.hcb"));
}

TEST_F(ToolErrors, ACommandLineThatCannotBeUsedExitsTwoWithAHint) {
  // Every option is read before any file, so the files here need not exist.
  const Case cases[] = {
      {"zantho", "--nls klingon {}", "option '--nls' needs sjis, gbk or utf8, not 'klingon'"},
      {"zantho", "--size 0x0 {}", "option '--size' needs a number from 1 to 16384, not '0'"},
      {"zantho", "--size 640x16385 {}", "option '--size' needs a number from 1 to 16384, not '16385'"},
      {"zantho", "--dump-frames 5,0 {}", "option '--dump-frames' needs a number from 1 to"},
      {"zantho", "--frames -1 {}", "option '--frames' needs a number from 0 to"},
      {"zantho-hcbasm", "--nls klingon in.asm -o out.hcb", "option '--nls' needs sjis, gbk or utf8, not 'klingon'"},
      {"zantho-hcbdis", "--nls klingon in.hcb", "option '--nls' needs sjis, gbk or utf8, not 'klingon'"},
      {"zantho-pack", "list", "list needs PACK"},
      {"zantho-pack", "list a b", "list needs only PACK; unexpected 'b'"},
      {"zantho-pack", "extract a", "extract needs PACK and DIR"},
      {"zantho-pack", "create a", "create needs OUT.bin and DIR"},
      {"zantho-pack", "save-info", "save-info needs FILE"},
      {"zantho-pack", "--nls klingon list a", "option '--nls' needs sjis, gbk or utf8, not 'klingon'"},
      {"zantho-pack", "--thumb 96 save-info a", "option '--thumb' needs WxH, not '96'"},
      {"zantho-pack", "--thumb 96x-1 save-info a", "option '--thumb' needs a number from 1 to 16384, not '-1'"},
      {"zantho-pack", "save-info a --thumb 0x0", "option '--thumb' needs a number from 1 to 16384, not '0'"},
      {"zantho-pack", "save-info a --thumb 96x16385", "option '--thumb' needs a number from 1 to 16384, not '16385'"},
      // Options belong to their commands.
      {"zantho-pack", "list a --set-count 3", "option '--set-count' does not apply to list"},
      {"zantho-pack", "extract a b --thumb 96x72", "option '--thumb' does not apply to extract"},
      {"zantho-pack", "--bom save-info a", "option '--bom' does not apply to save-info"},
      {"zantho-pack", "create a b --thumb 96x72", "option '--thumb' does not apply to create"},
      {"zantho-pack", "--set-count 4294967296 create a b", "option '--set-count' needs a number from 0 to 4294967295"},
      {"zantho-pack", "--set-entry 0,color,1 create a b", "option '--set-entry' needs I,FIELD,VALUE"},
      {"zantho-picture", "decode", "decode needs IN.hzc and OUT.png"},
      {"zantho-picture", "info", "info needs IN.hzc"},
      {"zantho-picture", "info a b", "info needs IN.hzc; unexpected 'b'"},
      {"zantho-picture", "encode out.hzc", "encode needs OUT.hzc and at least one PNG"},
      {"zantho-picture", "decode a.hzc b.png --entry -1", "option '--entry' needs a number from 0 to 4294967295, not '-1'"},
      {"zantho-picture", "info a.hzc --entry 1", "option '--entry' does not apply to info"},
  };
  for (const Case& c : cases) {
    const Outcome r = expect_failure(c, 2);
    EXPECT_NE(r.err.find("try '" + std::string(c.tool) + " --help'"), std::string::npos) << r.err;
  }
}

TEST_F(ToolErrors, PictureEncodeChecksEachOptionsRangeBeforeWriting) {
  ASSERT_EQ(run("zantho-picture", "decode " ZANTHO_PICTURE_SAMPLE " " + p("in.png")).status, 0);
  const std::string encode = "encode " + p("out.hzc") + " " + p("in.png") + " ";
  // The edges of each range are written, and read back by the tool itself.
  for (const std::string options : {"--type 0 --level 0", "--type 4 --level 9", "--type 3 --offset 65535,0 --uv 0,65535",
                                    "--words 65535,4294967295,0 --entries 1"}) {
    fs::remove(root_ / "out.hzc");
    const Outcome r = run("zantho-picture", encode + options);
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    EXPECT_EQ(run("zantho-picture", "info " + p("out.hzc")).status, 0) << options;
  }
  // One past each edge is named and nothing is written.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--type 5", "option '--type' needs a number from 0 to 4, not '5'"},
      {"--type 9", "option '--type' needs a number from 0 to 4, not '9'"},
      {"--level 10", "option '--level' needs a number from 0 to 9, not '10'"},
      {"--level 99", "option '--level' needs a number from 0 to 9, not '99'"},
      {"--level -1", "option '--level' needs a number from 0 to 9, not '-1'"},
      {"--level 1x", "option '--level' needs a number from 0 to 9, not '1x'"},
      {"--offset 65536,0", "option '--offset' needs a number from 0 to 65535, not '65536'"},
      {"--offset 1", "option '--offset' needs X,Y, not '1'"},
      {"--uv 1,2,3", "option '--uv' needs U,V, not '1,2,3'"},
      {"--words 65536,0,0", "option '--words' needs a number from 0 to 65535, not '65536'"},
      {"--entries 4294967296", "option '--entries' needs a number from 0 to 4294967295, not '4294967296'"},
      {"--entries -1", "option '--entries' needs a number from 0 to 4294967295, not '-1'"},
      {"--padding 4294967264", "option '--padding' needs a number from 0 to 4294967263"},
      {"--magic hzc12", "option '--magic' needs at most 4 characters, not 'hzc12'"},
  };
  fs::remove(root_ / "out.hzc");
  for (const auto& [options, message] : refused) {
    const Outcome r = run("zantho-picture", encode + options);
    EXPECT_EQ(r.status, 2) << options;
    EXPECT_NE(r.err.find("zantho-picture: " + message), std::string::npos) << options << "\n" << r.err;
    EXPECT_FALSE(fs::exists(root_ / "out.hzc")) << options;
  }
}

TEST_F(ToolErrors, ThePlayerSaysWhyItCannotPlayAFolder) {
  const Case cases[] = {
      {"zantho", "{}/missing --headless --frames 1", "cannot play {}/missing: no such file or directory"},
      {"zantho", "{}/text.txt --headless --frames 1", "cannot play {}/text.txt: not a directory"},
      {"zantho", "{}/folder --headless --frames 1",
       "cannot play {}/folder: no game script (.hcb or .bch) in the folder"},
      {"zantho", "{}/folder --headless --frames 1 --dump-frames 1 --dump-dir {}/text.txt",
       "cannot write frame dumps into {}/text.txt: not a directory"},
  };
  for (const Case& c : cases) {
    const Outcome r = expect_failure(c, 1);
    // Nothing of the engine's inner names reaches the user.
    EXPECT_EQ(r.err.find("[ZANTHO-IOS]"), std::string::npos) << r.err;
  }
}

// The engine takes its game folder as UTF-8 text: a path that is not is refused
// in the player's words, each byte that is not UTF-8 shown as \xNN.
TEST_F(ToolErrors, ThePlayerNamesAFolderWhoseNameIsNotUtf8) {
  // Each with a script: what the player refuses is the name.
  for (const fs::path& folder : {root_ / "nu\xff\xfe dir", root_ / "bad\xff" / "game"}) {
    fs::create_directories(folder);
    std::ofstream(folder / "game.hcb") << "a script";
  }
  const struct {
    const char* args;
    const char* line;  // all of standard error
  } cases[] = {
      {"'{}/nu\xff\xfe dir'", "zantho: cannot play {}/nu\\xff\\xfe dir: its name is not valid UTF-8\n"},
      {"'{}/nu\xff\xfe dir/'", "zantho: cannot play {}/nu\\xff\\xfe dir/: its name is not valid UTF-8\n"},
      {"'{}/bad\xff/game'",
       "zantho: cannot play {}/bad\\xff/game: the name of the folder {}/bad\\xff above it is not valid UTF-8\n"},
      // A folder that is not there is said to be missing, named the same way.
      {"'{}/gone\xff'", "zantho: cannot play {}/gone\\xff: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = run("zantho", expand(c.args) + " --headless --frames 1");
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.err, expand(c.line));
  }
}

TEST(PlayerHelp, SaysWhereFrameDumpsGoWithoutADumpFolder) {
  const Outcome help = run("zantho", "--help");
  EXPECT_NE(help.out.find("into the --dump-dir folder, else the current one"), std::string::npos) << help.out;
}

}  // namespace
