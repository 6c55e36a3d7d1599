/*
 * Moves a file that could not be used to PATH.bad or PATH.bad.N, trying the names in order from 0
 * and taking the first one that no file or folder holds. The move uses the storage's no-replace
 * rename, so an earlier copy is never overwritten.
 */
#include "storage/keep_aside.hpp"

#include <algorithm>

namespace zantho {

std::string kept_aside_name(std::string_view path, size_t index) {
  std::string name = std::string(path) + ".bad";
  // Index 0 gets no number: for "save.dat", index 0 gives "save.dat.bad" and index 3 gives
  // "save.dat.bad.3".
  if (index > 0) name += "." + std::to_string(index);
  return name;
}

namespace {

// A name is taken by a file, or by a folder of that name (never replaced, and
// not a kept copy either).
bool name_taken(ZanthoStorage& storage, std::string_view name) {
  if (storage.exists(name)) return true;
  const size_t slash = name.rfind('/');
  // A name without a slash lives in the root, which is listed as the empty folder.
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto folders = storage.list_folders(folder);
  // A folder listing that fails, as on storages that answer Unsupported, counts as not taken.
  return folders.ok() && std::find(folders->begin(), folders->end(), leaf) != folders->end();
}

}  // namespace

Result<std::string> keep_aside(ZanthoStorage& storage, std::string_view path) {
  for (size_t i = 0; i < kKeptAsideCopies; ++i) {
    std::string name = kept_aside_name(path, i);
    if (name_taken(storage, name)) continue;
    // A failed rename returns at once instead of trying the next name, so the file stays where it
    // was.
    if (auto moved = storage.rename_new(path, name); !moved)
      return Error(moved.error().kind().value_or(ZanthoError::Io),
                   "cannot keep " + std::string(path) + " aside as " + name + ": " + storage_error_text(moved.error()));
    return name;
  }
  return Error(ZanthoError::CapacityExceeded,
               "cannot keep " + std::string(path) + " aside: " + kept_aside_name(path, 0) + " to " +
                   kept_aside_name(path, kKeptAsideCopies - 1) + " all exist (move them away)");
}

}  // namespace zantho
