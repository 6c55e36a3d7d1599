#pragma once

#include <cstdint>
#include <optional>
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

// `n` bits of `value`, most significant first, for bits().
inline std::string number(uint32_t value, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out += ((value >> i) & 1) ? '1' : '0';
  return out;
}

// A WVC1 sequence header payload as the syntax writer writes one (level 1,
// 4:2:0, progressive) for a coded size of w x h. With `display`, DISPLAY_EXT
// follows: display size w x h, no aspect ratio, 25 frames a second, and
// COLOR_FORMAT_FLAG with BT.709 primaries and transfer and `matrix` when that
// is given. `buckets` leaky buckets follow in the HRD parameters.
inline std::vector<uint8_t> wvc1_sequence_header(uint32_t w, uint32_t h, bool display,
                                                 std::optional<uint8_t> matrix, uint32_t buckets = 0) {
  std::string b = "11" "001" "01" "111" "11111" "0" + number(w / 2 - 1, 12) + number(h / 2 - 1, 12) + "0000" "1" "0";
  b += display ? "1" : "0";
  if (display) {
    b += number(w - 1, 14) + number(h - 1, 14) + "0" + "1" "0" + number(2, 8) + number(1, 4);
    b += matrix ? "1" + number(1, 8) + number(1, 8) + number(*matrix, 8) : "0";
  }
  if (buckets) {
    b += "1" + number(buckets, 5) + number(5, 4) + number(6, 4);
    for (uint32_t i = 0; i < buckets; ++i) b += number(0x8181, 16) + number(0x4242, 16);
  } else {
    b += "0";
  }
  return bits(b);
}

}  // namespace zantho::wmv::test
