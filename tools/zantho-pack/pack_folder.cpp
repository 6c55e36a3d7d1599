#include "pack_folder.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tool_files.hpp"

namespace zantho::pack {
namespace {

namespace fs = std::filesystem;

// A folder whose entries are still to be packed.
struct Folder {
  fs::path path;  // as reached from DIR, through any links on the way
  fs::path name;  // the name its entries get below, relative to DIR
  // DIR and the folders down to this one (this one last), every link resolved:
  // a link back to one of them would be walked for ever.
  std::vector<fs::path> real_chain;
};

struct Walk {
  const std::string& dir;  // as given, for the messages
  fs::path real_root;
  fs::path leave_out;
  std::vector<PackInput> inputs;

  // The path a message shows for NAME: DIR as given, then the entry's own name.
  std::string shown(const fs::path& name) const { return name.empty() ? dir : (fs::path(dir) / name).string(); }

  Error refuse(const fs::path& name, const std::string& why) const {
    return Error("cannot pack " + shown(name) + ": " + why);
  }
  Error unreadable(const fs::path& name, const std::error_code& ec) const {
    return Error("cannot read " + shown(name) + ": " + system_reason(ec.value()));
  }
};

// Whether INNER is OUTER or lies below it; both have every link resolved.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// The entries of a folder, by name, so the first refusal is the same on every run.
Result<std::vector<fs::path>> folder_entries(const Walk& walk, const Folder& folder) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec) return walk.unreadable(folder.name, ec);
  std::sort(names.begin(), names.end());
  return names;
}

Status walk_folder(Walk& walk, const Folder& folder) {
  ZANTHO_TRY(const std::vector<fs::path> names, folder_entries(walk, folder));
  for (const fs::path& leaf : names) {
    const fs::path path = folder.path / leaf;
    const fs::path name = folder.name / leaf;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return walk.unreadable(name, ec);
    fs::path real = folder.real_chain.back() / leaf;
    if (fs::is_symlink(status)) {
      real = fs::canonical(path, ec);
      if (ec == std::errc::too_many_symbolic_link_levels) return walk.refuse(name, "the link loops");
      if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return walk.refuse(name, "the link leads nowhere");
      if (ec) return walk.refuse(name, system_reason(ec.value()));
      if (!lies_within(real, walk.real_root)) return walk.refuse(name, "the link leads out of " + walk.dir);
      status = fs::status(real, ec);
      if (ec) return walk.unreadable(name, ec);
    }
    if (fs::is_directory(status)) {
      // Only a link can lead to a folder on the way down to it.
      if (std::find(folder.real_chain.begin(), folder.real_chain.end(), real) != folder.real_chain.end())
        return walk.refuse(name, "the link loops back into a folder it lies in");
      Folder inner{path, name, folder.real_chain};
      inner.real_chain.push_back(real);
      ZANTHO_CHECK(walk_folder(walk, inner));
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    if (fs::equivalent(path, walk.leave_out, ec)) continue;
    tool::FileBytes file = tool::read_input_file(path.string());
    if (!file.ok()) return Error(file.error);
    walk.inputs.push_back({name.generic_string(), std::move(file.bytes)});
  }
  return ok_status();
}

}  // namespace

Result<std::vector<PackInput>> read_folder_inputs(const std::string& dir, const std::string& leave_out) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(dir, ec);
  if (ec) return Error("cannot read " + dir + ": " + system_reason(ec.value()));
  Walk walk{dir, real_root, fs::path(leave_out), {}};
  ZANTHO_CHECK(walk_folder(walk, Folder{fs::path(dir), fs::path(), {real_root}}));
  std::sort(walk.inputs.begin(), walk.inputs.end(), [](auto& a, auto& b) { return a.name < b.name; });
  return std::move(walk.inputs);
}

}  // namespace zantho::pack
