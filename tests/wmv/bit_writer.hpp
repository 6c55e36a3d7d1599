#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantho::wmv::test {

// Bytes from a string of '0'/'1' (spaces ignored), zero-padded to a byte.
inline std::vector<uint8_t> bits(const std::string& s) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : s) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

}  // namespace zantho::wmv::test
