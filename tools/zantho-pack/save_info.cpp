/*
 * Prints what a save file holds. A file with a global chunk is reported as a global save; any
 * other file is loaded as a slot file, its header date is checked, and the state chunk is looked
 * for. The bytes between the header and the chunk, or the end of the file, are taken as the
 * thumbnail at 4 bytes per pixel. When present, the state chunk is decoded and summarised member
 * by member. The result is 0 on success and 1 on any failure, with the message on stderr.
 */
#include "save_info.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "tool_files.hpp"
#include "saves/save_item.hpp"
#include "files/snapshot_codec.hpp"
#include "saves/save_state_chunk.hpp"
#include "world/save_state_record.hpp"

namespace zantho::pack {
namespace {

// A read past the span gives 0 rather than touching bytes outside it.
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
}

void print_chunk(std::string_view tag, std::span<const uint8_t> payload) {
  fmt::print("chunk {}: {} bytes", tag, payload.size());
  if (payload.size() >= 2) fmt::print(", record version {}", le16(payload, 0));
  fmt::print("\n");
}

// A slot file's date is all zero (no save time) or a real date and time.
bool plausible_time(const SaveTime& t) {
  // An all-zero time counts as valid; the year is never checked.
  if (t == SaveTime{}) return true;
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.weekday <= 6 && t.hour < 24 &&
         t.minute < 60;
}

// Game texts and paths may hold anything: control characters (C0, DEL, C1) and
// backslashes are shown escaped so that nothing reaches the terminal raw.
std::string escaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Counts the slots that hold a path and then lists them. It takes any range of records with slot,
// path and playing members.
template <class Slots>
void print_sounds(std::string_view what, const Slots& slots) {
  size_t named = 0;
  for (const auto& r : slots) named += r.path.has_value();
  fmt::print("{} slots with a file: {}\n", what, named);
  for (const auto& r : slots)
    if (r.path) fmt::print("  {} {}: {}{}\n", what, r.slot, escaped(*r.path), r.playing ? " (playing)" : "");
}

// What the whole-game snapshot holds, member by member.
void print_state(const SaveStateSnapshotV1& s) {
  fmt::print("state: version {}\n", s.version);
  fmt::print("threads: current {}, {}\n", s.vm.current_id, s.vm.halted ? "halted" : "not halted");
  // Only threads with non-zero state bits are listed.
  for (const ContextSnapshotV1& c : s.vm.contexts)
    if (c.state_bits != 0)
      fmt::print("  thread {}: state 0x{:02x}, cursor 0x{:x}\n", c.id, c.state_bits, c.cursor);
  fmt::print("globals: {} non-volatile\n", s.globals_non_volatile.size());
  size_t pictures = 0;
  // A picture slot counts as in use when its texture is ready, it holds pixels, or it names a
  // file.
  for (const GraphBuffSnapshotV1& g : s.motion.graphs) pictures += g.texture_ready || g.rgba || !g.texture_path.empty();
  fmt::print("picture slots in use: {}\n", pictures);
  for (const GraphBuffSnapshotV1& g : s.motion.graphs) {
    // A slot that holds pixels shows its size even when it also names a file.
    if (!g.texture_path.empty() && !g.rgba) {
      fmt::print("  picture {}: {}\n", g.id, escaped(g.texture_path));
    } else if (g.rgba) {
      fmt::print("  picture {}: pixels {}x{}\n", g.id, g.width, g.height);
    }
  }
  size_t prims = 0;
  for (const PrimSnapshotV1& p : s.motion.prims.prims) prims += prim_type_from_byte(p.typ) != PrimType::PrimTypeNone;
  fmt::print("primitives in use: {}\n", prims);
  size_t texts = 0;
  for (const auto& t : s.motion.text.items) texts += !t.text_content.empty();
  fmt::print("text slots with text: {}\n", texts);
  for (size_t i = 0; i < s.motion.text.items.size(); ++i)
    if (!s.motion.text.items[i].text_content.empty())
      fmt::print("  text {}: {}\n", i, escaped(s.motion.text.items[i].text_content));
  print_sounds("music", s.audio.bgm.slots);
  print_sounds("sound", s.audio.se.slots);
}

int not_a_save(const std::string& path, std::string_view why) {
  fmt::print(stderr, "zantho-pack: {}: not a save file: {}\n", escaped(path), why);
  return 1;
}

}  // namespace

