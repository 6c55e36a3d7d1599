#include "save_info.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "saves/save_item.hpp"
#include "files/snapshot_codec.hpp"

namespace zantho::pack {
namespace {

uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

void print_chunk(std::string_view tag, std::span<const uint8_t> payload) {
  fmt::print("chunk {}: {} bytes", tag, payload.size());
  if (payload.size() >= 2) fmt::print(", record version {}", le16(payload, 0));
  fmt::print("\n");
}

}  // namespace

int save_info(const std::string& path, Nls nls, uint32_t thumb_width, uint32_t thumb_height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fmt::print(stderr, "zantho-pack: cannot read {}\n", path);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fmt::print("file: {} ({} bytes)\n", path, bytes.size());

  auto global = snapshot_codec::find_chunk(bytes, snapshot_codec::kGlobalTag, snapshot_codec::kChunkLimit);
  if (global && *global) {
    auto payload = **global;
    fmt::print("kind: global save file\n");
    print_chunk(snapshot_codec::kGlobalTag, payload);
    if (payload.size() >= 6)
      fmt::print("globals: {} non-volatile, {} volatile\n", le16(payload, 2), le16(payload, 4));
    if (payload.data() != bytes.data()) fmt::print("warning: {} bytes before the chunk\n", payload.data() - bytes.data());
    return 0;
  }
  if (!global) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", path, global.error().to_string());
    return 1;
  }

  auto item = SaveItem::load_from_mem(bytes, nls);
  if (!item) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", path, item.error().to_string());
    return 1;
  }
  size_t header = SaveItem::header_len(bytes).value();
  const SaveTime& t = item->time;
  fmt::print("kind: save slot file\n");
  fmt::print("date: {:04}-{:02}-{:02} weekday {} {:02}:{:02}\n", t.year, t.month, t.day, t.weekday, t.hour, t.minute);
  fmt::print("title: {}\nscene title: {}\nscript content: {}\nheader: {} bytes\n", item->title, item->scene_title,
             item->script_content, header);

  auto state = snapshot_codec::find_chunk(bytes, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
  if (!state) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", path, state.error().to_string());
    return 1;
  }
  size_t body_end = bytes.size();
  if (*state) {
    body_end = static_cast<size_t>((*state)->data() - bytes.data());
    print_chunk(snapshot_codec::kStateTag, **state);
  } else {
    fmt::print("chunk: none (header-only save)\n");
  }
  if (body_end < header) {
    fmt::print(stderr, "zantho-pack: {}: the chunk overlaps the header\n", path);
    return 1;
  }
  size_t thumb = body_end - header;
  uint64_t expected = uint64_t(thumb_width) * thumb_height * 4;
  fmt::print("thumbnail: {} bytes ({} pixels); {}x{} needs {}{}\n", thumb, thumb / 4, thumb_width, thumb_height,
             expected, thumb == expected ? " (matches)" : " (does not match)");
  return 0;
}

}  // namespace zantho::pack
