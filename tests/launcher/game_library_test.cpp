/*
 * Tests GameLibrary against a temporary folder that holds a games folder and a library file beside
 * it. Each test writes game folders, opens a library whose clock returns the fixture's now_, and
 * checks the entries, the saved file and the error alert. Opening scans the games folder, merges
 * in what the library file remembers, and writes the file back; rescanFromDocuments repeats that
 * scan on a live library. launch, updateNls and remove act on one entry, and showError,
 * errorMessage and dismissError expose the alert. The clock reads now_ each time it is called, so
 * a test sets now_ before a step to control the times stamped by that step.
 */
#include "game_library.hpp"

#include <gtest/gtest.h>

#include "game_folder.hpp"
#include "launcher_test_util.hpp"
#include "text_codec/unicode.hpp"

namespace zantho::launcher {
namespace {

using test::readFile;
using test::scriptWithTitle;
using test::writeFile;

class LibraryTest : public ::testing::Test {
 protected:
  // Placing the library file beside the games folder, not inside it, leaves room under the
  // temporary folder for paths outside the games folder.
  LibraryPaths paths() const { return {dir_.path() / "zantho", dir_.path() / "library.json"}; }
  std::filesystem::path games() const { return dir_.path() / "zantho"; }
  GameLibrary open() {
    return GameLibrary(paths(), [this] { return now_; });
  }
  std::vector<std::string> titles(const GameLibrary& lib) const {
    std::vector<std::string> out;
    for (const GameEntry& g : lib.games()) out.push_back(g.title);
    return out;
  }
  // Returns null when no entry has the title; callers that dereference it rely on the title being
  // present.
  const GameEntry* byTitle(const GameLibrary& lib, const std::string& title) const {
    for (const GameEntry& g : lib.games())
      if (g.title == title) return &g;
    return nullptr;
  }

