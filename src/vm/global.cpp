/*
 * Implements the process-wide global table. A function-local static cell pairs the mutex with the
 * Global, and lock_globals hands both to a GlobalGuard that holds the lock for its lifetime. Keys
 * below non_volatile_count are non-volatile globals, and the volatile ones follow them. Snapshots
 * read each key in order, giving a default Variant for a missing key; restores write back only as
 * many values as the current counts allow. Only get_int_var takes the lock itself.
 */
#include "vm/global.hpp"

#include <algorithm>

#include "base/logger.hpp"

namespace zantho {

namespace {
constexpr const char* kTarget = "zantho::vm::global";

struct GlobalCell {
  std::mutex mutex;
  Global global;
};

GlobalCell& cell() {
  static GlobalCell c;
  return c;
}

// Saturates instead of wrapping: n 65530 and i 10 give 65535, not 4, so indexes past the cap all
// share key 65535.
uint16_t capped_key(uint32_t n, uint32_t i) { return uint16_t(std::min<uint32_t>(n + i, 65535)); }
}  // namespace

GlobalGuard lock_globals() { return GlobalGuard(cell().mutex, cell().global); }

void Global::init(uint16_t non_volatile, uint16_t volatile_) {
  map.clear();
  non_volatile_count = non_volatile;
  volatile_count = volatile_;
}

const Variant* Global::find(uint16_t key) const {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

Variant* Global::find(uint16_t key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

Variant Global::value(uint16_t key) const {
  const Variant* v = find(key);
  return v ? *v : Variant();
}

std::vector<Variant> Global::snapshot_non_volatile() const {
  std::vector<Variant> out;
  out.reserve(non_volatile_count);
  // k stays below non_volatile_count, so the narrowing to 16 bits is exact.
  for (uint32_t k = 0; k < non_volatile_count; ++k) out.push_back(value(uint16_t(k)));
  return out;
}

void Global::restore_non_volatile(const std::vector<Variant>& values) {
  // A shorter list leaves later globals untouched, and values beyond the current count are
  // ignored.
  size_t n = std::min<size_t>(values.size(), non_volatile_count);
  for (size_t i = 0; i < n; ++i) set(uint16_t(i), values[i]);
}

std::vector<Variant> Global::snapshot_volatile_globals() const {
  std::vector<Variant> out;
  out.reserve(volatile_count);
  for (uint32_t i = 0; i < volatile_count; ++i) out.push_back(value(capped_key(non_volatile_count, i)));
  return out;
}

void Global::restore_volatile_globals(uint16_t saved_non_volatile, uint16_t saved_volatile,
                                      const std::vector<Variant>& values) {
  // A mismatch is only logged; the restore still goes ahead using the current counts.
  if (saved_non_volatile != non_volatile_count || saved_volatile != volatile_count)
    ZLOG_WARN(kTarget,
              "GlobalSaveData: global counts mismatch: saved non_volatile={} volatile={} but current "
              "non_volatile={} volatile={}",
              saved_non_volatile, saved_volatile, non_volatile_count, volatile_count);
  size_t n = std::min<size_t>(values.size(), volatile_count);
  for (size_t i = 0; i < n; ++i) set(capped_key(non_volatile_count, uint32_t(i)), values[i]);
}

int32_t get_int_var(int32_t index) {
  auto g = lock_globals();
  const Variant* v = g->find(uint16_t(uint32_t(index) + g->non_volatile_count));
  // Gives 0 both for a missing key and for a value that is not an Int.
  return v && v->is_int() ? v->as_int() : 0;
}

}  // namespace zantho
