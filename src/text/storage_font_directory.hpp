// The game folder's storage seen as the font scan's directory.
#pragma once

#include <memory>
#include <string>

#include "storage/storage.hpp"
#include "text/font_directory.hpp"

namespace zantho {

// Adapts a shared ZanthoStorage to the FontDirectory interface. describe_base returns the name
// given at construction, and has_folder, list and read forward to the storage.
class StorageFontDirectory final : public FontDirectory {
 public:
  StorageFontDirectory(std::shared_ptr<ZanthoStorage> storage, std::string base_name)
      : storage_(std::move(storage)), base_name_(std::move(base_name)) {}
  std::string describe_base() const override { return base_name_; }
  bool has_folder(std::string_view folder) const override;
  Result<std::vector<FontDirEntry>> list(std::string_view folder) const override;
  Result<std::vector<uint8_t>> read(std::string_view path) const override;

 private:
  std::shared_ptr<ZanthoStorage> storage_;
  std::string base_name_;
};

}  // namespace zantho
