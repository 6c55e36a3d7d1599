// Coefficient signs without a branch.
#pragma once

#include <bit>
#include <cstdint>

namespace zantho::wma {

// v when sign_bit is 1, else -v: a flip of the float's sign bit rather than a
// branch on a bit that is as often 0 as 1.
inline float signed_level(float v, uint32_t sign_bit) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ ((sign_bit ^ 1u) << 31));
}

}  // namespace zantho::wma
