/*
 * Drives the pack tool as a child process, built only when ZANTHO_PACK_TOOL names its binary, and
 * checks its exit status and exact output text. Each test writes its input files into its own
 * scratch folder through the fixture helpers and runs commands whose paths come from p(). It also
 * checks create, list and extract round trips, how links are handled, refused and malformed input,
 * and the save-info report on hand-built save files.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "storage/std_storage.hpp"
#include "support/scratch_dir.hpp"
#include "saves/save_item.hpp"
#include "files/snapshot_codec.hpp"
#include "saves/save_state_chunk.hpp"
#include "world/save_state_record.hpp"

#ifdef ZANTHO_PACK_TOOL
namespace zantho {
namespace {

namespace fs = std::filesystem;

// status is the tool's exit code, or -1 when the pipe could not be opened or the child did not
// exit normally; out holds stdout and stderr together.
struct Run {
  int status;
  std::string out;
};

Run run(const std::string& args) {
  // The arguments reach the shell as written, so paths must hold no spaces or shell characters.
  // 2>&1 merges stderr so that expected error messages appear in out.
  std::string cmd = std::string(ZANTHO_PACK_TOOL) + " " + args + " 2>&1";
  Run r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = ::pclose(p);
  // A child ended by a signal counts as -1, which no test expects.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// scratch is declared before root, so it already exists when root is set from its path; swapping
// the two members would read an unbuilt object.
class PackTool : public ::testing::Test {
 protected:
  // Creates any missing parent folders first, so nested paths like in/BG/Room01.png can be written
  // directly.
  void put(const std::string& rel, std::string_view data) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary) << data;
  }
  // A missing file yields an empty string rather than an error, so a comparison fails with a
  // readable value.
  std::string get(const std::string& rel) {
    std::ifstream in(root / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string p(const std::string& rel) { return (root / rel).string(); }
  zantho::test::TempDir scratch;
  fs::path root = scratch.path();
};

TEST_F(PackTool, CreateListExtract) {
  put("in/BG/Room01.png", "hello");
  put("in/a.txt", "abc");
  ASSERT_EQ(run("create --nls utf8 " + p("data.bin") + " " + p("in")).status, 0);
  auto listed = run("list --nls utf8 " + p("data.bin"));
  EXPECT_EQ(listed.status, 0);
  // The offsets run back to back in listed order (57 = 52 + 5). The 20-byte name block equals 13 +
  // 1 for BG/Room01.png plus 5 + 1 for a.txt, consistent with each name ending in a NUL.
  EXPECT_EQ(listed.out, "# 2 records, name block 20 bytes, 2 named entries\n52\t5\tBG/Room01.png\n57\t3\ta.txt\n");
  ASSERT_EQ(run("extract " + p("data.bin") + " " + p("out")).status, 0);
  EXPECT_EQ(get("out/BG/Room01.png"), "hello");
  EXPECT_EQ(get("out/a.txt"), "abc");
  // --help must succeed, while an unknown command must fail.
  EXPECT_EQ(run("--help").status, 0);
  EXPECT_NE(run("frobnicate").status, 0);
}

// A pack written into the folder it packs never holds its own former content,
// and extracting keeps the files already there, naming each.
TEST_F(PackTool, CreateLeavesOutItsOwnOutputAndExtractOverwritesNothing) {
  put("in/a.txt", "abc");
  put("in/sub/b.txt", "bcd");
  // The second pass packs a folder that already holds data.bin. Getting the same listing shows the
  // pack is left out rather than packed into itself.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(run("create " + p("in/data.bin") + " " + p("in")).status, 0);
    auto listed = run("list " + p("in/data.bin"));
    // Name block 16 = 6 for a.txt plus 10 for sub/b.txt.
    EXPECT_EQ(listed.out, "# 2 records, name block 16 bytes, 2 named entries\n48\t3\ta.txt\n51\t3\tsub/b.txt\n");
  }
  put("out/a.txt", "mine");
  auto e = run("extract " + p("in/data.bin") + " " + p("out"));
  // The run exits 1 even though sub/b.txt was still written, as the next lines check.
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("zantho-pack: " + p("out/a.txt") + " already exists; not overwritten"), std::string::npos)
      << e.out;
  EXPECT_EQ(get("out/a.txt"), "mine");
  EXPECT_EQ(get("out/sub/b.txt"), "bcd");
}

// A folder that cannot take the entries is said once, whatever the number of
// entries, and nothing is written.
TEST_F(PackTool, ExtractIntoAFileOrAFolderThatCannotBeMadeSaysSoOnce) {
  put("in/a.txt", "a");
  put("in/b.txt", "b");
  put("in/sub/c.txt", "c");
  put("in/sub/d.txt", "d");
  put("file.txt", "not a folder");
  ASSERT_EQ(run("create " + p("data.bin") + " " + p("in")).status, 0);
  // Both an existing file and a path beneath that file must give the same single "not a directory"
  // line.
  const std::pair<std::string, std::string> cases[] = {
      {p("file.txt"), "cannot extract into " + p("file.txt") + ": not a directory"},
      {p("file.txt/out"), "cannot extract into " + p("file.txt/out") + ": not a directory"},
  };
  for (const auto& [dir, message] : cases) {
    auto e = run("extract " + p("data.bin") + " " + dir);
    EXPECT_EQ(e.status, 1) << e.out;
    EXPECT_EQ(e.out, "zantho-pack: " + message + "\n");
  }
  EXPECT_EQ(get("file.txt"), "not a folder");
  // A file where a sub-folder must go: the first entry that cannot be written ends the run.
  put("out/sub", "a file");
  // The folder out exists, but out/sub is a file, so failure comes only when the first entry under
  // sub is reached.
  auto e = run("extract " + p("data.bin") + " " + p("out"));
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "zantho-pack: cannot write " + p("out/sub/c.txt") + ": not a directory\n");
  // a.txt is extracted before sub/c.txt fails, so entries before the failing one stay written.
  EXPECT_EQ(get("out/a.txt"), "a");
}

// A symbolic link is packed under its own name with its target's bytes, and a
// link to a folder inside gives that folder's files under the link's name.
TEST_F(PackTool, CreatePacksALinkInsideTheFolderUnderItsOwnName) {
  put("in/a", "bytes");
  put("in/sub/b.txt", "bee");
  fs::create_symlink("a", root / "in/link");
  fs::create_directory_symlink("sub", root / "in/alias");
  ASSERT_EQ(run("create " + p("data.bin") + " " + p("in")).status, 0);
  // Both the link and the real folder appear, each holding b.txt, and entries are listed in name
  // order.
  EXPECT_EQ(run("list " + p("data.bin")).out,
            "# 4 records, name block 29 bytes, 4 named entries\n85\t5\ta\n90\t3\talias/b.txt\n"
            "93\t5\tlink\n98\t3\tsub/b.txt\n");
  ASSERT_EQ(run("extract " + p("data.bin") + " " + p("out")).status, 0);
  EXPECT_EQ(get("out/a"), "bytes");
  EXPECT_EQ(get("out/link"), "bytes");
  EXPECT_EQ(get("out/alias/b.txt"), "bee");
  // Extraction writes the link's bytes as a plain file, not a link.
  EXPECT_FALSE(fs::is_symlink(root / "out/link"));
}

// A link that loops, leads nowhere or leads out of the folder is refused in one
// line naming it; no pack is written and one already there is left as it was.
TEST_F(PackTool, CreateRefusesALinkThatLoopsDanglesOrLeadsOut) {
  put("outside.txt", "far");
  put("elsewhere/x.txt", "far");
  struct Case {
    const char* link;
    const char* target;
    const char* why;  // "{}" stands for the folder packed
  };
  const Case cases[] = {
      {"loop", "loop", "the link loops"},
      {"gone", "missing.txt", "the link leads nowhere"},
      {"sub/gone", "../a.txt/x", "the link leads nowhere"},
      {"out", "../outside.txt", "the link leads out of {}"},
      {"sub/far", "../../elsewhere", "the link leads out of {}"},
      {"sub/up", "..", "the link loops back into a folder it lies in"},
  };
  // Each case uses a fresh folder in0, in1 and so on, so links from earlier cases cannot affect
  // later ones.
  int n = 0;
  for (const Case& c : cases) {
    const std::string in = "in" + std::to_string(n++);
    put(in + "/a.txt", "abc");
    put(in + "/sub/b.txt", "bcd");
    fs::create_symlink(c.target, root / in / c.link);
    std::string why = c.why;
    // The message names the packed folder by the same path string the test passed on the command
    // line.
    if (const size_t at = why.find("{}"); at != std::string::npos) why.replace(at, 2, p(in));
    const std::string expected = "zantho-pack: cannot pack " + p(in + "/" + c.link) + ": " + why + "\n";
    auto fresh = run("create " + p(in + ".bin") + " " + p(in));
    EXPECT_EQ(fresh.status, 1) << c.link;
    EXPECT_EQ(fresh.out, expected);
    EXPECT_FALSE(fs::exists(root / (in + ".bin"))) << c.link;
    // A pack already present at the output path must keep its bytes when creation is refused.
    put("old.bin", "old pack");
    auto over = run("create " + p("old.bin") + " " + p(in));
    EXPECT_EQ(over.status, 1) << c.link;
    EXPECT_EQ(over.out, expected);
    EXPECT_EQ(get("old.bin"), "old pack") << c.link;
  }
}

TEST_F(PackTool, MalformedPacksAndUnsafeNames) {
  put("in/a.txt", "abc");
  // --truncate 7 writes a pack cut off after 7 bytes, so list must report the end at exactly that
  // offset.
  ASSERT_EQ(run("create --truncate 7 " + p("cut.bin") + " " + p("in")).status, 0);
  auto r = run("list " + p("cut.bin"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("unexpected end of pack at offset 7"), std::string::npos);
  // Entry 0 is given a size of 100, past the end of a 3-byte content, and list must flag it rather
  // than read past the file.
  ASSERT_EQ(run("create --set-entry 0,size,100 " + p("far.bin") + " " + p("in")).status, 0);
  EXPECT_NE(run("list " + p("far.bin")).out.find("(out of range)"), std::string::npos);

  // A pack whose entry names climb out of the target folder is not extracted there.
  std::vector<uint8_t> pack = {1, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0, 0};
  // The entry name is followed by its NUL terminator and a single content byte.
  for (char c : std::string_view("../evil.txt")) pack.push_back(static_cast<uint8_t>(c));
  pack.push_back(0);
  pack.push_back('E');
  std::ofstream(root / "evil.bin", std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  auto e = run("extract " + p("evil.bin") + " " + p("out"));
  EXPECT_NE(e.status, 0);
  EXPECT_NE(e.out.find("refusing entry name ../evil.txt"), std::string::npos);
  // Nothing may land in the folder above out.
  EXPECT_FALSE(fs::exists(root / "evil.txt"));
}

TEST_F(PackTool, SaveInfo) {
  std::vector<uint8_t> file = {0xE8, 0x07, 3, 5, 2, 14, 7, 1, 0, 'T', 0, 0, 0, 0};
  // 2 * 2 * 4 zero bytes are a 2x2 thumbnail at 4 bytes per pixel, the 16 bytes and 4 pixels the
  // expected line reports.
  file.resize(file.size() + 2 * 2 * 4, 0);
  std::vector<uint8_t> payload = {1, 0, 42};
  // The 3-byte payload is too short for a whole snapshot, which makes the later deserialize error
  // expected.
  ASSERT_TRUE(snapshot_codec::append_chunk(file, payload, "ZNTS", snapshot_codec::kChunkLimit).ok());
  std::ofstream(root / "s.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto r = run("save-info --nls utf8 --thumb 2x2 " + p("s.bin"));
  // Three bytes are no whole-game snapshot: the header is shown, then the error.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("deserialize SaveStateSnapshotV1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("date: 2024-03-05 weekday 2 14:07"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("title: T\n"), std::string::npos);
  EXPECT_NE(r.out.find("chunk ZNTS: 3 bytes, record version 1"), std::string::npos);
  EXPECT_NE(r.out.find("thumbnail: 16 bytes (4 pixels); 2x2 needs 16 (matches)"), std::string::npos);
  // Cutting the file to 10 bytes must give the "too short" error.
  file.resize(10);
  std::ofstream(root / "short.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), 10);
  auto bad = run("save-info " + p("short.bin"));
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.out.find("invalid save data: too short"), std::string::npos);
}

TEST_F(PackTool, SaveInfoDecodesTheWholeGameSnapshot) {
  SaveStateSnapshotV1 state;
  // Starts from a captured default thread state, so only the contexts set below are non-idle.
  state.vm = ThreadManager().capture_snapshot_v1();
  state.vm.current_id = 2;
  state.vm.contexts[0].state_bits = 4;
  state.vm.contexts[0].cursor = 0x1234;
  state.vm.contexts[3].state_bits = 1;
  state.vm.contexts[3].cursor = 0x40;
  state.globals_non_volatile.resize(5);
  GraphBuffSnapshotV1 file_picture;
  file_picture.id = 3;
  file_picture.texture_path = "bg/room";
  file_picture.texture_ready = true;
  GraphBuffSnapshotV1 pixels;
  pixels.id = 9;
  pixels.width = 2;
  pixels.height = 1;
  pixels.rgba = std::vector<uint8_t>(8, 1);
  state.motion.graphs = {file_picture, pixels};
  // Of the four primitives, only the two given a type count toward "primitives in use: 2".
  state.motion.prims.prims.resize(4);
  state.motion.prims.prims[1].typ = 4;
  state.motion.prims.prims[2].typ = 2;
  state.motion.text.items.resize(3);
  // The escape sequence must come out written as \x1b, not as a raw control byte.
  state.motion.text.items[2].text_content = "Hello\x1b[31m";
  BgmSlotSnapshotV1 music;
  music.slot = 1;
  music.path = "bgm/theme";
  music.playing = true;
  state.audio.bgm.slots = {music};
  SeSlotSnapshotV1 sound;
  sound.slot = 7;
  sound.path = "se/door";
  state.audio.se.slots = {sound};
  std::vector<uint8_t> file = {0xE8, 0x07, 3, 5, 2, 14, 7, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(append_state_chunk_v1(file, state).ok());
  std::ofstream(root / "s.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto r = run("save-info --nls utf8 " + p("s.bin"));
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"threads: current 2, not halted\n", "  thread 0: state 0x04, cursor 0x1234\n",
                           "  thread 3: state 0x01, cursor 0x40\n", "globals: 5 non-volatile\n",
                           "picture slots in use: 2\n", "  picture 3: bg/room\n", "  picture 9: pixels 2x1\n",
                           "primitives in use: 2\n", "text slots with text: 1\n", "  text 2: Hello\\x1b[31m\n",
                           "music slots with a file: 1\n", "  music 1: bgm/theme (playing)\n",
                           "sound slots with a file: 1\n", "  sound 7: se/door\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // Context 1 was left at its default state and must not be listed.
  EXPECT_EQ(r.out.find("thread 1:"), std::string::npos) << "idle threads are left out";
}

// Random bytes that happen to parse as a header are not a slot file, and texts
// from a file never reach the terminal with their control bytes.
TEST_F(PackTool, SaveInfoRefusesNoiseAndEscapesTexts) {
  // The header bytes are chosen to parse, so refusal must come from checking the date fields, not
  // from running out of bytes.
  std::vector<uint8_t> noise = {0xC2, 0xDF, 200, 77, 9, 99, 250, 3, 0, 0x1b, '[', 'J', 0, 0, 0, 0};
  std::mt19937 rng(15);
  while (noise.size() < 100 * 1024) noise.push_back(static_cast<uint8_t>(rng()));
  std::ofstream(root / "noise.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size()));
  auto r = run("save-info --nls utf8 " + p("noise.bin"));
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("not a save file: its header holds no real date"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("kind: save slot file"), std::string::npos);

  std::vector<uint8_t> file = {0xE8, 0x07, 3, 5, 2, 14, 7, 6, 0, 0x1b, '[', '2', 'J', '\\', 0x7f,
                               3, 0, 0xC2, 0x9B, 'x', 0, 0};
  std::ofstream(root / "esc.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto e = run("save-info --nls utf8 " + p("esc.bin"));
  EXPECT_EQ(e.status, 0) << e.out;
  // Control bytes come out as \xNN and a backslash is doubled, so the output never carries raw
  // 0x1b.
  EXPECT_NE(e.out.find("title: \\x1b[2J\\\\\\x7f\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("scene title: \\u{009b}x\n"), std::string::npos) << e.out;
  EXPECT_EQ(e.out.find('\x1b'), std::string::npos);

  // Without the snapshot chunk, what follows the header must be whole pixels.
  file.push_back(1);
  // One extra byte after the header leaves a partial pixel, which must be refused when there is no
  // snapshot chunk.
  std::ofstream(root / "odd.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  auto o = run("save-info --nls utf8 " + p("odd.bin"));
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("no snapshot chunk and no whole thumbnail"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace zantho
#endif
