/*
 * Parses a pack's header, entry table and name block once into a map from name to extent, then
 * serves entries as bounded slices of the pack source. from_pack_source checks the announced sizes
 * against the file length before allocating. It decodes names with the given text codec and builds
 * a lowercase index for lookups that ignore case. open_stream_with_len uses both maps and
 * range-checks each entry before slicing.
 */
#include "files/vfs_file.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "files/vfs_path.hpp"

namespace zantho {
namespace {

// Little-endian: the bytes 01 00 00 00 give 1.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Fills buf from offset or names the offset where the source ran out.
Status read_full(const PackSource& source, uint64_t offset, std::span<uint8_t> buf) {
  // read_at may return fewer bytes than asked for, so it loops; a read of zero bytes means the
  // source has ended.
  size_t done = 0;
  while (done < buf.size()) {
    ZANTHO_TRY(size_t n, source.read_at(offset + done, buf.subspan(done)));
    if (n == 0) return Error(fmt::format("unexpected end of pack at offset {}", offset + done));
    done += n;
  }
  return ok_status();
}

}  // namespace

Result<VfsFile> VfsFile::from_pack_source(std::string key, std::shared_ptr<const PackSource> source, Nls nls) {
  const uint64_t file_len = source->len();
  uint8_t header[8];
  ZANTHO_CHECK(read_full(*source, 0, header));
  const uint32_t count = le32(header);
  const uint32_t names_size = le32(header + 4);

  // Check the announced table and name block against the file before allocating
  // for them; the offset named is where reading them would have stopped.
  const uint64_t table_end = 8 + 12 * uint64_t(count);
  // With count 10 the table ends at 8 + 120 = 128, and a 40-byte name block then ends at 168. Both
  // are computed in 64 bits, so a count near 2^32 cannot wrap.
  const uint64_t names_end = table_end + names_size;
  // The name read would start at table_end and stop at the file's end, so the reported offset is
  // the larger of the two.
  if (names_size && names_end > file_len)
    return Error(fmt::format("unexpected end of pack at offset {}", std::max(table_end, file_len)));
  // Reached with an empty name block; a table running past the end is reported at the file's end.
  if (table_end > file_len) return Error(fmt::format("unexpected end of pack at offset {}", file_len));

  std::vector<uint8_t> names(names_size);
  ZANTHO_CHECK(read_full(*source, table_end, names));
  std::map<uint32_t, std::string> by_offset;
  size_t start = 0;
  // Each NUL ends a name keyed by the offset where that name starts: "a\0bc\0" gives 0 → "a" and 2
  // → "bc". Bytes after the last NUL form no name.
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != 0) continue;
    auto bytes = std::span<const uint8_t>(names).subspan(start, i - start);
    by_offset.emplace(static_cast<uint32_t>(start), text_codec::decode(nls, bytes).text);
    start = i + 1;
  }

  std::vector<uint8_t> table(12 * size_t(count));
  ZANTHO_CHECK(read_full(*source, 8, table));

  VfsFile f;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* rec = table.data() + 12 * size_t(i);
    auto name = by_offset.find(le32(rec));
    if (name == by_offset.end()) continue;  // points into a name, or past them
    // A later record with the same decoded name replaces the earlier one, so entries_ can hold
    // fewer entries than count.
    f.entries_.insert_or_assign(name->second, VfsEntry{le32(rec + 4), le32(rec + 8)});
  }
  // Of names that differ only in case, the smallest takes the index, whatever the map's order.
  for (const auto& [name, entry] : f.entries_) {
    auto [it, added] = f.lowercase_index_.try_emplace(ascii_lower(name), name);
    // For "A.PNG" and "a.png", the index key "a.png" maps to "A.PNG", because uppercase ASCII
    // sorts first.
    if (!added && name < it->second) it->second = name;
  }
  f.display_name_ = fmt::format("{}.bin", key);
  f.key_ = std::move(key);
  f.source_ = std::move(source);
  // Keeps the announced count, not the number of entries kept.
  f.entry_count_ = count;
  f.name_block_size_ = names_size;
  f.nls_ = nls;
  return f;
}

// "BG/X.PNG" finds an entry stored as "bg/x.png" through the lowercase index, after the exact
// lookup misses.
Result<VfsStream> VfsFile::open_stream_with_len(std::string_view entry_name) const {
  auto it = entries_.find(std::string(entry_name));
  if (it == entries_.end()) {
    auto lower = lowercase_index_.find(ascii_lower(entry_name));
    if (lower != lowercase_index_.end()) it = entries_.find(lower->second);
  }
  if (it == entries_.end())
    return Error(ZanthoError::NotFound, fmt::format("file not found in host pack {}: {}", key_, entry_name));
  const VfsEntry& e = it->second;
  // Checked before adding, so offset + size cannot wrap in the range check below.
  if (e.offset > UINT64_MAX - e.size) return Error(ZanthoError::InvalidData, "pack entry overflow");
  if (e.offset + e.size > source_->len())
    return Error(ZanthoError::InvalidData,
                 fmt::format("pack entry out of range: {}/{} offset={} size={} pack_size={}", key_, entry_name, e.offset,
                             e.size, source_->len()));
  // The entry's size is returned as the length, so callers know it before reading.
  return VfsStream{std::make_unique<PackSlice>(source_, e.offset, e.size), e.size};
}

}  // namespace zantho
