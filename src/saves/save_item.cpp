/*
 * Parses and builds the header of a save slot file, and maps slots to file names. text_fields()
 * walks the seven date bytes and the three length-prefixed texts, checking bounds at each step.
 * load_from_mem() and header_len() build on it, and read_thumb_texture_from_mem() takes
 * header_len() as the thumbnail's start. build_save_header() writes the same layout, and
 * slot_from_file_name() accepts a name only when save_slot_names() would produce it.
 */
#include "saves/save_item.hpp"

#include "files/snapshot_codec.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zantho {
namespace {

Error too_short() { return Error(ZanthoError::InvalidData, "invalid save data: too short"); }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Offsets of the three texts: (start, length) each.
Result<std::array<std::pair<size_t, size_t>, 3>> text_fields(std::span<const uint8_t> b) {
  // Nine bytes is the date plus the first length field; anything shorter cannot hold even an empty
  // title.
  if (b.size() < 9) return too_short();
  std::array<std::pair<size_t, size_t>, 3> out{};
  size_t pos = 7;
  for (auto& f : out) {
    // Each check subtracts pos from the size instead of adding to pos, so it cannot wrap; pos
    // stays at or below the size throughout.
    if (b.size() - pos < 2) return too_short();
    size_t len = le16(b.data() + pos);
    pos += 2;
    if (b.size() - pos < len) return too_short();
    f = {pos, len};
    pos += len;
  }
  return out;
}

std::optional<uint64_t> parse_number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Rejects a digit that would push v past UINT64_MAX, such as a run of twenty nines, so a long
    // number cannot wrap into a small slot.
    if (v > (UINT64_MAX - uint64_t(c - '0')) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

}  // namespace

Result<SaveItem> SaveItem::load_from_mem(std::span<const uint8_t> bytes, Nls nls) {
  ZANTHO_TRY(auto fields, text_fields(bytes));
  SaveItem item;
  item.time = SaveTime{le16(bytes.data()), bytes[2], bytes[3], bytes[4], bytes[5], bytes[6]};
  std::string* texts[3] = {&item.title, &item.scene_title, &item.script_content};
  for (int i = 0; i < 3; ++i)
    *texts[i] = text_codec::decode(nls, bytes.subspan(fields[i].first, fields[i].second)).text;
  return item;
}

Result<size_t> SaveItem::header_len(std::span<const uint8_t> bytes) {
  ZANTHO_TRY(auto fields, text_fields(bytes));
  // The header ends after the script content's bytes.
  return fields[2].first + fields[2].second;
}

Result<std::vector<uint8_t>> SaveItem::read_thumb_texture_from_mem(std::span<const uint8_t> bytes, uint32_t width,
                                                                   uint32_t height) {
  ZANTHO_TRY(size_t start, header_len(bytes));
  // width * height * 4 fits in 66 bits; check in two steps.
  uint64_t pixels = uint64_t(width) * height;
  if (pixels > UINT64_MAX / 4) return Error("cursor overflow");
  uint64_t size = pixels * 4;
  if (size > UINT64_MAX - start) return Error("cursor overflow");
  // The overflow checks above make start + size safe to compute here.
  if (bytes.size() < start + size) return too_short();
  // The thumbnail fills what lies between the header and the state chunk: one
  // written at another thumbnail size is not read as part of the chunk.
  size_t end = bytes.size();
  // When the chunk search fails or finds nothing, end stays at the file size, so the file must
  // then end exactly after the thumbnail.
  if (auto chunk = snapshot_codec::find_chunk(bytes, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
      chunk.ok() && *chunk) {
    end = static_cast<size_t>((*chunk)->data() - bytes.data());
  }
  if (end < start + size) return too_short();
  // Example: a 96x72 thumbnail needs 27648 bytes; a file written at 20x15 holds 1200 bytes before
  // the chunk and is rejected with that count.
  if (end != start + size)
    return Error(ZanthoError::InvalidData,
                 fmt::format("invalid save data: no thumbnail of {}x{}: the file holds {} bytes for it", width, height, end - start));
  auto thumb = bytes.subspan(start, static_cast<size_t>(size));
  return std::vector<uint8_t>(thumb.begin(), thumb.end());
}

std::vector<uint8_t> build_save_header(const SaveTime& t, std::span<const std::string> texts, Nls nls,
                                       size_t extra_capacity) {
  std::vector<std::vector<uint8_t>> encoded;
  // Seven date bytes plus a two-byte length and the bytes of each text; this total is used only to
  // reserve capacity.
  size_t total = 7;
  for (const auto& s : texts) {
    auto e = text_codec::encode(nls, s);
    if (e.size() > 0xFFFF) e.resize(0xFFFF);  // the length field is 16 bits
    total += 2 + e.size();
    encoded.push_back(std::move(e));
  }
  std::vector<uint8_t> out;
  out.reserve(total + extra_capacity);
  // The year is written low byte first, matching le16() on the read side.
  out.push_back(static_cast<uint8_t>(t.year));
  out.push_back(static_cast<uint8_t>(t.year >> 8));
  out.insert(out.end(), {t.month, t.day, t.weekday, t.hour, t.minute});
  for (const auto& e : encoded) {
    out.push_back(static_cast<uint8_t>(e.size()));
    out.push_back(static_cast<uint8_t>(e.size() >> 8));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

std::array<std::string, 3> save_slot_names(uint32_t slot) {
  // {:03} pads to three digits, so slot 7 gives s007, while the last form has no padding.
  return {fmt::format("{}/zantho_s{:03}.bin", kSaveFolder, slot), fmt::format("{}/s{:03}.bin", kSaveFolder, slot),
          fmt::format("{}/s{}.bin", kSaveFolder, slot)};
}

std::optional<uint32_t> slot_from_file_name(std::string_view name) {
  if (!name.ends_with(".bin")) return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - 4);
  std::optional<uint64_t> n;
  // parse_number also accepts a leading '+' and leading zeros; the round-trip check below filters
  // those forms out.
  if (stem.starts_with("zantho_s")) n = parse_number(stem.substr(8));
  else if (stem.starts_with("s")) n = parse_number(stem.substr(1));
  // A number at or above kSaveSlotCount is rejected before it is narrowed to 32 bits.
  if (!n || *n >= kSaveSlotCount) return std::nullopt;
  auto slot = static_cast<uint32_t>(*n);
  // "s+8.bin" or "s0007.bin" parse as numbers, but no lookup would ever open them.
  for (const auto& form : save_slot_names(slot))
    if (std::string_view(form).substr(std::string_view(kSaveFolder).size() + 1) == name) return slot;
  return std::nullopt;
}

}  // namespace zantho