  test::TempDir dir_;
  int64_t now_ = 1000;
};

// Opening creates a missing games folder and writes an empty array even when nothing was found,
// and it raises no alert.
TEST_F(LibraryTest, EmptyGamesFolderGivesAnEmptyLibraryFile) {
  GameLibrary lib = open();
  EXPECT_TRUE(lib.games().empty());
  EXPECT_TRUE(std::filesystem::is_directory(games()));
  EXPECT_EQ(readFile(paths().libraryFile), "[]");
  EXPECT_FALSE(lib.showError());
}

// A folder is a game when it holds a script of either case, any .bin file at its top (a hidden one
// included), data/se_sys.bin, or a SaveData folder. A folder holding only other files, a hidden
// folder and a loose script beside the folders are not listed.
TEST_F(LibraryTest, RecognisesGameFolders) {
  writeFile(games() / "upper" / "GAME.HCB", scriptWithTitle(Nls::ShiftJIS, "大文字"));
  writeFile(games() / "bch" / "game.bch", scriptWithTitle(Nls::ShiftJIS, "バイナリ"));
  writeFile(games() / "pack" / "Data.BIN", "x");
  writeFile(games() / "hiddenpack" / ".x.bin", "x");
  writeFile(games() / "sesys" / "data" / "se_sys.bin", "x");
  std::filesystem::create_directories(games() / "savedata_only" / "SaveData");
  writeFile(games() / "notes" / "readme.txt", "x");
  writeFile(games() / ".hidden" / "game.hcb", scriptWithTitle(Nls::ShiftJIS, "隠し"));
  writeFile(games() / "plain.hcb", scriptWithTitle(Nls::ShiftJIS, "ファイル"));
  GameLibrary lib = open();
  // Titles come from the script when there is one, else the folder name; byte order of names.
  EXPECT_EQ(titles(lib), (std::vector<std::string>{"バイナリ", "hiddenpack", "pack", "savedata_only", "sesys",
                                                   "大文字"}));
  // Every newly found entry starts as sjis, stamped with the clock's time, with no play time. Its
  // id is derived from its root path, and that root lies directly inside the games folder.
  for (const GameEntry& g : lib.games()) {
    EXPECT_EQ(g.nls, "sjis");
    EXPECT_EQ(g.addedAtUnix, 1000);
    EXPECT_EQ(g.lastPlayedAtUnix, std::nullopt);
    EXPECT_EQ(g.id, gameIdForPath(g.rootPath));
    EXPECT_EQ(std::filesystem::path(g.rootPath).parent_path(), games());
  }
}

// findFirstHcbInRoot matches .hcb and .bch names in any letter case and picks by byte order of
// names, but any .bch wins over an .hcb. The ._y.bch name is passed over, a directory named like a
// script does not count, and a missing folder gives nullopt.
TEST_F(LibraryTest, ScriptFinderMatchesEitherCaseAndPrefersBch) {
  writeFile(games() / "g" / "B.HCB", "");
  writeFile(games() / "g" / "a.hcb", "");
  EXPECT_EQ(findFirstHcbInRoot(games() / "g"), games() / "g" / "B.HCB");  // byte order: 'B' < 'a'
  writeFile(games() / "g" / "z.Bch", "");
  writeFile(games() / "g" / "._y.bch", "");
  EXPECT_EQ(findFirstHcbInRoot(games() / "g"), games() / "g" / "z.Bch");
  std::filesystem::create_directories(games() / "h" / "dir.hcb");
  EXPECT_EQ(findFirstHcbInRoot(games() / "h"), std::nullopt);
  EXPECT_EQ(findFirstHcbInRoot(games() / "missing"), std::nullopt);
}

TEST_F(LibraryTest, MarksGamesThatCannotStartWithTheReason) {
  const std::string good = scriptWithTitle(Nls::ShiftJIS, "ゲーム");
  std::string random(4096, '\0');
  uint32_t seed = 12345;
  // A fixed seed makes the random script the same on every run.
  for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  // Both broken headers start from a valid script with a one-byte title, so the title still reads
  // while a later field no longer fits the file.
  std::string table_cut = test::scriptWithTitleBytes({'A'});
  table_cut[4 + 8 + 11 + 1] = 5;  // five syscalls, none of them there
  std::string entry_outside = test::scriptWithTitleBytes({'A'});
  entry_outside[4 + 8 + 1] = 1;  // entry point 0x104, past the code
  const struct {
    const char* folder;
    std::string script;
    const char* title;
    const char* problem;  // a part of the reason; none when the game looks playable
  } cases[] = {
      {"good", good, "ゲーム", nullptr},
      {"empty", "", "empty", "empty"},
      {"short", "\x01\x02", "short", "too short"},
      {"truncated", good.substr(0, good.size() / 2), "truncated", "offset out of bounds"},
      {"random", random, "random", "offset out of bounds"},
      // The title reads, but the rest of the header does not.
      {"tablecut", table_cut, "A", "offset out of bounds"},
      {"entry", entry_outside, "A", "entry point"},
  };
  // All cases share one games folder, together with a folder holding only a pack file, so a single
  // open scans them all.
  for (const auto& c : cases) writeFile(games() / c.folder / "game.hcb", c.script);
  writeFile(games() / "packonly" / "data.bin", "x");
  GameLibrary lib = open();
  // Every folder is listed, even one whose script fails; a failed probe marks the entry instead of
  // dropping it.
  ASSERT_EQ(lib.games().size(), std::size(cases) + 1);
  auto byFolder = [&](const std::string& folder) -> const GameEntry& {
    for (const GameEntry& g : lib.games())
      if (std::filesystem::path(g.rootPath).filename() == folder) return g;
    ADD_FAILURE() << folder;
    // The first entry is returned only so a reference can still be handed back after the failure
    // is recorded.
    return lib.games().front();
  };
  for (const auto& c : cases) {
    const GameEntry& g = byFolder(c.folder);
    EXPECT_EQ(g.title, c.title) << c.folder;
    // The reason is matched by a fragment, so the wording around it may change; a game that looks
    // playable has an empty problem.
    if (c.problem) EXPECT_NE(g.problem.find(c.problem), std::string::npos) << c.folder << ": " << g.problem;
    else EXPECT_EQ(g.problem, "") << c.folder;
  }
  // A folder with a pack file but no script is listed and marked as lacking a script.
  EXPECT_NE(byFolder("packonly").problem.find("no script"), std::string::npos);
  // The marks are found anew by each scan, never stored.
  EXPECT_EQ(readFile(paths().libraryFile).find("offset"), std::string::npos);
  // Unplayable games mark their own entries only and raise no alert.
  EXPECT_FALSE(lib.showError());
}

TEST_F(LibraryTest, AChineseTitleIsShownButTheGameStartsAsShiftJis) {
  writeFile(games() / "cn" / "game.hcb", scriptWithTitle(Nls::GBK, "恋爱游戏。"));
  GameLibrary lib = open();
  ASSERT_EQ(lib.games().size(), 1u);
  EXPECT_EQ(lib.games()[0].title, "恋爱游戏。");
  // The title is decoded from GBK script bytes for display, yet the stored nls stays at the
  // default sjis.
  EXPECT_EQ(lib.games()[0].nls, "sjis");
}

// A folder name that is not valid UTF-8 is neither listed nor written to the file in altered form,
// and the alert explains why in valid UTF-8.
TEST_F(LibraryTest, AFolderNameThatIsNotUtf8IsLeftOutAndNamed) {
  writeFile(games() / "ok" / "game.hcb", scriptWithTitle(Nls::ShiftJIS, "ゲーム"));
  // "ゲーム" in Shift_JIS bytes, as a folder copied from an old archive may be named.
  const std::string sjisName = "\x83\x51\x81\x5B\x83\x80";
  writeFile(games() / sjisName / "game.hcb", scriptWithTitle(Nls::ShiftJIS, "別"));
  GameLibrary lib = open();
  EXPECT_EQ(titles(lib), (std::vector<std::string>{"ゲーム"}));
  const std::string file = readFile(paths().libraryFile);
  EXPECT_EQ(file.find("\xEF\xBF\xBD"), std::string::npos) << file;
  ASSERT_TRUE(lib.showError());
  EXPECT_NE(lib.errorMessage().find("not valid UTF-8"), std::string::npos) << lib.errorMessage();
  EXPECT_TRUE(text_codec::is_valid_utf8(lib.errorMessage()));
  // Each scan says so again while the folder is there.
  lib.dismissError();
  // dismissError hides the alert only until the next scan, which finds the folder again.
  lib.rescanFromDocuments();
  EXPECT_TRUE(lib.showError());
}

TEST_F(LibraryTest, TheAlertShowsTheBytesOfANameThatAreNotUtf8) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // No name is read as text with a byte-order mark: its first bytes are shown as they are.
  const Case cases[] = {
      {"\xFF\xFE", "\\xff\\xfe"},
      {"\xFE\xFF", "\\xfe\\xff"},
      {"\xFE\xFF\x30\x42", "\\xfe\\xff0B"},  // not "あ" as UTF-16
      {"\xEF\xBB\xBFgame\xFF", "\xEF\xBB\xBFgame\\xff"},
      {"ゲーム\x83\x80", "ゲーム\\x83\\x80"},
      {"ab\x80" "cd", "ab\\x80cd"},
  };
  // Each case starts from an empty games folder, so the alert names only that one folder. Bytes
  // that are not valid UTF-8 appear as lowercase \xNN escapes, and valid runs are kept as they
  // are, a leading byte-order mark included; for example ab\x80cd is shown as "ab\x80cd" with the
  // escape spelled out.
  for (const Case& c : cases) {
    std::filesystem::remove_all(games());
    writeFile(games() / c.name / "game.hcb", scriptWithTitle(Nls::ShiftJIS, "別"));
    GameLibrary lib = open();
    EXPECT_TRUE(lib.games().empty()) << c.shown;
    ASSERT_TRUE(lib.showError()) << c.shown;
    // The shown name is quoted after "Not listed:" and followed by " in ", so this part of the
    // message format is checked too.
    EXPECT_NE(lib.errorMessage().find("Not listed: \"" + c.shown + "\" in "), std::string::npos)
        << c.shown << "\n" << lib.errorMessage();
    EXPECT_TRUE(text_codec::is_valid_utf8(lib.errorMessage())) << lib.errorMessage();
  }
}

// The first library launches b and switches the first game to gbk, and then it is destroyed, so
// the second open must recover both changes from the file.
TEST_F(LibraryTest, RescanKeepsWhatIsRememberedAcrossRestarts) {
  writeFile(games() / "a" / "a.hcb", scriptWithTitle(Nls::ShiftJIS, "一"));
  writeFile(games() / "b" / "data.bin", "x");
  {
    GameLibrary lib = open();
    ASSERT_EQ(lib.games().size(), 2u);
    now_ = 2000;
    lib.launch(*byTitle(lib, "b"));
    lib.updateNls(*byTitle(lib, "一"), NlsOption::gbk);
  }
  // Between the two opens the script gets a new title, b disappears and c appears, all at a later
  // clock time.
  writeFile(games() / "a" / "a.hcb", scriptWithTitle(Nls::ShiftJIS, "二"));
  std::filesystem::remove_all(games() / "b");
  writeFile(games() / "c" / "c.bin", "x");
  now_ = 3000;
  GameLibrary lib = open();
  // c was added at 3000 and a at 1000, so c comes first. a takes its new title from the script but
  // keeps its stored nls and added time.
  ASSERT_EQ(titles(lib), (std::vector<std::string>{"c", "二"}));  // newer added first; b is gone
  const GameEntry& a = lib.games()[1];
  EXPECT_EQ(a.nls, "gbk");
  EXPECT_EQ(a.addedAtUnix, 1000);
  EXPECT_EQ(lib.games()[0].addedAtUnix, 3000);

  // A game whose title can no longer be probed keeps the remembered one.
  writeFile(games() / "a" / "a.hcb", "xx");
  // A script that no longer yields a title leaves the entry under the title from the previous
  // scan, and its added time is kept.
  lib.rescanFromDocuments();
  EXPECT_EQ(byTitle(lib, "二")->addedAtUnix, 1000);
}

// Played games come before unplayed ones, and unplayed games come newest added first, with listing
// order breaking ties. After c is played at 5000 and d is added at 6000, the order is c, d, a, b.
TEST_F(LibraryTest, SortsPlayedFirstThenNewestKeepingListingOrder) {
  for (const char* name : {"b", "a", "c"}) writeFile(games() / name / "x.bin", "x");
  GameLibrary lib = open();
  EXPECT_EQ(titles(lib), (std::vector<std::string>{"a", "b", "c"}));  // one added time: listing order
  now_ = 5000;
  lib.launch(*byTitle(lib, "c"));
  // launch records the time but does not re-sort; the new order appears only after the next scan.
  EXPECT_EQ(titles(lib), (std::vector<std::string>{"a", "b", "c"}));  // launch keeps the order
  writeFile(games() / "d" / "x.bin", "x");
  now_ = 6000;
  lib.rescanFromDocuments();
  EXPECT_EQ(titles(lib), (std::vector<std::string>{"c", "d", "a", "b"}));
  EXPECT_EQ(byTitle(lib, "c")->lastPlayedAtUnix, 5000);
}

// An entry whose title differs from the stored one is not found. launch still makes it the active
// game, but it stores no play time and does not rewrite the file, and updateNls on it changes
// nothing.
TEST_F(LibraryTest, LaunchOfAnUnknownEntryOpensThePlayerWithoutSaving) {
  writeFile(games() / "a" / "x.bin", "x");
  GameLibrary lib = open();
  const std::string before = readFile(paths().libraryFile);
  GameEntry stranger = lib.games()[0];
  stranger.title = "changed";
  lib.launch(stranger);
  EXPECT_EQ(readFile(paths().libraryFile), before);
  EXPECT_EQ(lib.games()[0].lastPlayedAtUnix, std::nullopt);
  ASSERT_TRUE(lib.activeGame());
  EXPECT_EQ(*lib.activeGame(), stranger);
  lib.clearActiveGame();
  EXPECT_FALSE(lib.activeGame());
  lib.updateNls(stranger, NlsOption::utf8);
  EXPECT_EQ(lib.games()[0].nls, "sjis");
}

// Removal deletes a game's folder with everything below it, but for a symbolic link it removes
// only the link. Afterwards the library file is an empty array and no alert is raised.
TEST_F(LibraryTest, RemoveDeletesOnlyTheGamesOwnFolder) {
  writeFile(games() / "a" / "x.bin", "x");
  writeFile(games() / "a" / "sub" / "deep.txt", "x");
  writeFile(dir_.path() / "elsewhere" / "keep.bin", "x");
  std::filesystem::create_directory_symlink(dir_.path() / "elsewhere", games() / "linked");
  GameLibrary lib = open();
  ASSERT_EQ(titles(lib), (std::vector<std::string>{"a", "linked"}));

  lib.remove(*byTitle(lib, "a"));
  EXPECT_FALSE(std::filesystem::exists(games() / "a"));
  // A linked game loses its link, never what it points to.
  lib.remove(*byTitle(lib, "linked"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(games() / "linked")));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "elsewhere" / "keep.bin"));
  EXPECT_TRUE(lib.games().empty());
  EXPECT_EQ(readFile(paths().libraryFile), "[]");
  EXPECT_FALSE(lib.showError());

  // An entry that points outside the games folder is dropped but nothing is deleted.
  for (const std::string& root : {(dir_.path() / "elsewhere").string(), (games() / ".." / "elsewhere").string(),
                                 games().string(), (games() / "a" / "..").string(), std::string("/")}) {
    // The roots tried are an outside folder, a path that climbs out through .., the games folder
    // itself, a path that resolves back to it, and the root directory. Each one is refused with an
    // alert, which is dismissed before the next try.
    GameEntry outside{"x", "Outside", root, "sjis", 1, std::nullopt, {}};
    lib.remove(outside);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "elsewhere" / "keep.bin")) << root;
    EXPECT_TRUE(std::filesystem::exists(games())) << root;
    EXPECT_TRUE(lib.showError()) << root;
    lib.dismissError();
  }
}

