/*
 * FontDirectory is implemented over the local file system, resolving each folder and path by
 * appending it to root_. Every file-system call uses an error_code or a stream check, so failures
 * become Io errors or false rather than exceptions. list reports each entry's name and whether it
 * is a regular file, and a metadata failure on one entry is stored on that entry instead of
 * failing the whole listing.
 */
#include "text/font_directory.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

namespace zantho {

namespace fs = std::filesystem;

bool LocalFontDirectory::has_folder(std::string_view folder) const {
  std::error_code ec;
  const auto status = fs::status(root_ / fs::path(folder), ec);
  // A status error, such as a missing folder, gives false instead of throwing.
  return !ec && fs::exists(status);
}

Result<std::vector<FontDirEntry>> LocalFontDirectory::list(std::string_view folder) const {
  const fs::path dir = root_ / fs::path(folder);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return Error(ZanthoError::Io, fmt::format("list {}: {}", dir.string(), ec.message()));
  std::vector<FontDirEntry> out;
  // increment(ec) advances without throwing. An error is caught at the top of the next pass, or
  // after the loop if the iterator has reached its end.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Error(ZanthoError::Io, fmt::format("list {}: {}", dir.string(), ec.message()));
    FontDirEntry entry;
    entry.name = it->path().filename().string();
    std::error_code st_ec;
    // A link is not followed: it could lead out of the game folder.
    const auto status = it->symlink_status(st_ec);
    // When the metadata cannot be read, is_regular_file stays false.
    if (st_ec) entry.metadata_error = st_ec.message();
    else entry.is_regular_file = fs::is_regular_file(status);
    out.push_back(std::move(entry));
  }
  if (ec) return Error(ZanthoError::Io, fmt::format("list {}: {}", dir.string(), ec.message()));
  return out;
}

Result<std::vector<uint8_t>> LocalFontDirectory::read(std::string_view path) const {
  const fs::path full = root_ / fs::path(path);
  std::ifstream in(full, std::ios::binary);
  if (!in) return Error(ZanthoError::Io, fmt::format("read {}: cannot open", full.string()));
  // The extra parentheses stop this line from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of input sets eof and fail, so only bad() marks a real read error.
  if (in.bad()) return Error(ZanthoError::Io, fmt::format("read {}: read failed", full.string()));
  return bytes;
}

}  // namespace zantho
