// The MP4 reader sizes its sample index from the counts a file's tables
// declare, before anything checks them against the bytes the file holds: a
// few kilobytes can claim tens of millions of samples. Every MP4 file, movie
// or sound, is walked here first, as the reader walks it (the boxes it knows
// to hold boxes, every other box skipped whole), its tables summed over the
// whole file (every track, fragment and table), and refused where a table the
// reader reads or reserves memory by its count claims more than its box holds,
// or where the index would be larger than a long movie's or than the file has
// bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/result.hpp"

namespace zantho::platform {

// Reads up to out.size() bytes at the offset; fewer only at the end of the file.
using ReadAt = std::function<Result<size_t>(uint64_t offset, std::span<uint8_t> out)>;

struct Mp4IndexLimits {
  // Index entries the whole file may need (a two-hour movie with 60 pictures a
  // second and 48 kHz AAC needs about 770,000; each costs the reader ~40 bytes).
  // A file may also need no more entries than it has bytes.
  uint64_t max_index_entries = uint64_t(1) << 20;
  uint32_t max_tracks = 32;
  // Boxes visited, and how deep they nest, before the walk gives up.
  uint32_t max_boxes = uint32_t(1) << 20;
  uint32_t max_depth = 48;
};

// Ok for a file whose tables fit the limits, and for data that is not an MP4
// file at all (nothing in it reads as a sample table); else why it is refused.
Status check_mp4_index(const ReadAt& read_at, uint64_t file_len, const Mp4IndexLimits& limits = {});

}  // namespace zantho::platform
