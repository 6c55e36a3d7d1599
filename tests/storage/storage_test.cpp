/*
 * Checks StdDir, a store rooted at one folder, against a scratch TempDir. It covers reads by
 * relative path, refusal of any path that steps out of the root, the error kind and worded text of
 * each failure, whole-file replacement on write, and sorted, filtered listings. Files opened from
 * it are checked for positioned reads at and past their end. The audio helpers are checked for
 * their stream-id arithmetic, and for two copies of one byte stream read from two threads at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "audio/audio_stream.hpp"
#include "storage/std_storage.hpp"
#include "files/pack_source.hpp"
#include "support/file_test_util.hpp"

namespace zantho {
namespace {

using testing::bytes_of;
using testing::TempDir;

// The plain and the "./"-prefixed spellings must reach the same file; the table below then maps
// each bad path to the error kind a read must report.
TEST(StdDir, ReadsWithOrWithoutDotPrefixAndRefusesPathsOutsideTheRoot) {
  TempDir dir;
  dir.put("save/x.bin", "xyz");
  StdDir s(dir.str());
  EXPECT_EQ(*s.read("save/x.bin"), bytes_of("xyz"));
  EXPECT_EQ(*s.read("././save/x.bin"), bytes_of("xyz"));

  struct Case {
    const char* path;
    ZanthoError kind;
  } cases[] = {
      {"", ZanthoError::Io},  // the root is a folder, not a file
      {"save", ZanthoError::Io},
      {"save/missing.bin", ZanthoError::NotFound},
      {"missing/x.bin", ZanthoError::NotFound},
      {"/etc/passwd", ZanthoError::InvalidArgument},
      {"../x.bin", ZanthoError::InvalidArgument},
      {"save/../../x.bin", ZanthoError::InvalidArgument},
      {"save/..", ZanthoError::InvalidArgument},
  };
  // Each check streams its path into the failure message, so a broken row can be told apart from
  // the others.
  for (const auto& c : cases) {
    auto r = s.read(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().kind(), c.kind) << c.path;
  }
  // A folder is named as one, by reading and by opening.
  EXPECT_EQ(storage_error_text(s.read("save").error()), "is a directory");
  // Reading and opening give the same worded cause for a folder.
  EXPECT_EQ(storage_error_text(s.open("save").error()), "is a directory");
  EXPECT_EQ(storage_error_text(s.read("save/missing.bin").error()), "no such file or directory");
  // The string is built with an explicit length of 11 so the embedded NUL byte is kept; a path
  // with a NUL inside must be refused, not cut short at it.
  EXPECT_EQ(s.read(std::string("save/x.bin\0", 11)).error().kind(), ZanthoError::InvalidArgument);
  EXPECT_EQ(s.write("../escape.bin", bytes_of("no")).error().kind(), ZanthoError::InvalidArgument);
  EXPECT_EQ(s.remove("/tmp/x").error().kind(), ZanthoError::InvalidArgument);
  // Looks in the scratch folder's parent to confirm the refused write created nothing outside the
  // root.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.bin"));
  // Even a path that leaves the root and re-enters through its own folder name is refused, so
  // exists is false although the file is there.
  EXPECT_FALSE(s.exists("../" + dir.path().filename().string() + "/save/x.bin"));
  // This ".." never leaves the root, yet it is still refused: the test expects any parent step to
  // be rejected, not only one that escapes.
  EXPECT_EQ(s.open("save/../save/x.bin").error().kind(), ZanthoError::InvalidArgument);
  EXPECT_EQ(s.list("..").error().kind(), ZanthoError::InvalidArgument);
}

TEST(StdDir, ReadPrefix) {
  TempDir dir;
  dir.put("a.bin", "0123456789");
  StdDir s(dir.str());
  // A zero-length prefix of an existing file is an empty success, while a missing file still fails
  // with NotFound at length 0.
  EXPECT_TRUE(s.read_prefix("a.bin", 0)->empty());
  EXPECT_EQ(s.read_prefix("missing.bin", 0).error().kind(), ZanthoError::NotFound);
  EXPECT_EQ(*s.read_prefix("a.bin", 4), bytes_of("0123"));
  // A limit past the end, here 1000 against 10 bytes, returns the whole file rather than failing.
  EXPECT_EQ(*s.read_prefix("a.bin", 1000), bytes_of("0123456789"));
}

TEST(StdDir, WriteCreatesFoldersReplacesWholeFilesAndLeavesNoTemporaries) {
  TempDir dir;
  StdDir s(dir.str());
  // Writing twice, the second time shorter, shows the file is replaced whole: no tail of "first
  // version" may survive after "2nd".
  ASSERT_TRUE(s.write("save/zantho_global.bin", bytes_of("first version")).ok());
  ASSERT_TRUE(s.write("save/zantho_global.bin", bytes_of("2nd")).ok());
  EXPECT_EQ(dir.get("save/zantho_global.bin"), bytes_of("2nd"));
  // Counting the folder's entries proves no temporary file was left beside the target; exactly one
  // entry must remain.
  size_t count = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "save")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 1u);
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "save/zantho_global.bin").c_str(), &st), 0);
  // Only the low nine permission bits are compared; they must be 0644, read-write for the owner
  // and read-only for everyone else.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(StdDir, FailedWriteLeavesThePreviousContentAndNoTemporary) {
  TempDir dir;
  dir.put("save/slot.bin", "old bytes");
  StdDir s(dir.str());
  // A folder where the file should go: the rename fails, the folder stays.
  std::filesystem::create_directories(dir.path() / "save/folder.bin/inner");
  // The target name is a folder that is not empty, so the final replace cannot succeed and the
  // write must report Io.
  auto st = s.write("save/folder.bin", bytes_of("new"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ZanthoError::Io);
  // The message names the cause as the system gives it, in words, not the kind.
  EXPECT_EQ(storage_error_text(st.error()), "is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save/folder.bin/inner"));
  // A file where a parent folder should go.
  auto st2 = s.write("save/slot.bin/child.bin", bytes_of("new"));
  ASSERT_FALSE(st2.ok());
  EXPECT_EQ(storage_error_text(st2.error()), "not a directory");
  EXPECT_EQ(dir.get("save/slot.bin"), bytes_of("old bytes"));
  // Only slot.bin is listed: the failed writes left no temporaries, and folder.bin is a folder,
  // which list leaves out.
  EXPECT_EQ(*s.list("save"), std::vector<std::string>{"slot.bin"});
}

// A write whose folder cannot be made fails for that folder's reason, not for
// the file that then has nowhere to go ("No such file or directory").
TEST(StdDir, AWriteIntoAFolderItMayNotChangeSaysPermissionDenied) {
  TempDir dir;
  // The game folder is read-only to the writer: root drops to an unprivileged
  // user in a child, others lose the write bit.
  const bool as_root = ::geteuid() == 0;
  // Root ignores the write bit, so as root the folder keeps 0755 and the child drops its ids
  // instead; otherwise 0555 takes write away from everyone.
  ASSERT_EQ(::chmod(dir.str().c_str(), as_root ? 0755 : 0555), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // The write runs in a forked child so that dropping privileges leaves the test process
  // untouched; the child's outcome comes back as text over the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // Exit code 3 marks a failed privilege drop, which the parent turns into a skip rather than a
    // failure.
    if (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    StdDir s(dir.str());
    auto st = s.write("save/zantho_s001.bin", bytes_of("slot"));
    const std::string text = st.ok() ? "written" : storage_error_text(st.error());
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[256];
  // Reads until end of pipe, which comes once the child exits, because the parent already closed
  // its own write end.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir.str().c_str(), 0755);
  // The folder's mode was restored just above, before any assert can return, so the scratch folder
  // can be cleaned up whatever the outcome.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "root cannot drop its privileges here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, "permission denied");
  // The refused folder creation must not leave a save folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "save"));
}

TEST(StdDir, ListKeepsRegularUtf8FilesSortedByName) {
  TempDir dir;
  dir.put("c.bin", "");
  dir.put("a.bin", "");
  dir.put("B.bin", "");
  std::filesystem::create_directories(dir.path() / "b");
  // A name whose bytes are not valid UTF-8 must be left out of the listing.
  dir.put(std::string("bad\xff\xfe.bin"), "");
  // A link to a regular file is listed like one; the dangling link below is not.
  std::filesystem::create_symlink(dir.path() / "a.bin", dir.path() / "link.bin");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.bin");
  StdDir s(dir.str());
  // Order is by byte value, so upper-case B.bin sorts before a.bin; the folder b, the bad name and
  // the dangling link are absent.
  EXPECT_EQ(*s.list(""), (std::vector<std::string>{"B.bin", "a.bin", "c.bin", "link.bin"}));
  EXPECT_EQ(*s.list_folders(""), std::vector<std::string>{"b"});
  EXPECT_EQ(s.list("missing").error().kind(), ZanthoError::NotFound);
  // An existing empty folder lists as an empty success, unlike the missing one above.
  EXPECT_TRUE(s.list("b")->empty());
}

TEST(StdDir, ExistsAndRemove) {
  TempDir dir;
  dir.put("save/a.bin", "x");
  StdDir s(dir.str());
  EXPECT_TRUE(s.exists("save/a.bin"));
  // exists is false for a folder, matching read's refusal of folders.
  EXPECT_FALSE(s.exists("save"));
  EXPECT_TRUE(s.remove("save/a.bin").ok());
  EXPECT_FALSE(s.exists("save/a.bin"));
  // Removing a second time fails with NotFound rather than succeeding silently.
  EXPECT_EQ(s.remove("save/a.bin").error().kind(), ZanthoError::NotFound);
}

TEST(StdFile, PositionedReads) {
  TempDir dir;
  dir.put("ten.bin", "0123456789");
  StdDir s(dir.str());
  auto f = std::move(*s.open("ten.bin"));
  EXPECT_EQ(*f->len(), 10u);
  uint8_t buf[4];
  // From offset 8 of 10 bytes, only 2 fit the 4-byte buffer, so read_at returns a short count, not
  // an error.
  EXPECT_EQ(*f->read_at(8, buf), 2u);
  EXPECT_EQ(*f->read_at(10, buf), 0u);
  // An offset far past the end, even UINT64_MAX, reads 0 bytes instead of failing.
  EXPECT_EQ(*f->read_at(UINT64_MAX, buf), 0u);
  EXPECT_TRUE(f->read_exact_at(6, buf).ok());
  EXPECT_EQ(std::string(buf, buf + 4), "6789");
  // read_exact_at needs all 4 bytes; from offset 7 only 3 remain, so it fails with EndOfFile.
  EXPECT_EQ(f->read_exact_at(7, buf).error().kind(), ZanthoError::EndOfFile);
  // UINT64_MAX - 1 plus a 4-byte length would wrap past zero; it must still report EndOfFile.
  EXPECT_EQ(f->read_exact_at(UINT64_MAX - 1, buf).error().kind(), ZanthoError::EndOfFile);
  // The argument is a limit: 9 is below the 10-byte length, so the call fails with
  // CapacityExceeded rather than truncating.
  EXPECT_EQ(f->read_to_vec(9).error().kind(), ZanthoError::CapacityExceeded);
  EXPECT_EQ(*f->read_to_vec(10), bytes_of("0123456789"));
  EXPECT_EQ(s.open("").error().kind(), ZanthoError::Io);  // a folder
}

TEST(AudioStreamIdTest, IdSpace) {
  // Sound-effect ids start at 4096 and music ids at 0, so bgm(3) is 3.
  EXPECT_EQ(AudioStreamId::se(0), 4096u);
  EXPECT_EQ(AudioStreamId::bgm(3), 3u);
  EXPECT_EQ(AudioStreamId::movie(), 8192u);
  // 4096 + UINT32_MAX wraps modulo 2^32 to 4095.
  EXPECT_EQ(AudioStreamId::se(UINT32_MAX), 4095u);  // wraps like the engine's u32 addition
}

TEST(AudioByteStreamTest, ClonesShareOneReaderAcrossThreads) {
  // 64 KiB whose byte i is i*7 cut to 8 bits, so any offset read can be checked against data.
  std::vector<uint8_t> data(1 << 16);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  auto src = std::make_shared<MemoryPack>(data);
  AudioByteStream stream(std::make_unique<PackSlice>(src, 0, data.size()));
  // The copy must reach the same reader as stream; the threads below rely on that sharing.
  AudioByteStream clone = stream;
  // Each action seeks and reads under one lock, so the threads never see each
  // other's position.
  auto worker = [&](AudioByteStream s, uint64_t base) {
    for (int i = 0; i < 200; ++i) {
      // Offsets step by 97 and stay below size - 16, so a 16-byte read always fits; the bases 0
      // and 5000 send the two threads to different places.
      uint64_t at = (base + uint64_t(i) * 97) % (data.size() - 16);
      bool good = s.with_reader([&](ReadSeek& r) {
        uint8_t b[16];
        if (!r.seek(SeekFrom::Start, static_cast<int64_t>(at)).ok()) return false;
        return r.read_exact(b).ok() && std::equal(b, b + 16, data.begin() + static_cast<ptrdiff_t>(at));
      });
      EXPECT_TRUE(good);
    }
  };
  // Each thread takes its own AudioByteStream by value, yet both copies reach the one reader.
  std::thread a(worker, stream, 0), b(worker, clone, 5000);
  a.join();
  b.join();
}

}  // namespace
}  // namespace zantho
