#include "text/storage_font_directory.hpp"

#include <algorithm>

namespace zantho {

bool StorageFontDirectory::has_folder(std::string_view folder) const {
  auto folders = storage_->list_folders("");
  if (folders) return std::find(folders->begin(), folders->end(), folder) != folders->end();
  // A storage without a folder listing: the folder is there when it can be listed.
  return storage_->list(folder).ok();
}

Result<std::vector<FontDirEntry>> StorageFontDirectory::list(std::string_view folder) const {
  ZANTHO_TRY(auto names, storage_->list(folder));
  std::vector<FontDirEntry> out;
  out.reserve(names.size());
  // The storage lists regular files only.
  for (auto& name : names) out.push_back(FontDirEntry{std::move(name), std::nullopt, true});
  return out;
}

Result<std::vector<uint8_t>> StorageFontDirectory::read(std::string_view path) const { return storage_->read(path); }

}  // namespace zantho
