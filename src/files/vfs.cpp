/*
 * Resolves game paths to bytes from three places, checked in order: in-memory overrides, loose
 * files below the game folder, then a pack picked by the path's first folder. from_dir lists the
 * game folder once. It opens each top-level pack it accepts and keys it by its lowercased name
 * without ".bin"; a pack that fails is logged and skipped. LooseDir resolves letter case one
 * folder at a time, through listings it caches under a mutex. read_file calls open_stream_with_len
 * and reads the returned stream to its end.
 */
#include "files/vfs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "files/vfs_path.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr std::string_view kTarget = "zantho::files::vfs";
// Deeper paths than this are not looked up among loose files.
constexpr size_t kMaxFolderDepth = 64;

// An empty folder stands for the game folder itself, so no leading '/' is added: join("", "a.bin")
// gives "a.bin" and join("bg", "x") gives "bg/x".
std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return fmt::format("{}/{}", folder, name);
}

// At least one character must come before the four-character extension, so ".bin" alone is
// rejected, and names starting with "._" are refused. The extension check ignores ASCII case, so
// "DATA.BIN" passes.
bool is_pack_name(std::string_view name) {
  if (name.size() < 5 || name.starts_with("._")) return false;
  return ascii_lower(name.substr(name.size() - 4)) == ".bin";
}

}  // namespace

// Recurses from the folder toward the root. Each component is looked up, ignoring case, in its
// parent's cached folder list, and the on-disk spelling found there builds actual; a component the
// parent does not list keeps the caller's spelling. Callers must hold mutex_. The returned
// reference stays valid because std::map nodes do not move when later entries are inserted.
const LooseDir::Listing& LooseDir::listing(std::string_view folder) {
  std::string key = ascii_lower(folder);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;

  Listing l;
  if (!folder.empty()) {
    size_t slash = folder.rfind('/');
    // For "bg/room" the parent is "bg" and the name is "room"; for "bg" the parent is empty, which
    // is the game folder.
    std::string_view parent = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
    std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
    const Listing& up = listing(parent);
    auto sub = up.folders.find(ascii_lower(name));
    l.actual = join(up.actual, sub != up.folders.end() ? std::string_view(sub->second) : name);
  }
  // A failed listing caches an empty one, so the folder is not listed again.
  if (auto files = storage_->list(l.actual))
    for (auto& f : *files) l.files.insert_or_assign(ascii_lower(f), f);
  if (auto dirs = storage_->list_folders(l.actual))
    for (auto& d : *dirs) l.folders.insert_or_assign(ascii_lower(d), d);
  // The key was missing at the top, and the recursive calls only insert ancestors, whose keys are
  // strictly shorter, so this emplace always inserts.
  return cache_.emplace(std::move(key), std::move(l)).first->second;
}

// Splits off the last component, so "bg/Room01.png" looks up "room01.png" in the listing of "bg".
// The returned path carries the on-disk spelling of every component.
std::optional<std::string> LooseDir::find(std::string_view relative) {
  size_t slash = relative.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // Counts the slashes in the folder part only: "a/b/c.png" has one, and a folder part with 64 or
  // more slashes is refused before any listing is made.
  if (static_cast<size_t>(std::count(folder.begin(), folder.end(), '/')) >= kMaxFolderDepth) return std::nullopt;
  // The lock covers the whole recursive walk, since listing inserts into cache_.
  std::lock_guard guard(mutex_);
  const Listing& l = listing(folder);
  auto it = l.files.find(ascii_lower(name));
  if (it == l.files.end()) return std::nullopt;
  return join(l.actual, it->second);
}

// Fails only when the game folder itself cannot be listed. Loose-file lookup is switched on after
// all packs are added, and it uses the same storage.
Result<Vfs> Vfs::from_dir(Nls nls, std::shared_ptr<ZanthoStorage> storage) {
  Vfs vfs;
  vfs.nls_ = nls;
  auto names = storage->list("");
  if (!names) return Error(fmt::format("list the game directory: {}", storage_error_text(names.error())));
  // The listing is sorted, so of DATA.bin and data.BIN the same one wins every run.
  for (const std::string& name : *names) {
    if (!is_pack_name(name)) continue;
    auto added = [&]() -> Status {
      ZANTHO_TRY(auto source, open_pack(*storage, name));
      // Drops the last four characters, which is_pack_name checked to be ".bin" in some letter
      // case: "Data.BIN" is added as "Data" and then keyed as "data".
      return vfs.add_pack_source(std::string_view(name).substr(0, name.size() - 4), std::move(source));
    }();
    if (!added) ZLOG_WARN(kTarget, "skipping pack {}: {}", name, added.error().to_string());
  }
  vfs.loose_ = std::make_shared<LooseDir>(std::move(storage));
  return vfs;
}

