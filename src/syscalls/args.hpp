// Small helpers the handlers share for reading arguments.
#pragma once

#include <cstdint>
#include <optional>

#include "vm/variant.hpp"

namespace zantho::syscall_args {

inline std::optional<int32_t> as_int(const Variant& v) {
  if (!v.is_int()) return std::nullopt;
  return v.as_int();
}

// An Int within [lo, hi] (compared as the script's signed value).
inline std::optional<int32_t> int_in(const Variant& v, int64_t lo, int64_t hi) {
  if (!v.is_int()) return std::nullopt;
  int64_t i = v.as_int();
  if (i < lo || i > hi) return std::nullopt;
  return int32_t(i);
}

}  // namespace zantho::syscall_args
