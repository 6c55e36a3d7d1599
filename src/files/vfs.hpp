// The game's file system: game paths resolve, ASCII-case-insensitively, to an
// in-memory override, a loose file below the game folder, or an entry of one of
// the game's packs (top-level "*.bin" files, named by the path's first folder).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.hpp"
#include "files/vfs_file.hpp"
#include "text_codec/text_codec.hpp"

namespace zantho {

// Loose files below the game folder. Folder listings are cached for the file
// system's lifetime, so each folder is listed at most once.
class LooseDir {
 public:
  explicit LooseDir(std::shared_ptr<ZanthoStorage> storage) : storage_(std::move(storage)) {}

  // The storage path of a relative game path, letter case resolved per
  // component, or nothing when no such file is listed.
  std::optional<std::string> find(std::string_view relative);
  ZanthoStorage& storage() { return *storage_; }

 private:
  struct Listing {
    std::string actual;                           // the folder as it is on disk
    std::map<std::string, std::string> files;     // lowercase name -> listed name
    std::map<std::string, std::string> folders;
  };
  const Listing& listing(std::string_view folder);

  std::shared_ptr<ZanthoStorage> storage_;
  std::mutex mutex_;
  std::map<std::string, Listing> cache_;  // keyed by the lowercased folder
};

class Vfs {
 public:
  Vfs() = default;  // no packs, no loose files, Shift_JIS

  static Result<Vfs> from_dir(Nls nls, std::shared_ptr<ZanthoStorage> storage);

  Status add_pack_source(std::string_view name, std::shared_ptr<const PackSource> source);
  // Serves a path from memory ahead of loose files and packs.
  void add_override(std::string_view path, std::vector<uint8_t> bytes);

  Result<VfsStream> open_stream_with_len(std::string_view path) const;
  Result<std::vector<uint8_t>> read_file(std::string_view path) const;

  Nls nls() const { return nls_; }
  const std::map<std::string, std::shared_ptr<const VfsFile>>& packs() const { return packs_; }
  bool has_loose_files() const { return loose_ != nullptr; }

 private:
  std::map<std::string, std::shared_ptr<const VfsFile>> packs_;
  std::map<std::string, std::shared_ptr<const PackSource>> overrides_;
  std::shared_ptr<LooseDir> loose_;
  Nls nls_ = Nls::ShiftJIS;
};

}  // namespace zantho
