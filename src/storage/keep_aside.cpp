#include "storage/keep_aside.hpp"

namespace zantho {

std::string kept_aside_name(std::string_view path, size_t index) {
  std::string name = std::string(path) + ".bad";
  if (index > 0) name += "." + std::to_string(index);
  return name;
}

Result<std::string> keep_aside(ZanthoStorage& storage, std::string_view path) {
  for (size_t i = 0; i < kKeptAsideCopies; ++i) {
    std::string name = kept_aside_name(path, i);
    if (storage.exists(name)) continue;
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
