/*
 * Carries out the file steps the launcher's own files use, and reports each failure as an Error
 * whose text names the step, the path and the system's reason. readWholeFile works through the
 * standard streams, and writeFileAtomically through POSIX open, write, close and rename. keepAside
 * passes the renaming to the engine's storage layer and turns the name it gets back into a full
 * path.
 */
#include "launcher_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "storage/keep_aside.hpp"
#include "storage/std_storage.hpp"
#include "base/error.hpp"

namespace zantho::launcher {

namespace {

Error io_error(const char* what, const std::filesystem::path& path, int err) {
  return Error(std::string(what) + " " + path.string() + ": " + system_reason(err));
}

}  // namespace

Result<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("cannot open", path, errno);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Only a hard stream failure counts as an error; an empty file reads as an empty string.
  if (in.bad()) return Error("cannot read " + path.string());
  return std::move(bytes).str();
}

Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  // The temporary file sits beside the target so the rename stays in one folder, and O_TRUNC
  // empties any old .tmp file left behind by a crash.
  temp += ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return io_error("cannot create", temp, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again, while a write of zero bytes counts as a failure so the
    // loop cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved first because close and unlink may change it.
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return io_error("cannot write", temp, err);
    }
    done += static_cast<size_t>(n);
  }
  // close can report a write error that write did not, so in that case the target is not replaced.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_error("cannot close", temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return io_error("cannot replace", path, err);
  }
  return ok_status();
}

Result<std::filesystem::path> keepAside(const std::filesystem::path& path) {
  // The engine's own step, so the launcher's files and the player's global save
  // are kept the same way.
  StdDir folder(path.parent_path().string());
  auto kept = keep_aside(folder, path.filename().string());
  if (!kept) return std::move(kept).error();
  return path.parent_path() / *kept;
}

void ensureFolder(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symbolic link counts as present and
  // nothing is created through it; ec absorbs errors from both calls.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return;
  std::filesystem::create_directories(path, ec);
}

}  // namespace zantho::launcher