// A library file that fails to decode is copied aside as library.json.bad, and a fresh file is
// then written from the scan. The alert names the copy.
TEST_F(LibraryTest, DamagedLibraryFileIsKeptAside) {
  writeFile(games() / "a" / "x.bin", "x");
  const std::string damaged = R"([{"id":"a","title":"T","rootPath":"/g/a"}])";  // no added time
  writeFile(paths().libraryFile, damaged);
  GameLibrary lib = open();
  EXPECT_EQ(readFile(dir_.path() / "library.json.bad"), damaged);
  EXPECT_EQ(lib.games().size(), 1u);
  EXPECT_NE(readFile(paths().libraryFile), damaged);
  EXPECT_TRUE(lib.showError());
  EXPECT_NE(lib.errorMessage().find("library.json.bad"), std::string::npos);

  // A second damaged file does not replace the first copy.
  writeFile(paths().libraryFile, "{");
  GameLibrary again = open();
  EXPECT_EQ(readFile(dir_.path() / "library.json.bad"), damaged);
  // When the .bad name is already taken, the next copy gets a .1 suffix and the earlier copy is
  // left as it was.
  EXPECT_EQ(readFile(dir_.path() / "library.json.bad.1"), "{");
  EXPECT_NE(again.errorMessage().find("library.json.bad.1"), std::string::npos);
}

