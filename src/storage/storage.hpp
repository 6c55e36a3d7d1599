// The engine's view of a folder of files: game data and saves are reached only
// through these two interfaces, never through the operating system directly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho {

// What a storage error says in a message: the system's reason when the error
// came from it ("no space left on device"), else its kind in words ("not
// found"), or the whole message of an error that carries no kind; used in
// "read {}: {}"-style messages.
inline std::string storage_error_text(const Error& e) {
  if (!e.kind()) return e.to_string();
  if (e.root() == zantho_error_name(*e.kind())) return std::string(zantho_error_words(*e.kind()));
  return e.root();
}

// One opened file, read at explicit offsets.
class ZanthoFile {
 public:
  virtual ~ZanthoFile() = default;
  virtual Result<uint64_t> len() = 0;
  // Reads up to buf.size() bytes at offset; fewer is allowed, 0 means end of file.
  virtual Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) = 0;

  // Fills the whole buffer or fails (EndOfFile when the file ends first).
  Status read_exact_at(uint64_t offset, std::span<uint8_t> buf);
  // The whole file; CapacityExceeded when it is larger than max_len.
  Result<std::vector<uint8_t>> read_to_vec(uint64_t max_len);
};

// A folder of files addressed by relative UTF-8 paths. Paths that are absolute
// or contain ".." are refused with InvalidArgument: nothing outside the root is
// ever touched.
class ZanthoStorage {
 public:
  virtual ~ZanthoStorage() = default;
  virtual Result<std::vector<uint8_t>> read(std::string_view path) = 0;
  virtual Result<std::vector<uint8_t>> read_prefix(std::string_view path, size_t max_len) = 0;
  // Replaces the file as a whole: readers see the old or the new content, never a mix.
  virtual Status write(std::string_view path, std::span<const uint8_t> bytes) = 0;
  virtual bool exists(std::string_view path) = 0;
  virtual Status remove(std::string_view path) = 0;
  // Gives a file a new name that nothing has yet; never replaces a file. Storages
  // that cannot rename answer Unsupported.
  virtual Status rename_new(std::string_view from, std::string_view to) {
    (void)from;
    (void)to;
    return Error(ZanthoError::Unsupported);
  }
  // Names of the regular files in a folder ("" is the root), sorted by name.
  virtual Result<std::vector<std::string>> list(std::string_view folder) = 0;
  virtual Result<std::unique_ptr<ZanthoFile>> open(std::string_view path) = 0;
  // Names of the sub-folders of a folder, sorted; lets lookups match folder
  // names case-insensitively. Storages without folders answer Unsupported.
  virtual Result<std::vector<std::string>> list_folders(std::string_view folder) {
    (void)folder;
    return Error(ZanthoError::Unsupported);
  }
};

}  // namespace zantho
