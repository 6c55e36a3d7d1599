// One opened pack archive: its entry table, read once, and streams cut from it.
//
// Layout (little-endian u32s): entry count n, name-block size, n records of
// (name offset, data offset, size), then the name block of NUL-ended names.
// Entry data lies anywhere; nothing else in the file is interpreted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/read_seek.hpp"
#include "files/pack_source.hpp"
#include "text_codec/text_codec.hpp"

namespace zantho {

struct VfsEntry {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// A stream and its length (always known for the streams the file system makes).
struct VfsStream {
  std::unique_ptr<ReadSeek> stream;
  std::optional<uint64_t> len;
};

class VfsFile {
 public:
  static Result<VfsFile> from_pack_source(std::string key, std::shared_ptr<const PackSource> source, Nls nls);

  // Exact name first, then ASCII-case-insensitively.
  Result<VfsStream> open_stream_with_len(std::string_view entry_name) const;

  const std::string& key() const { return key_; }
  const std::string& display_name() const { return display_name_; }
  const std::unordered_map<std::string, VfsEntry>& entries() const { return entries_; }
  uint32_t entry_count() const { return entry_count_; }
  uint32_t name_block_size() const { return name_block_size_; }
  Nls nls() const { return nls_; }
  const std::shared_ptr<const PackSource>& source() const { return source_; }

 private:
  std::string key_;
  std::string display_name_;
  std::shared_ptr<const PackSource> source_;
  std::unordered_map<std::string, VfsEntry> entries_;
  std::unordered_map<std::string, std::string> lowercase_index_;
  uint32_t entry_count_ = 0;
  uint32_t name_block_size_ = 0;
  Nls nls_ = Nls::ShiftJIS;
};

}  // namespace zantho
