// One game of the library, the encoding choices offered for it, and the
// library file's JSON form of a list of games.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zantho::launcher {

struct GameEntry {
  std::string id;        // stable hash of rootPath
  std::string title;     // shown on the tile
  std::string rootPath;  // absolute path of the game folder
  std::string nls;       // "sjis", "gbk" or "utf8"
  int64_t addedAtUnix = 0;
  std::optional<int64_t> lastPlayedAtUnix;
  // Why the game cannot start, as the last scan found it; empty when it looks playable.
  // Not kept in the library file.
  std::string problem;

  bool operator==(const GameEntry&) const = default;

  // Any stored encoding name as one of "sjis", "gbk", "utf8"; unknown names are "sjis".
  static std::string normalizeNls(std::string_view text);
};

enum class NlsOption : uint8_t { sjis, gbk, utf8 };
inline constexpr std::array<NlsOption, 3> kAllNlsOptions{NlsOption::sjis, NlsOption::gbk, NlsOption::utf8};
std::string_view rawValue(NlsOption option);  // "sjis", "gbk", "utf8"
std::string_view label(NlsOption option);     // "SJIS", "GBK", "UTF-8"
// The badge text of a stored encoding name.
std::string_view nlsLabel(std::string_view nls);

// The id of a game folder: a 64-bit FNV-1a hash of the path text in lower-case hex,
// the same in every run.
std::string gameIdForPath(std::string_view rootPath);

// The library file: a compact JSON array of entries. Decoding fails as a whole on
// malformed JSON, a missing required key or a value of the wrong type.
std::string encodeLibrary(const std::vector<GameEntry>& games);
Result<std::vector<GameEntry>> decodeLibrary(std::string_view json);

}  // namespace zantho::launcher
