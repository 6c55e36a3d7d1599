/*
 * Converts instants to the local wall-time record and packs that record into its fixed seven-byte
 * form and back; local_wall_time reads the clock and hands the instant to local_wall_time_at.
 */
#include "base/wall_time.hpp"

#include <time.h>

#include <algorithm>

namespace zantho::utils::file {

std::array<uint8_t, 7> LocalWallTime::to_bytes() const {
  // Year 0x1234 becomes the bytes 0x34, 0x12.
  return {uint8_t(year & 0xFF), uint8_t(year >> 8), month, day, weekday, hour, minute};
}

LocalWallTime LocalWallTime::from_bytes(const std::array<uint8_t, 7>& b) {
  return {uint16_t(b[0] | b[1] << 8), b[2], b[3], b[4], b[5], b[6]};
}

LocalWallTime local_wall_time_at(std::time_t when) {
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return {};
  int64_t year = int64_t(tm.tm_year) + 1900;
  LocalWallTime t;
  // Clamping keeps an out-of-range year from wrapping in the 16-bit field.
  t.year = uint16_t(std::clamp<int64_t>(year, 0, 65535));
  t.month = uint8_t(tm.tm_mon + 1);
  t.day = uint8_t(tm.tm_mday);
  t.weekday = uint8_t(tm.tm_wday);
  t.hour = uint8_t(tm.tm_hour);
  t.minute = uint8_t(tm.tm_min);
  return t;
}

LocalWallTime local_wall_time() { return local_wall_time_at(std::time(nullptr)); }

}  // namespace zantho::utils::file
