// Script globals: values shared by every script thread, addressed by a 16-bit key,
// in one process-wide table behind a mutex (the VM thread and the main thread both
// reach it). Lock order: the world lock first, then this one.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vm/variant.hpp"

namespace zantho {

struct Global {
  std::unordered_map<uint16_t, Variant> map;
  uint16_t non_volatile_count = 0;
  uint16_t volatile_count = 0;

  // Start-up for a game: drops every value (a previous game's included) and takes
  // the header's counts.
  void init(uint16_t non_volatile, uint16_t volatile_);

  Variant value(uint16_t key) const;
  const Variant* find(uint16_t key) const;
  Variant* find(uint16_t key);
  void set(uint16_t key, Variant v) { map.insert_or_assign(key, std::move(v)); }

  std::vector<Variant> snapshot_non_volatile() const;
  void restore_non_volatile(const std::vector<Variant>& values);
  std::vector<Variant> snapshot_volatile_globals() const;
  void restore_volatile_globals(uint16_t saved_non_volatile, uint16_t saved_volatile,
                                const std::vector<Variant>& values);
};

// Exclusive access to the process-wide table for as long as it lives.
class GlobalGuard {
 public:
  GlobalGuard(std::mutex& m, Global& g) : lock_(m), global_(g) {}
  Global* operator->() { return &global_; }
  Global& operator*() { return global_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Global& global_;
};

GlobalGuard lock_globals();

// Volatile global i as an Int (0 for any other kind); takes the lock itself.
int32_t get_int_var(int32_t index);

}  // namespace zantho
