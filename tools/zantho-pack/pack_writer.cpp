/*
 * Builds a pack image in memory. Each name is encoded and checked to decode back unchanged, and
 * all names are collected into one NUL-ended block. Then the header and one 12-byte record per
 * entry are filled in, the name block is copied after them, and the file data is appended in entry
 * order. Data offsets in the records count from the start of the file. WriteOptions can override
 * the header counts or single record fields and can shorten the result.
 */
#include "pack_writer.hpp"

#include <fmt/format.h>

namespace zantho::pack {
namespace {

// Writes v little-endian at byte offset at; out must already be large enough.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

Result<std::vector<uint8_t>> build_pack(const std::vector<PackInput>& entries, const WriteOptions& options) {
  std::vector<uint8_t> names;
  std::vector<uint32_t> name_offsets;
  for (const auto& e : entries) {
    if (e.name.find('\0') != std::string::npos) return Error(fmt::format("entry name has a NUL byte: {}", e.name));
    std::vector<uint8_t> bytes;
    if (options.utf8_bom) {
      bytes = {0xEF, 0xBB, 0xBF};
      bytes.insert(bytes.end(), e.name.begin(), e.name.end());
    } else {
      bytes = text_codec::encode(options.nls, e.name);
    }
    // The round trip refuses any name the chosen encoding would change.
    if (text_codec::decode(options.nls, bytes).text != e.name)
      return Error(fmt::format("entry name {} cannot be written in {}", e.name, nls_name(options.nls)));
    name_offsets.push_back(static_cast<uint32_t>(names.size()));
    names.insert(names.end(), bytes.begin(), bytes.end());
    names.push_back(0);
  }
  // For example, two entries named "a" and "bc" in a one-byte encoding give 8 + 24 + 5 = 37 bytes
  // before the data.
  uint64_t data_start = 8 + 12 * uint64_t(entries.size()) + names.size();
  uint64_t total = data_start;
  for (const auto& e : entries) total += e.data.size();
  if (total > UINT32_MAX) return Error("pack larger than 4 GiB");

  std::vector<uint8_t> out(data_start);
  put32(out, 0, options.count.value_or(static_cast<uint32_t>(entries.size())));
  put32(out, 4, options.name_block_size.value_or(static_cast<uint32_t>(names.size())));
  uint64_t data_at = data_start;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t rec[3] = {name_offsets[i], static_cast<uint32_t>(data_at), static_cast<uint32_t>(entries[i].data.size())};
    // Every fault for this index applies in turn, so a later fault's field overrides an earlier
    // one's.
    for (const auto& f : options.faults) {
      if (f.index != i) continue;
      if (f.name_offset) rec[0] = *f.name_offset;
      if (f.data_offset) rec[1] = *f.data_offset;
      if (f.size) rec[2] = *f.size;
    }
    for (int k = 0; k < 3; ++k) put32(out, 8 + 12 * i + 4 * k, rec[k]);
    data_at += entries[i].data.size();
  }
  std::copy(names.begin(), names.end(), out.begin() + static_cast<ptrdiff_t>(8 + 12 * entries.size()));
  out.reserve(total);
  for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  // The cut only ever shortens the file.
  if (options.truncate_to && *options.truncate_to < out.size()) out.resize(static_cast<size_t>(*options.truncate_to));
  return out;
}

}  // namespace zantho::pack
