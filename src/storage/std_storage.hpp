// Host storage over the operating system's file system, rooted at one folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "storage/storage.hpp"

namespace zantho {

// Checks a storage path and makes it relative to the root: leading "./" are
// dropped; an empty result means the root itself. Absolute paths, ".." components
// and NUL bytes are refused (InvalidArgument).
Result<std::string> checked_storage_path(std::string_view path);

// The name StdDir::write gives its temporary beside NAME is "." NAME ".tmp-XXXXXX";
// for such a name, the NAME it was for.
std::optional<std::string_view> temporary_write_target(std::string_view name);

// An open read-only file descriptor; reads are positioned (pread), so they never
// move a shared file position.
class StdFile final : public ZanthoFile {
 public:
  explicit StdFile(int fd) : fd_(fd) {}
  ~StdFile() override;
  StdFile(const StdFile&) = delete;
  StdFile& operator=(const StdFile&) = delete;

  Result<uint64_t> len() override;
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) override;

 private:
  int fd_;
};

class StdDir final : public ZanthoStorage {
 public:
  explicit StdDir(std::string root) : root_(std::move(root)) {}
  static std::shared_ptr<StdDir> create(std::string root) { return std::make_shared<StdDir>(std::move(root)); }

  const std::string& root() const { return root_; }

  Result<std::vector<uint8_t>> read(std::string_view path) override;
  Result<std::vector<uint8_t>> read_prefix(std::string_view path, size_t max_len) override;
  Status write(std::string_view path, std::span<const uint8_t> bytes) override;
  bool exists(std::string_view path) override;
  Status remove(std::string_view path) override;
  Status rename_new(std::string_view from, std::string_view to) override;
  Result<std::vector<std::string>> list(std::string_view folder) override;
  Result<std::vector<std::string>> list_folders(std::string_view folder) override;
  Result<std::unique_ptr<ZanthoFile>> open(std::string_view path) override;

 private:
  Result<std::string> resolve(std::string_view path) const;

  const std::string root_;
};

}  // namespace zantho
