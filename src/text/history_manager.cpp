/*
 * Moves the pending speaker, text and voice into the backlog as its newest entry, dropping the
 * oldest past the cap.
 */
#include "text/history_manager.hpp"

namespace zantho {

void HistoryManager::push() {
  entries.insert(entries.begin(), HistoryEntry{pending_name, pending_content, pending_voice});
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  pending_name.reset();
  pending_content.reset();
  pending_voice.reset();
}

}  // namespace zantho
