// What the font scan needs of the game's storage: is a folder there, list it, read a
// file of it. Paths are relative to the game folder ("font/Name.ttf"); nothing outside
// the game folder is reached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho {

struct FontDirEntry {
  std::string name;                          // the file name inside the folder
  std::optional<std::string> metadata_error;  // set when the entry's metadata could not be read
  bool is_regular_file = false;
};

class FontDirectory {
 public:
  virtual ~FontDirectory() = default;
  // How log lines name the game folder.
  virtual std::string describe_base() const = 0;
  // True when the folder's metadata can be read.
  virtual bool has_folder(std::string_view folder) const = 0;
  virtual Result<std::vector<FontDirEntry>> list(std::string_view folder) const = 0;
  virtual Result<std::vector<uint8_t>> read(std::string_view path) const = 0;
};

// Over a folder of the local file system.
class LocalFontDirectory final : public FontDirectory {
 public:
  explicit LocalFontDirectory(std::filesystem::path root) : root_(std::move(root)) {}
  std::string describe_base() const override { return root_.string(); }
  bool has_folder(std::string_view folder) const override;
  Result<std::vector<FontDirEntry>> list(std::string_view folder) const override;
  Result<std::vector<uint8_t>> read(std::string_view path) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace zantho
