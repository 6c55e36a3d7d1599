/*
 * Implements storage over the POSIX file system under one root folder. Every path goes through
 * checked_storage_path and resolve before any system call, and each errno becomes a NotFound or Io
 * error carrying the system's reason. Writes go to a mkostemp temporary beside the target, which
 * is synced and then renamed over it; renames then sync the containing folder. Opened files are
 * StdFile objects that own their descriptor and read with pread.
 */
#include "storage/std_storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/unique_fd.hpp"
#include "base/utf8.hpp"

namespace zantho {
namespace {

// The kind, with the system's own reason as the text ("permission denied").
Error errno_error(int err) {
  // ENOTDIR also counts as NotFound: a path with a file where a folder should be names nothing.
  const ZanthoError kind = err == ENOENT || err == ENOTDIR ? ZanthoError::NotFound : ZanthoError::Io;
  return Error(kind, system_reason(err));
}

// Opens a regular file read-only; folders and other kinds are not files, and
// the error says which.
Result<int> open_regular(const std::string& full) {
  int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved before close, which may overwrite it.
    const int err = errno;
    ::close(fd);
    return errno_error(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder becomes an Io error with the system's own wording; other kinds become NotFound.
    if (S_ISDIR(st.st_mode)) return errno_error(EISDIR);
    return Error(ZanthoError::NotFound, "not a regular file");
  }
  return fd;
}

Status write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Each call writes at most 1 GiB, and a short write simply loops for the rest; EINTR is
    // retried.
    ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    done += static_cast<size_t>(n);
  }
  return ok_status();
}