Status Vfs::add_pack_source(std::string_view name, std::shared_ptr<const PackSource> source) {
  // Only a lowercase ".bin" is stripped here. Adding under a key that already exists replaces the
  // earlier pack.
  if (name.ends_with(".bin")) name.remove_suffix(4);
  std::string key = ascii_lower(name);
  ZANTHO_TRY(VfsFile file, VfsFile::from_pack_source(key, std::move(source), nls_));
  packs_.insert_or_assign(std::move(key), std::make_shared<const VfsFile>(std::move(file)));
  return ok_status();
}

void Vfs::add_override(std::string_view path, std::vector<uint8_t> bytes) {
  // Stored under the normalized key, so "\\Bg\\X.png" and "bg/x.png" name the same override; a
  // second override for the same key replaces the first.
  overrides_.insert_or_assign(normalize_vfs_key(path), std::make_shared<MemoryPack>(std::move(bytes)));
}

Result<VfsStream> Vfs::open_stream_with_len(std::string_view path) const {
  std::string relative = game_relative_path(path);
  // Nothing outside the game folder is ever opened.
  if (!is_safe_game_path(relative))
    return Error(ZanthoError::NotFound, fmt::format("file not found: {}", path));
  // Overrides and packs are matched on this lowercased key, while loose files get the relative
  // path and resolve letter case themselves.
  std::string key = ascii_lower(relative);

  if (auto it = overrides_.find(key); it != overrides_.end())
    return VfsStream{std::make_unique<PackSlice>(it->second, 0, it->second->len()), it->second->len()};

  if (loose_) {
    // A loose file is opened whole, so the stream length is the file's length.
    if (auto found = loose_->find(relative)) {
      ZANTHO_TRY(auto source, open_pack(loose_->storage(), *found));
      uint64_t len = source->len();
      return VfsStream{std::make_unique<PackSlice>(std::move(source), 0, len), len};
    }
  }

  // Only the first folder picks the pack: "data/bg/x.png" looks in pack "data" for entry
  // "bg/x.png". A path with no folder has no pack and is reported as not found.
  size_t slash = key.find('/');
  if (slash == std::string::npos) return Error(ZanthoError::NotFound, fmt::format("file not found: {}", path));
  std::string pack_key = key.substr(0, slash);
  auto pack = packs_.find(pack_key);
  if (pack == packs_.end())
    return Error(ZanthoError::NotFound, fmt::format("pack not found for folder '{}'", pack_key));
  // The entry name passed on is lowercased, so the pack's lookup falls back on its lowercase index
  // whenever the stored name has capitals.
  return pack->second->open_stream_with_len(std::string_view(key).substr(slash + 1));
}

// Sizes the buffer from the stream's length when it is known, and stops once the buffer is full.
// Without a length, the buffer grows by doubling until a read returns zero. Either way the result
// is trimmed to the bytes actually read.
Result<std::vector<uint8_t>> Vfs::read_file(std::string_view path) const {
  ZANTHO_TRY(VfsStream s, open_stream_with_len(path));
  std::vector<uint8_t> out(static_cast<size_t>(s.len.value_or(0)));
  size_t done = 0;
  while (true) {
    if (done == out.size()) {
      if (s.len) break;  // the known length is all there is
      // With an unknown length the buffer starts at 65536 bytes, then grows to 131072, and so on.
      out.resize(std::max<size_t>(out.size() * 2, 64 * 1024));
    }
    ZANTHO_TRY(size_t n, s.stream->read(std::span<uint8_t>(out).subspan(done)));
    if (n == 0) break;
    done += n;
  }
  out.resize(done);
  return out;
}

}  // namespace zantho
