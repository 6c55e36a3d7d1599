/*
 * Folds repeated log records by watching up to kWatched records, each with its print time, last
 * sighting and repeat count. offer first closes windows that have run out. It then counts a match,
 * or else prints the record and starts watching it, evicting the least recently seen entry when
 * full. close and flush turn counts into summary records.
 */
#include "base/log_repeats.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zantho::logger {

Record RepeatFolder::repeats_record(const Record& record, uint64_t repeats, Clock::duration over) {
  const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(over).count();
  // For example, 3 repeats over 2.5 s give "msg (repeated 3 more times in 2.5 s)".
  return Record{record.level, record.target,
                fmt::format("{} (repeated {} more time{} in {:.1f} s)", record.message, repeats,
                            repeats == 1 ? "" : "s", seconds)};
}

void RepeatFolder::close(size_t i, std::vector<Record>& out) {
  const Watched& w = watched_[i];
  if (w.repeats != 0) out.push_back(repeats_record(w.record, w.repeats, w.last_seen - w.printed));
  watched_.erase(watched_.begin() + std::ptrdiff_t(i));
}

void RepeatFolder::offer(Level level, std::string_view target, std::string_view message, Clock::time_point now,
                         std::vector<Record>& out) {
  out.clear();
  // Walks backwards so that erasing entry i leaves the entries not yet visited in place.
  for (size_t i = watched_.size(); i-- > 0;)
    if (now - watched_[i].printed >= kWindow) close(i, out);
  for (Watched& w : watched_) {
    if (w.record.level == level && w.record.target == target && w.record.message == message) {
      w.repeats += 1;
      w.last_seen = now;
      return;
    }
  }
  if (watched_.size() >= kWatched) {
    auto oldest = std::min_element(watched_.begin(), watched_.end(),
                                   [](const Watched& a, const Watched& b) { return a.last_seen < b.last_seen; });
    close(size_t(oldest - watched_.begin()), out);
  }
  Record record{level, std::string(target), std::string(message)};
  out.push_back(record);
  watched_.push_back(Watched{std::move(record), now, now, 0});
}

void RepeatFolder::flush(std::vector<Record>& out) {
  out.clear();
  while (!watched_.empty()) close(0, out);
}

}  // namespace zantho::logger
