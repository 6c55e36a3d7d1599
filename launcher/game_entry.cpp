/*
 * Maps stored encoding names to three canonical ones and to badge text, derives a game id from its
 * folder path, and converts the library between a list of entries and JSON. Decoding parses
 * without exceptions, then reads each element through decode_entry, whose string_field and
 * integer_value checks name the failing key; the first bad entry fails the whole list. Both
 * directions pass nls through normalizeNls.
 */
#include "game_entry.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

namespace zantho::launcher {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trims and lower-cases ASCII only, so " Shift-JIS " becomes "shift-jis" and non-ASCII bytes pass
// through unchanged.
std::string trimmed_lower(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string GameEntry::normalizeNls(std::string_view text) {
  const std::string name = trimmed_lower(text);
  if (name == "sjis" || name == "gbk" || name == "utf8") return name;
  if (name == "shiftjis" || name == "shift-jis") return "sjis";
  if (name == "utf-8") return "utf8";
  // The engine reads these as GBK, so a game stored under them must start as GBK.
  if (name == "gb2312" || name == "gb18030" || name == "cp936") return "gbk";
  // Any other name falls back to SJIS.
  return "sjis";
}

std::string_view rawValue(NlsOption option) {
  switch (option) {
    case NlsOption::gbk: return "gbk";
    case NlsOption::utf8: return "utf8";
    // SJIS, and any value outside the three enumerators, falls out of the switch to the default
    // below.
    case NlsOption::sjis: break;
  }
  return "sjis";
}

std::string_view label(NlsOption option) {
  switch (option) {
    case NlsOption::gbk: return "GBK";
    case NlsOption::utf8: return "UTF-8";
    case NlsOption::sjis: break;
  }
  return "SJIS";
}

std::string_view nlsLabel(std::string_view nls) {
  const std::string raw = GameEntry::normalizeNls(nls);
  for (NlsOption option : kAllNlsOptions)
    if (rawValue(option) == raw) return label(option);
  return label(NlsOption::sjis);
}

std::string gameIdForPath(std::string_view rootPath) {
  // Each byte is XORed in and then multiplied by the prime, wrapping modulo 2^64.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : rootPath) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char text[17];
  // %016llx pads to 16 hex digits, which with the terminator fill text exactly.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string encodeLibrary(const std::vector<GameEntry>& games) {
  nlohmann::json array = nlohmann::json::array();
  for (const GameEntry& g : games) {
    // problem is not written, so it never survives a save.
    nlohmann::json o = {{"id", g.id},
                        {"title", g.title},
                        {"rootPath", g.rootPath},
                        {"nls", GameEntry::normalizeNls(g.nls)},
                        {"addedAtUnix", g.addedAtUnix}};
    // This key is left out when unset; decode_entry reads a missing key and null alike.
    if (g.lastPlayedAtUnix) o["lastPlayedAtUnix"] = *g.lastPlayedAtUnix;
    array.push_back(std::move(o));
  }
  // Invalid UTF-8 in a title or path is replaced rather than failing the whole file.
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

Result<std::string> string_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) return Error(std::string("missing \"") + key + "\"");
  if (!it->is_string()) return Error(std::string("\"") + key + "\" is not a string");
  return it->get<std::string>();
}

Result<int64_t> integer_value(const nlohmann::json& v, const char* key) {
  if (v.is_number_unsigned()) {
    // Unsigned values above INT64_MAX are refused rather than wrapped; a float such as 1.5 passes
    // neither check and is refused.
    if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Error(std::string("\"") + key + "\" is out of range");
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return Error(std::string("\"") + key + "\" is not an integer");
}

Result<GameEntry> decode_entry(const nlohmann::json& o) {
  if (!o.is_object()) return Error("entry is not an object");
  GameEntry g;
  // The id is taken as stored, not recomputed from rootPath.
  ZANTHO_TRY(g.id, string_field(o, "id"));
  ZANTHO_TRY(g.title, string_field(o, "title"));
  ZANTHO_TRY(g.rootPath, string_field(o, "rootPath"));
  // nls may be missing, but when present it must be a string.
  if (o.contains("nls")) {
    ZANTHO_TRY(std::string nls, string_field(o, "nls"));
    g.nls = GameEntry::normalizeNls(nls);
  } else {
    g.nls = "sjis";
  }
  auto added = o.find("addedAtUnix");
  if (added == o.end()) return Error("missing \"addedAtUnix\"");
  ZANTHO_TRY(g.addedAtUnix, integer_value(*added, "addedAtUnix"));
  auto played = o.find("lastPlayedAtUnix");
  if (played != o.end() && !played->is_null()) {
    ZANTHO_TRY(int64_t when, integer_value(*played, "lastPlayedAtUnix"));
    g.lastPlayedAtUnix = when;
  }
  return g;
}

}  // namespace

Result<std::vector<GameEntry>> decodeLibrary(std::string_view json) {
  nlohmann::json parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return Error("malformed json");
  if (!parsed.is_array()) return Error("not a json array");
  std::vector<GameEntry> games;
  for (size_t i = 0; i < parsed.size(); ++i) {
    auto entry = decode_entry(parsed[i]);
    // The error names the zero-based index of the first bad entry.
    if (!entry) return std::move(entry).error().context("entry " + std::to_string(i));
    games.push_back(std::move(*entry));
  }
  return games;
}

}  // namespace zantho::launcher
