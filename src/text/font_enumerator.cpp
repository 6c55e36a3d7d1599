/*
 * Builds the registry of text faces: four faces compiled into the program, plus every .ttf, .otf
 * or .ttc file found in the game's font folder. Each custom face is named by the family name read
 * from its name table, or failing that by its file name. create() must run first, and
 * init_fontface() then appends custom faces in sorted file-name order, so a custom face's id is
 * its index. Ids -2 to -5 select the embedded faces, -1 resolves current_font_name, 0 upward
 * selects custom faces, and any other id gets the first embedded face.
 */
#include "text/font_enumerator.hpp"

#include <algorithm>
#include <array>

#include "text/embedded_fonts.hpp"
#include "base/utf8.hpp"
#include "base/logger.hpp"

namespace zantho {
namespace {

constexpr const char* kTarget = "zantho::text::font_enumerator";
constexpr std::array<const char*, 4> kEmbeddedNames = {"MS Gothic", "MS Mincho", "MS PGothic", "MS PMincho"};
// The names Japanese games use for the same faces, compared byte for byte.
constexpr std::array<const char*, 4> kEmbeddedJapaneseNames = {
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ ゴシック
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D",                          // ＭＳ 明朝
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",  // ＭＳ Ｐゴシック
    "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D",              // ＭＳ Ｐ明朝
};

// Only A to Z are folded; the bytes of multibyte UTF-8 sequences pass unchanged, so non-ASCII
// names must match exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Both slash kinds separate: "font\\a.ttf" and "font/a.ttf" both give "a.ttf", and a path with
// neither is returned whole.
std::string_view file_name_part(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "a.b.ttf" gives "a.b", while ".ttf" stays whole because a dot at position 0 does not split off
// an extension.
std::string_view file_stem(std::string_view path) {
  std::string_view name = file_name_part(path);
  if (name == "..") return name;
  const size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
}

// "x.TTF" gives "TTF", but ".ttf" gives nothing, so a name that is only an extension is never
// loaded.
std::string_view extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? std::string_view() : name.substr(dot + 1);
}

// The string counts as valid when decoding and re-encoding gives back the same bytes.
bool valid_utf8(std::string_view s) { return utf8::encode(utf8::decode(s)) == s; }

bool is_space(char32_t c) {
  return c == U' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// NULs are stripped from both ends first and whitespace second, so both "Name\0\0" and " Name "
// end as "Name"; a name of only NULs or spaces gives nothing.
std::optional<std::string> trimmed(std::u32string s) {
  auto trim = [&](auto pred) {
    size_t b = 0, e = s.size();
    while (b < e && pred(s[b])) ++b;
    while (e > b && pred(s[e - 1])) --e;
    s = s.substr(b, e - b);
  };
  trim([](char32_t c) { return c == 0; });
  trim(is_space);
  if (s.empty()) return std::nullopt;
  return utf8::encode(s);
}

// Odd length, a lone low surrogate, or a high surrogate without a low one after it gives nothing.
// Example: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::optional<std::string> decode_utf16be(std::span<const uint8_t> bytes) {
  if (bytes.size() % 2) return std::nullopt;
  std::u32string out;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t u = (char32_t{bytes[i]} << 8) | bytes[i + 1];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      const char32_t lo = (char32_t{bytes[i + 2]} << 8) | bytes[i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      // Together with the loop's own step, this skips all four bytes of the pair.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
    out.push_back(u);
  }
  return trimmed(std::move(out));
}

}  // namespace

std::optional<std::string> decode_mac_roman_ascii_subset(std::span<const uint8_t> bytes) {
  std::u32string out;
  for (uint8_t b : bytes) out.push_back(b < 0x80 ? char32_t{b} : U'?');
  return trimmed(std::move(out));
}

// All reads are big-endian, and u16/u32 return nothing instead of reading past the end. The header
// is found first (the first face of a collection), then the "name" table in the table directory,
// and then every name record is scored.
std::optional<std::string> font_family_name(std::span<const uint8_t> d) {
  const size_t n = d.size();
  auto u16 = [&](size_t at) -> std::optional<uint32_t> {
    if (at > n || n - at < 2) return std::nullopt;
    return (uint32_t{d[at]} << 8) | d[at + 1];
  };
  auto u32 = [&](size_t at) -> std::optional<uint32_t> {
    if (at > n || n - at < 4) return std::nullopt;
    return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
  };
  // The offset table header alone is 12 bytes.
  if (n <= 11) return std::nullopt;
  size_t face = 0;
  if (d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f') {
    if (n < 16) return std::nullopt;
    auto count = u32(8);
    if (!count || *count == 0) return std::nullopt;
    // In a collection, the first face offset at byte 12 points to that face's own header, and the
    // face count at byte 8 must be nonzero.
    face = *u32(12);
    if (face >= n) return std::nullopt;
  }
  auto tables = u16(face + 4);
  if (!tables) return std::nullopt;
  // The count is capped by how many 16-byte records could fit, so a huge count in a short file
  // cannot drive a long loop.
  const size_t table_count = std::min<size_t>(*tables, (n - face) / 16);
  std::optional<size_t> name_at;
  for (size_t i = 0; i < table_count; ++i) {
    const size_t rec = face + 12 + i * 16;
    if (rec + 16 > n) return std::nullopt;
    if (d[rec] == 'n' && d[rec + 1] == 'a' && d[rec + 2] == 'm' && d[rec + 3] == 'e') {
      // Each table record is tag, checksum, offset and length, so the table's offset sits at byte
      // 8.
      name_at = *u32(rec + 8);
      break;
    }
  }
  if (!name_at) return std::nullopt;
  const size_t t = *name_at;
  // The name table header holds format, record count and storage offset; 12-byte records follow
  // from byte 6.
  auto count = u16(t + 2);
  auto storage = u16(t + 4);
  if (!count || !storage || *count == 0) return std::nullopt;
  std::optional<std::string> candidate;
  int best = -1;
  for (size_t i = 0; i < *count; ++i) {
    const size_t rec = t + 6 + i * 12;
    if (rec > n || n - rec < 12) return std::nullopt;
    const uint32_t platform = *u16(rec), encoding = *u16(rec + 2), language = *u16(rec + 4);
    const uint32_t name_id = *u16(rec + 6), length = *u16(rec + 8), offset = *u16(rec + 10);
    // Example: a Windows record (3) with encoding 1, language 0x0411 and name id 1 scores 200 + 60
    // + 10 = 270. That beats a Mac id 1 record at 210, but loses to any id 16 record, which scores
    // at least 300.
    int score = name_id == 16 ? 300 : name_id == 1 ? 200 : name_id == 4 ? 100 : -1;
    if (score > 0) {
      if (platform == 0) score += 40;
      else if (platform == 1) score += 10;
      else if (platform == 3) {
        score += (encoding == 1 || encoding == 10) ? 60 : 50;
        if (language == 0x0411) score += 10;
        else if (language == 0x0409) score += 9;
      }
    }
    // An equal score replaces the earlier pick, so the last record of the best rank wins. While
    // best is -1, a record with any other name id is still taken, so some decodable name comes
    // back even when no family record exists.
    if (score < best) continue;
    // String offsets are relative to the table start plus the storage offset; a string out of
    // range skips that record only.
    const size_t start = t + *storage + offset;
    if (start > n || n - start < length) continue;
    const auto bytes = d.subspan(start, length);
    std::optional<std::string> text;
    // Records on other platforms leave text empty and are passed over.
    if (platform == 0 || platform == 3) text = decode_utf16be(bytes);
    else if (platform == 1) text = decode_mac_roman_ascii_subset(bytes);
    if (!text) continue;
    candidate = std::move(text);
    best = score;
  }
  return candidate;
}

bool LoadedFont::matches_name(std::string_view want) const {
  return iequals(want, name) || iequals(want, path) || iequals(want, file_stem(path));
}

// Glyph id 0 means the face lacks the character. The primary is tried first, then the fallbacks in
// vector order.
const Font& FontFallbackSet::for_char(char32_t character) const {
  if (primary.glyph_id(character) != 0) return primary;
  for (const Font& f : fallbacks)
    if (f.glyph_id(character) != 0) return f;
  return primary;
}

// Only the first face is required; a missing face falls back to a copy of it, so all four slots
// always hold a face.
Result<FontEnumerator> FontEnumerator::create() {
  auto gothic = Font::from_static(embedded_fonts::ms_gothic());
  if (!gothic) return Error("MSGOTHIC.TTF must be valid");
  auto mincho = Font::from_static(embedded_fonts::ms_mincho());
  auto pgothic = Font::from_static(embedded_fonts::ms_pgothic());
  auto pmincho = Font::from_static(embedded_fonts::ms_pmincho());
  return FontEnumerator(*gothic, mincho.value_or(*gothic), pgothic.value_or(*gothic), pmincho.value_or(*gothic));
}

// Entries with a metadata error are logged and skipped; non-regular files and other extensions are
// skipped silently. The extension is lower-cased first, so "FACE.TTF" passes. The name is, in
// order: the family name, the file stem if valid UTF-8, the entry name if valid UTF-8, or else the
// path passed through the UTF-8 decoder.
std::optional<LoadedFont> FontEnumerator::load_font_file(const FontDirectory& dir, const std::string& folder,
                                                         const FontDirEntry& entry) const {
  const std::string path = folder + "/" + entry.name;
  if (entry.metadata_error) {
    ZLOG_WARN(kTarget, "Font metadata skipped for {}: {}", path, *entry.metadata_error);
    return std::nullopt;
  }
  if (!entry.is_regular_file) return std::nullopt;
  std::string ext(extension(entry.name));
  std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
  if (ext != "ttf" && ext != "otf" && ext != "ttc") return std::nullopt;
  auto bytes = dir.read(path);
  if (!bytes) {
    // One unreadable file must not hide the faces after it.
    ZLOG_WARN(kTarget, "Font file skipped: {}", bytes.error().to_string());
    return std::nullopt;
  }
  std::string name;
  if (auto family = font_family_name(*bytes)) {
    name = std::move(*family);
  } else if (valid_utf8(file_stem(path))) {
    name = std::string(file_stem(path));
  } else if (valid_utf8(entry.name)) {
    name = entry.name;
  } else {
    name = utf8::encode(utf8::decode(path));
  }
  // The name is read before the bytes are moved into the Font.
  auto font = Font::parse_vec(std::move(bytes).value());
  if (!font) {
    ZLOG_ERROR(kTarget, "Warning: failed to load font {:?}: {}", path, font.error().to_string());
    return std::nullopt;
  }
  return LoadedFont{std::move(name), path, std::move(font).value()};
}

Status FontEnumerator::init_fontface(const FontDirectory& dir) {
  std::string folder = "font";
  // The first existing spelling wins; if none exists, "font" stays and the check below ends the
  // scan successfully with nothing loaded.
  for (const char* candidate : {"font", "Font", "FONT"}) {
    if (dir.has_folder(candidate)) {
      folder = candidate;
      break;
    }
  }
  if (!dir.has_folder(folder)) {
    ZLOG_INFO(kTarget, "Font scan skipped: no font dir under {}", dir.describe_base());
    return ok_status();
  }
  ZANTHO_TRY(auto entries, dir.list(folder));
  // Sorted, so that custom font ids (kept in saves) do not depend on the listing order.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  size_t loaded = 0;
  for (const FontDirEntry& entry : entries) {
    auto face = load_font_file(dir, folder, entry);
    if (!face) continue;
    ZLOG_INFO(kTarget, "Loaded custom font face '{}' from {}/{}", face->name, dir.describe_base(), face->path);
    custom_.push_back(std::move(*face));
    ++loaded;
  }
  ZLOG_INFO(kTarget, "Font scan done: loaded {} custom font(s) from {}/{}", loaded, dir.describe_base(), folder);
  // A successful scan always resets the system face to -2 and fills an empty current name.
  system_fontface_id = -2;
  if (current_font_name.empty()) current_font_name = "MS Gothic";
  return ok_status();
}

Font FontEnumerator::get_font(int32_t id) const {
  // -2 maps to embedded_[0] and -5 to embedded_[3].
  if (id <= -2 && id >= -5) return embedded_[-2 - id];
  if (id == -1) {
    for (size_t i = 0; i < 4; ++i) {
      if (iequals(current_font_name, kEmbeddedNames[i]) || iequals(current_font_name, kEmbeddedJapaneseNames[i]))
        return embedded_[i];
    }
    // A custom face can match the whole name or, failing that, its last path part:
    // "other/dir/Face" reaches a face loaded from "font/Face.ttf" through that face's stem.
    const std::string_view file_name = file_name_part(current_font_name);
    for (const LoadedFont& face : custom_) {
      if (face.matches_name(current_font_name) || (!file_name.empty() && face.matches_name(file_name)))
        return face.font;
    }
    // If no face matches the name, system_fontface_id is used when it is in the embedded range,
    // and default_ otherwise.
    if (system_fontface_id <= -2 && system_fontface_id >= -5) return embedded_[-2 - system_fontface_id];
    return default_;
  }
  if (id >= 0 && static_cast<size_t>(id) < custom_.size()) return custom_[static_cast<size_t>(id)].font;
  return default_;
}

std::optional<std::string> FontEnumerator::get_font_name(int32_t id) const {
  // Embedded ids always give the Latin name. Id -1 gives current_font_name as stored, whether or
  // not it resolved to a face.
  if (id <= -2 && id >= -5) return std::string(kEmbeddedNames[static_cast<size_t>(-2 - id)]);
  if (id == -1) {
    if (current_font_name.empty()) return std::nullopt;
    return current_font_name;
  }
  if (id >= 0 && static_cast<size_t>(id) < custom_.size()) return custom_[static_cast<size_t>(id)].name;
  return std::nullopt;
}

// The primary appears again in fallbacks; custom faces come before embedded ones, so a character
// missing from the primary is sought in custom faces first.
FontFallbackSet FontEnumerator::get_font_fallback_set(int32_t id) const {
  FontFallbackSet set{get_font(id), {}};
  set.fallbacks.reserve(custom_.size() + 4);
  for (const LoadedFont& face : custom_) set.fallbacks.push_back(face.font);
  for (const Font& f : embedded_) set.fallbacks.push_back(f);
  return set;
}

}  // namespace zantho
