// The backlog: the recently shown lines (speaker, text, voice), newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantho {

struct HistoryEntry {
  std::optional<std::string> name;
  std::optional<std::string> content;
  std::optional<int32_t> voice;
};

struct HistoryManager {
  static constexpr size_t kMaxEntries = 100;

  std::vector<HistoryEntry> entries;  // index 0 is the newest
  std::optional<std::string> pending_name;
  std::optional<std::string> pending_content;
  std::optional<int32_t> pending_voice;

  // Adds the pending values as the newest entry, keeps the newest 100, clears the pending values.
  void push();
};

}  // namespace zantho
