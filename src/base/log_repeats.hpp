// Folds repeated log records: a record said again while its window is open is
// counted instead of printed, and the count is said once when the window has
// closed, so that a fault repeated in a loop costs a few lines, not the disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.hpp"

namespace zantho::logger {

struct Record {
  Level level = Level::Off;
  std::string target;
  std::string message;
  bool operator==(const Record&) const = default;
};

class RepeatFolder {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a record is printed its repeats are counted instead.
  static constexpr Clock::duration kWindow = std::chrono::seconds(10);
  // Distinct records watched at once; the one seen least recently makes room.
  static constexpr size_t kWatched = 16;

  // The records to print, in order, for a record that arrives at `now`: the
  // counts of watched records whose window has closed, then the record itself
  // unless it repeats one whose window is open. `out` is cleared first.
  void offer(Level level, std::string_view target, std::string_view message, Clock::time_point now,
             std::vector<Record>& out);
  // The counts still held (at exit), as records to print; forgets them all.
  void flush(std::vector<Record>& out);

  // The record that says how often `record` was repeated after it was printed.
  static Record repeats_record(const Record& record, uint64_t repeats, Clock::duration over);

 private:
  struct Watched {
    Record record;
    Clock::time_point printed;
    Clock::time_point last_seen;
    uint64_t repeats = 0;
  };
  // Says the count of entry i, if any, into out and stops watching it.
  void close(size_t i, std::vector<Record>& out);

  std::vector<Watched> watched_;
};

}  // namespace zantho::logger