// When the games folder cannot be listed (here a file stands in its place), the remembered entries
// stay in memory, the file is not rewritten, and an alert is shown.
TEST_F(LibraryTest, FailedListingKeepsTheRememberedList) {
  writeFile(games() / "a" / "x.bin", "x");
  GameLibrary lib = open();
  ASSERT_EQ(lib.games().size(), 1u);
  const std::string saved = readFile(paths().libraryFile);
  std::filesystem::remove_all(games());
  writeFile(games(), "not a folder");
  lib.rescanFromDocuments();
  EXPECT_EQ(lib.games().size(), 1u);
  EXPECT_EQ(readFile(paths().libraryFile), saved);
  EXPECT_TRUE(lib.showError());
}

// Both stored entries carry the id of the one scanned folder; the first in the file wins, giving
// gbk and added time 7.
TEST_F(LibraryTest, DuplicateIdsInTheFileDoNotStopTheLibrary) {
  writeFile(games() / "a" / "x.bin", "x");
  const std::string id = gameIdForPath((games() / "a").string());
  writeFile(paths().libraryFile, R"([{"id":")" + id + R"(","title":"T","rootPath":"r","nls":"gbk","addedAtUnix":7},)" +
                                     R"({"id":")" + id + R"(","title":"U","rootPath":"r","nls":"utf8","addedAtUnix":8}])");
  GameLibrary lib = open();
  ASSERT_EQ(lib.games().size(), 1u);
  EXPECT_EQ(lib.games()[0].nls, "gbk");
  EXPECT_EQ(lib.games()[0].addedAtUnix, 7);
}

}  // namespace
}  // namespace zantho::launcher
