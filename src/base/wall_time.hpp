// Small file-related helpers: the local wall time stamped on save slots.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

namespace zantho::utils::file {

// The 7-byte record: year u16, month 1..12, day 1..31, weekday 0 = Sunday .. 6,
// hour 0..23, minute 0..59.
struct LocalWallTime {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t weekday = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;

  bool operator==(const LocalWallTime&) const = default;
  // Field by field, the year little-endian.
  std::array<uint8_t, 7> to_bytes() const;
  static LocalWallTime from_bytes(const std::array<uint8_t, 7>& bytes);
};

// Now, in the platform's time zone.
LocalWallTime local_wall_time();
// The given instant in the platform's time zone; an instant the C library cannot
// break down gives the all-zero record.
LocalWallTime local_wall_time_at(std::time_t when);

}  // namespace zantho::utils::file
