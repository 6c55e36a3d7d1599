// Guarded bit reads of the VC-1 header layers: running out of data is an
// error naming the syntax element.
#pragma once

#include <string>

#include "common/bit_reader.hpp"
#include "wmv/errors.hpp"

namespace zantho::wmv::vc1 {

inline DecoderError truncated(const char* element) {
  return DecoderError::invalid(std::string("truncated VC-1 ") + element);
}

inline Expected<uint32_t> need_bits(codec::BitReader& br, unsigned n, const char* element) {
  auto v = br.read_bits(n);
  if (!v) return truncated(element);
  return *v;
}

inline Expected<bool> need_bit(codec::BitReader& br, const char* element) {
  auto v = br.read_bits(1);
  if (!v) return truncated(element);
  return *v != 0;
}

// Number of bits before one equal to `stop`, at most `max`.
inline Expected<uint32_t> read_unary(codec::BitReader& br, bool stop, uint32_t max, const char* element) {
  uint32_t n = 0;
  while (n < max) {
    auto b = br.read_bits(1);
    if (!b) return truncated(element);
    if ((*b != 0) == stop) break;
    ++n;
  }
  return n;
}

// 0 -> 0, 10 -> 1, 11 -> 2.
inline Expected<uint32_t> decode012(codec::BitReader& br, const char* element) {
  auto a = br.read_bits(1);
  if (!a) return truncated(element);
  if (!*a) return 0u;
  auto b = br.read_bits(1);
  if (!b) return truncated(element);
  return 1u + *b;
}

}  // namespace zantho::wmv::vc1

// Assigns the value of a result or returns its error.
#define VC1_GET(var, expr)                          \
  auto var##_result_ = (expr);                      \
  if (!var##_result_.ok()) return var##_result_.error(); \
  auto var = var##_result_.value()