int save_info(const std::string& path, Nls nls, uint32_t thumb_width, uint32_t thumb_height) {
  tool::FileBytes file = tool::read_input_file(path);
  if (!file.ok()) {
    fmt::print(stderr, "zantho-pack: {}\n", escaped(file.error));
    return 1;
  }
  const std::vector<uint8_t> bytes = std::move(file.bytes);
  fmt::print("file: {} ({} bytes)\n", escaped(path), bytes.size());

  auto global = snapshot_codec::find_chunk(bytes, snapshot_codec::kGlobalTag, snapshot_codec::kChunkLimit);
  // A found global chunk decides the kind before any slot parsing is tried.
  if (global && *global) {
    auto payload = **global;
    fmt::print("kind: global save file\n");
    print_chunk(snapshot_codec::kGlobalTag, payload);
    if (payload.size() >= 6)
      fmt::print("globals: {} non-volatile, {} volatile\n", le16(payload, 2), le16(payload, 4));
    // The payload lies inside bytes, so the pointer difference is how far into the file it starts.
    if (payload.data() != bytes.data()) fmt::print("warning: {} bytes before the chunk\n", payload.data() - bytes.data());
    return 0;
  }
  // Reached only when no global chunk was found or the search failed; a failed search ends the
  // run.
  if (!global) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", escaped(path), global.error().to_string());
    return 1;
  }

  auto item = SaveItem::load_from_mem(bytes, nls);
  if (!item) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", escaped(path), item.error().to_string());
    return 1;
  }
  size_t header = SaveItem::header_len(bytes).value();
  const SaveTime& t = item->time;
  if (!plausible_time(t)) return not_a_save(path, "its header holds no real date");
  auto state = snapshot_codec::find_chunk(bytes, snapshot_codec::kStateTag, snapshot_codec::kChunkLimit);
  if (!state) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", escaped(path), state.error().to_string());
    return 1;
  }
  size_t body_end = bytes.size();
  // The state payload's start ends the body; with no chunk, the body runs to the end of the file.
  // For example, a 27848-byte file with no chunk and a 200-byte header leaves 27648 thumbnail
  // bytes, 6912 pixels, which matches 96x72.
  if (*state) body_end = static_cast<size_t>((*state)->data() - bytes.data());
  if (body_end < header) return not_a_save(path, "the chunk overlaps the header");
  size_t thumb = body_end - header;
  // Without the snapshot chunk only the header and the thumbnail remain: the
  // thumbnail is whole pixels.
  if (!*state && thumb % 4 != 0) return not_a_save(path, "no snapshot chunk and no whole thumbnail");
  fmt::print("kind: save slot file\n");
  fmt::print("date: {:04}-{:02}-{:02} weekday {} {:02}:{:02}\n", t.year, t.month, t.day, t.weekday, t.hour, t.minute);
  fmt::print("title: {}\nscene title: {}\nscript content: {}\nheader: {} bytes\n", escaped(item->title),
             escaped(item->scene_title), escaped(item->script_content), header);
  if (*state) {
    print_chunk(snapshot_codec::kStateTag, **state);
  } else {
    fmt::print("chunk: none (header-only save)\n");
  }
  // Computed in 64 bits because 16384 × 16384 × 4 does not fit in 32.
  uint64_t expected = uint64_t(thumb_width) * thumb_height * 4;
  fmt::print("thumbnail: {} bytes ({} pixels); {}x{} needs {}{}\n", thumb, thumb / 4, thumb_width, thumb_height,
             expected, thumb == expected ? " (matches)" : " (does not match)");
  // A header-only save has nothing more to show.
  if (!*state) return 0;
  auto decoded = decode_state_payload_v1<SaveStateSnapshotV1>(**state);
  if (!decoded) {
    fmt::print(stderr, "zantho-pack: {}: {}\n", escaped(path), decoded.error().to_string());
    return 1;
  }
  print_state(*decoded);
  return 0;
}

}  // namespace zantho::pack