// Reads until max_len bytes or the end of the file.
Result<std::vector<uint8_t>> read_up_to(int fd, size_t max_len, size_t size_hint) {
  std::vector<uint8_t> out;
  // A 100-byte file read with hint 101 reads 100 bytes, then gets 0 in the one spare byte and
  // stops, without ever growing the buffer.
  out.resize(std::min(max_len, size_hint));
  size_t done = 0;
  while (done < max_len) {
    // The buffer grows by doubling, to at least 4096 and never past max_len: with hint 0 and
    // max_len 10000 it goes 4096, 8192, then 10000.
    if (done == out.size()) out.resize(std::min(max_len, std::max<size_t>(out.size() * 2, 4096)));
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // Trims the unused tail.
  out.resize(done);
  return out;
}

// Makes the folders above `full`. Returns the errno of the last folder that
// could not be made (0 when none failed): a file that then cannot be created
// fails for that reason ("permission denied"), not for the missing folder.
int make_parents(const std::string& full) {
  int failed = 0;
  // The search starts at index 1 so a leading slash of an absolute root is not made as an empty
  // folder. The last component is the file and is not made: for "a/b/c.dat" only "a" and "a/b" are
  // made.
  for (size_t pos = full.find('/', 1); pos != std::string::npos; pos = full.find('/', pos + 1)) {
    std::string dir = full.substr(0, pos);
    // The loop goes on past a failure, so later folders are still tried.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) failed = errno;
  }
  return failed;
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kTemporaryUnique = 6;  // the XXXXXX of mkostemp

// Makes a rename durable; a failure here does not undo it.
void sync_folder_of(const std::string& full) {
  size_t slash = full.rfind('/');
  // The folder keeps its trailing slash; a bare name syncs the working directory.
  std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash + 1);
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

enum class Kind { File, Folder };

Result<std::vector<std::string>> list_kind(const std::string& full, Kind kind) {
  // An empty path, from an empty root and folder, lists the working directory.
  DIR* dir = ::opendir(full.empty() ? "." : full.c_str());
  if (!dir) return errno_error(errno);
  std::vector<std::string> names;
  int dfd = ::dirfd(dir);
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // fstatat follows symbolic links, so a link to a file or folder is listed like its target;
    // entries that cannot be examined are skipped.
    if (::fstatat(dfd, e->d_name, &st, 0) != 0) continue;
    bool wanted = kind == Kind::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
    // Names that are not valid UTF-8 are left out, since storage paths are UTF-8.
    if (wanted && utf8::is_valid(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  // The operating system's order is arbitrary; callers decide duplicates by order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::optional<std::string_view> temporary_write_target(std::string_view name) {
  // The shortest match is 13 characters: the dot, at least one character of the target, the mark
  // and six unique characters.
  if (name.size() < 2 + kTemporaryMark.size() + kTemporaryUnique || name[0] != '.') return std::nullopt;
  const size_t mark = name.size() - kTemporaryUnique - kTemporaryMark.size();
  if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return std::nullopt;
  // For ".save.dat.tmp-a1B2c3" (20 characters), mark is 20-6-5=9, the mark matches at 9, and the
  // result is the 8 characters from index 1: "save.dat".
  return name.substr(1, mark - 1);
}

Result<std::string> checked_storage_path(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  if (path.find('\0') != std::string_view::npos) return Error(ZanthoError::InvalidArgument);
  if (path.starts_with('/')) return Error(ZanthoError::InvalidArgument);
  size_t start = 0;
  // The <= also visits the empty component after a trailing slash. Only whole components equal to
  // ".." are refused: "a/../b" fails, while "a/..b" passes.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return Error(ZanthoError::InvalidArgument);
    start = end + 1;
  }
  return std::string(path);
}

StdFile::~StdFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<uint64_t> StdFile::len() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return errno_error(errno);
  return static_cast<uint64_t>(st.st_size);
}

Result<size_t> StdFile::read_at(uint64_t offset, std::span<uint8_t> buf) {
  if (buf.empty()) return size_t{0};
  // An offset beyond the range of off_t reads as end of file rather than failing.
  if (offset > static_cast<uint64_t>(LLONG_MAX)) return size_t{0};
  // Capped at 1 GiB; the caller must accept a short read, as read_at allows.
  size_t want = std::min<size_t>(buf.size(), 1 << 30);
  while (true) {
    ssize_t n = ::pread(fd_, buf.data(), want, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errno_error(errno);
  }
}

Result<std::string> StdDir::resolve(std::string_view path) const {
  ZANTHO_TRY(std::string rel, checked_storage_path(path));
  // An empty relative path is the root itself, which write and rename_new refuse.
  if (rel.empty()) return root_;
  // With an empty root, paths are relative to the working directory.
  if (root_.empty()) return rel;
  return root_.ends_with('/') ? root_ + rel : root_ + "/" + rel;
}

Result<std::vector<uint8_t>> StdDir::read(std::string_view path) {
  ZANTHO_TRY(std::string full, resolve(path));
  ZANTHO_TRY(int raw, open_regular(full));
  UniqueFd fd(raw);
  struct stat st {};
  // One byte more than the size, so the end-of-file read fits without growing the buffer; if fstat
  // fails, the hint is 4096.
  size_t hint = ::fstat(fd.get(), &st) == 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  return read_up_to(fd.get(), SIZE_MAX, hint);
}

Result<std::vector<uint8_t>> StdDir::read_prefix(std::string_view path, size_t max_len) {
  ZANTHO_TRY(std::string full, resolve(path));
  ZANTHO_TRY(int raw, open_regular(full));
  UniqueFd fd(raw);
  struct stat st {};
  // No spare byte here: when max_len is at most the size, the loop ends at max_len without an
  // end-of-file read.
  size_t hint = ::fstat(fd.get(), &st) == 0 ? static_cast<size_t>(st.st_size) : 4096;
  return read_up_to(fd.get(), max_len, hint);
}

Status StdDir::write(std::string_view path, std::span<const uint8_t> bytes) {
  ZANTHO_TRY(std::string full, resolve(path));
  if (full == root_) return Error(ZanthoError::InvalidArgument);
  // Folders are made first; their error only explains a later failure to create the temporary.
  const int parents_error = make_parents(full);
  // Write beside the target and rename over it, so a crash or a full disk
  // leaves the previous file intact.
  size_t slash = full.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  // For "a/b.dat" the temporary is "a/.b.dat.tmp-XXXXXX", which temporary_write_target maps back
  // to "b.dat"; mkostemp replaces the X's in tmp with the real name.
  std::string tmp = folder + "." + base + std::string(kTemporaryMark) + std::string(kTemporaryUnique, 'X');
  UniqueFd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  // ENOENT after a folder failed to be made reports that folder's reason instead.
  if (fd.get() < 0) return errno_error(errno == ENOENT && parents_error != 0 ? parents_error : errno);
  // Every later failure removes the temporary, so nothing is left beside the target.
  auto fail = [&](Error e) -> Status {
    ::unlink(tmp.c_str());
    return e;
  };
  if (auto st = write_all(fd.get(), bytes); !st) return fail(std::move(st).error());
  // The content reaches the disk before the rename makes it visible under the real name.
  if (::fsync(fd.get()) != 0) return fail(errno_error(errno));
  // mkostemp creates the file with mode 0600; this gives it 0644.
  if (::fchmod(fd.get(), 0644) != 0) return fail(errno_error(errno));
  // release hands over the descriptor so UniqueFd does not close it a second time; an error from
  // close still fails the write.
  if (::close(fd.release()) != 0) return fail(errno_error(errno));
  // rename replaces the target in one step, so readers see the old file or the new one.
  if (::rename(tmp.c_str(), full.c_str()) != 0) return fail(errno_error(errno));
  sync_folder_of(full);
  return ok_status();
}

bool StdDir::exists(std::string_view path) {
  auto full = resolve(path);
  if (!full) return false;
  struct stat st {};
  // True only for regular files: folders, missing files and paths that resolve refuses all give
  // false.
  return ::stat(full->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status StdDir::remove(std::string_view path) {
  ZANTHO_TRY(std::string full, resolve(path));
  if (::unlink(full.c_str()) != 0) return errno_error(errno);
  return ok_status();
}

Status StdDir::rename_new(std::string_view from, std::string_view to) {
  ZANTHO_TRY(std::string source, resolve(from));
  ZANTHO_TRY(std::string target, resolve(to));
  if (source == root_ || target == root_) return Error(ZanthoError::InvalidArgument);
  // RENAME_NOREPLACE makes the call fail with EEXIST when the target exists, and that error is
  // returned as Io.
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    // EINVAL or ENOSYS means the flag or the call is not available here, so the fallback below is
    // used.
    if (errno != EINVAL && errno != ENOSYS) return errno_error(errno);
    // A file system without the no-replace flag: look first, then rename.
    struct stat st {};
    // lstat also sees a dangling symbolic link as taking the name.
    if (::lstat(target.c_str(), &st) == 0) return errno_error(EEXIST);
    if (::rename(source.c_str(), target.c_str()) != 0) return errno_error(errno);
  }
  sync_folder_of(target);
  return ok_status();
}

Result<std::vector<std::string>> StdDir::list(std::string_view folder) {
  ZANTHO_TRY(std::string full, resolve(folder));
  return list_kind(full, Kind::File);
}

Result<std::vector<std::string>> StdDir::list_folders(std::string_view folder) {
  ZANTHO_TRY(std::string full, resolve(folder));
  return list_kind(full, Kind::Folder);
}

Result<std::unique_ptr<ZanthoFile>> StdDir::open(std::string_view path) {
  ZANTHO_TRY(std::string full, resolve(path));
  ZANTHO_TRY(int fd, open_regular(full));
  // The StdFile owns the descriptor from here on and closes it in its destructor.
  return std::unique_ptr<ZanthoFile>(std::make_unique<StdFile>(fd));
}

}  // namespace zantho
