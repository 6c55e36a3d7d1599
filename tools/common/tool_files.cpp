/*
 * Wraps POSIX file and folder calls so each one ends in either success or a single message. On
 * success the string functions return an empty string, and read_input_file returns a FileBytes
 * with an empty error. On failure the message comes from cannot() or system_reason().
 * read_input_file and check_input_file both open through open_for_reading, so they refuse a folder
 * with the same words. Reads and writes retry on EINTR, and writes continue after short transfers.
 */
#include "tool_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace zantho::tool {
namespace {

// Example: verb "read", path "save" and err EISDIR give "cannot read save: " followed by
// system_reason's text for EISDIR.
std::string cannot(const char* verb, const std::string& path, int err) {
  return std::string("cannot ") + verb + " " + path + ": " + system_reason(err);
}

// Opens PATH for reading; a folder fails with EISDIR. Returns -1 and sets `err`.
int open_for_reading(const std::string& path, int& err) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // Opening a folder with O_RDONLY succeeds, so fstat checks the type. st starts zeroed, so if
  // fstat fails S_ISDIR is false and fstat's errno is kept.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // errno is read before close, so close cannot overwrite the reason.
    err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

FileBytes read_input_file(const std::string& path) {
  FileBytes out;
  int err = 0;
  // On failure open_for_reading gives -1, which fd holds, and err holds the reason.
  UniqueFd fd(open_for_reading(path, err));
  if (fd.get() < 0) {
    out.error = cannot("read", path, err);
    return out;
  }
  uint8_t chunk[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      // An interrupted read has consumed nothing, so it is simply retried.
      if (errno == EINTR) continue;
      out.error = cannot("read", path, errno);
      // The partial bytes are dropped, so a failed read never carries a part of the file next to
      // its error.
      out.bytes.clear();
      return out;
    }
    // End of file; an empty file gives ok() with no bytes.
    if (n == 0) break;
    out.bytes.insert(out.bytes.end(), chunk, chunk + n);
  }
  return out;
}

std::string check_input_file(const std::string& path) {
  int err = 0;
  UniqueFd fd(open_for_reading(path, err));
  // Only the outcome of opening matters; no byte is read.
  return fd.get() < 0 ? cannot("read", path, err) : std::string();
}

std::string folder_reason(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  if (::stat(path.c_str(), &st) != 0) return system_reason(errno);
  return S_ISDIR(st.st_mode) ? std::string() : system_reason(ENOTDIR);
}

std::string make_output_folder(const std::string& path) {
  std::error_code ec;
  // folder_reason then checks that whatever exists at PATH afterwards is really a folder.
  std::filesystem::create_directories(path, ec);
  if (ec) return system_reason(ec.value());
  if (std::string why = folder_reason(path); !why.empty()) return why;
  // W_OK asks whether this process may create files in the folder.
  if (::access(path.c_str(), W_OK) != 0) return system_reason(errno);
  return {};
}

std::string write_output_file(const std::string& path, std::span<const uint8_t> bytes) {
  // O_TRUNC empties an existing file first; the 0666 mode is reduced by the umask.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return cannot("write", path, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop resumes at done.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cannot("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  // The descriptor is taken out of fd and closed here so that close's result can be checked,
  // because a write error can first appear at close.
  if (::close(fd.release()) != 0) return cannot("write", path, errno);
  return {};
}

}  // namespace zantho::tool
