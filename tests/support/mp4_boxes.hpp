// Finds and changes boxes of MP4 files in memory, for tests that make damaged
// or hostile files out of valid ones.
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantho::test::mp4 {

using Bytes = std::vector<uint8_t>;

inline uint32_t get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Big-endian 32-bit words, one after another.
inline Bytes words(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (24 - 8 * i)));
  return b;
}

// A box as laid out in a file: its start, the start of its payload, its end.
struct Box {
  size_t start = 0, payload = 0, end = 0;
};

// Boxes the walk below goes into.
inline bool is_container(std::string_view type) {
  for (std::string_view c : {"moov", "trak", "mdia", "minf", "stbl", "edts", "moof", "traf", "mvex", "mfra", "udta"})
    if (type == c) return true;
  return false;
}

// Every box of the file in file order, each with its path ("moov/trak/tkhd").
inline std::vector<std::pair<std::string, Box>> boxes(const Bytes& b) {
  std::vector<std::pair<std::string, Box>> out;
  struct Level {
    size_t at, end;
    std::string path;
  };
  std::vector<Level> todo{{0, b.size(), ""}};
  while (!todo.empty()) {
    Level level = todo.back();
    todo.pop_back();
    std::vector<Level> inner;
    for (size_t at = level.at; at + 8 <= level.end;) {
      size_t size = get32(b, at);
      if (size == 0) size = level.end - at;
      if (size < 8 || at + size > level.end) break;
      const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
      const std::string path = level.path.empty() ? type : level.path + "/" + type;
      out.push_back({path, Box{at, at + 8, at + size}});
      if (is_container(type)) inner.push_back({at + 8, at + size, path});
      at += size;
    }
    // Depth first, in file order.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) todo.push_back(*it);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.second.start < y.second.start; });
  return out;
}

// The nth box whose path ends with `suffix` ("stbl/stsz").
inline std::optional<Box> find(const Bytes& b, std::string_view suffix, size_t nth = 0) {
  for (const auto& [path, box] : boxes(b))
    if (path.ends_with(suffix) && nth-- == 0) return box;
  return std::nullopt;
}

// The first sample entry ("avc1", "avc3", "mp4a") of the first track: past the
// stsd's version, flags and entry count.
inline std::optional<Box> first_sample_entry(const Bytes& b) {
  const auto stsd = find(b, "stbl/stsd");
  if (!stsd || stsd->payload + 16 > stsd->end) return std::nullopt;
  const size_t at = stsd->payload + 8, size = get32(b, at);
  if (size < 8 || at + size > stsd->end) return std::nullopt;
  return Box{at, at + 8, at + size};
}

// The avcC of the first track's H.264 sample entry, after the entry's 78
// bytes of picture fields.
inline std::optional<Box> avc_config(const Bytes& b) {
  const auto entry = first_sample_entry(b);
  if (!entry) return std::nullopt;
  for (size_t at = entry->payload + 78; at + 8 <= entry->end;) {
    const size_t size = get32(b, at);
    if (size < 8 || at + size > entry->end) break;
    if (std::string_view(reinterpret_cast<const char*>(&b[at + 4]), 4) == "avcC") return Box{at, at + 8, at + size};
    at += size;
  }
  return std::nullopt;
}

// A whole box of the given type around a payload.
inline Bytes make_box(std::string_view type, const Bytes& payload) {
  Bytes out;
  out.reserve(payload.size() + 8);
  const uint32_t size = uint32_t(payload.size() + 8);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(size >> (24 - 8 * i)));
  for (char c : type) out.push_back(uint8_t(c));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Gives `box` a new payload, growing or shrinking it and every box around it.
// Offsets into media data after it are not moved.
inline void set_payload(Bytes& b, const Box& box, const Bytes& payload) {
  std::vector<size_t> around;
  for (const auto& [path, other] : boxes(b))
    if (other.start <= box.start && box.end <= other.end) around.push_back(other.start);
  // A box the walk does not list (a sample entry) grows too.
  if (std::find(around.begin(), around.end(), box.start) == around.end()) around.push_back(box.start);
  const int64_t delta = int64_t(payload.size()) - int64_t(box.end - box.payload);
  b.erase(b.begin() + std::ptrdiff_t(box.payload), b.begin() + std::ptrdiff_t(box.end));
  b.insert(b.begin() + std::ptrdiff_t(box.payload), payload.begin(), payload.end());
  for (size_t start : around) put32(b, start, uint32_t(int64_t(get32(b, start)) + delta));
}

// Gives the first track's avcC a new record, growing or shrinking its sample
// entry and every box around them. Offsets into media data after it are not
// moved.
inline void set_avc_config(Bytes& b, const Bytes& record) {
  const Box stsd = *find(b, "stbl/stsd"), entry = *first_sample_entry(b), avcc = *avc_config(b);
  Bytes payload(b.begin() + std::ptrdiff_t(stsd.payload), b.begin() + std::ptrdiff_t(avcc.payload));
  payload.insert(payload.end(), record.begin(), record.end());
  payload.insert(payload.end(), b.begin() + std::ptrdiff_t(avcc.end), b.begin() + std::ptrdiff_t(stsd.end));
  const int64_t delta = int64_t(record.size()) - int64_t(avcc.end - avcc.payload);
  put32(payload, entry.start - stsd.payload, uint32_t(int64_t(entry.end - entry.start) + delta));
  put32(payload, avcc.start - stsd.payload, uint32_t(record.size() + 8));
  set_payload(b, stsd, payload);
}

// Appends bytes at the end of `box`'s payload.
inline void append(Bytes& b, const Box& box, const Bytes& bytes) {
  Bytes payload(b.begin() + std::ptrdiff_t(box.payload), b.begin() + std::ptrdiff_t(box.end));
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  set_payload(b, box, payload);
}

// An edit list (version 0) of `count` entries that each show the media from
// its start for 2 s of a 1000 Hz movie time scale.
inline Bytes edit_list(uint32_t count) {
  Bytes payload = words({0, count});
  const Bytes entry = words({2000, 0, 0x10000});
  for (uint32_t i = 0; i < count; ++i) payload.insert(payload.end(), entry.begin(), entry.end());
  return payload;
}

// Adds `copies` copies of the file's first track to its movie box.
inline void copy_first_track(Bytes& b, int copies) {
  const Box trak = *find(b, "moov/trak");
  const Bytes one(b.begin() + std::ptrdiff_t(trak.start), b.begin() + std::ptrdiff_t(trak.end));
  Bytes many;
  for (int i = 0; i < copies; ++i) many.insert(many.end(), one.begin(), one.end());
  append(b, *find(b, "moov"), many);
}

}  // namespace zantho::test::mp4
