#include "text_codec/gbk.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "text_codec/unicode.hpp"
#include "text_codec/whatwg_tables.hpp"

namespace zantho::text_codec {
namespace {

bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// The index gb18030 ranges lookup of a four-byte pointer.
std::optional<char32_t> ranges_code_point(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return std::nullopt;
  if (pointer == 7457) return char32_t(0xE7C7);
  const auto* begin = tables::kGb18030Ranges;
  const auto* end = begin + tables::kGb18030RangesSize;
  // The last row whose pointer is not above the one asked for (row 0 has pointer 0).
  const auto* it = std::upper_bound(begin, end, pointer, [](uint32_t p, const tables::RangeEntry& e) {
    return p < e.pointer;
  });
  --it;
  return char32_t(it->code_point + (pointer - it->pointer));
}

std::optional<uint16_t> gbk_pointer(char32_t cp) {
  const auto* begin = tables::kGbkEncode;
  const auto* end = begin + tables::kGbkEncodeSize;
  const auto* it = std::lower_bound(begin, end, cp, [](const tables::EncodeEntry& e, char32_t c) {
    return e.code_point < c;
  });
  if (it == end || it->code_point != cp) return std::nullopt;
  return it->pointer;
}

}  // namespace

void decode_gbk(std::span<const uint8_t> bytes, Decoded& out) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    uint8_t first = bytes[i];
    if (first < 0x80) {
      emit(out, first);
      ++i;
      continue;
    }
    if (first == 0x80) {
      emit(out, 0x20AC);
      ++i;
      continue;
    }
    if (first == 0xFF) {
      emit_error(out);
      ++i;
      continue;
    }
    // first is a lead byte 0x81..0xFE.
    if (i + 1 >= n) {
      emit_error(out);
      i = n;
      continue;
    }
    uint8_t second = bytes[i + 1];
    if (in(second, 0x30, 0x39)) {
      // A four-byte sequence: lead, digit, lead, digit.
      if (i + 2 >= n) {
        emit_error(out);
        i = n;
        continue;
      }
      uint8_t third = bytes[i + 2];
      if (!in(third, 0x81, 0xFE)) {
        emit_error(out);
        i += 1;  // second and third are read again
        continue;
      }
      if (i + 3 >= n) {
        emit_error(out);
        i = n;
        continue;
      }
      uint8_t fourth = bytes[i + 3];
      if (!in(fourth, 0x30, 0x39)) {
        emit_error(out);
        i += 1;  // second, third and fourth are read again
        continue;
      }
      uint32_t pointer =
          (((uint32_t(first) - 0x81) * 10 + (second - 0x30)) * 126 + (third - 0x81)) * 10 + (fourth - 0x30);
      i += 4;
      if (auto cp = ranges_code_point(pointer)) {
        emit(out, *cp);
      } else {
        emit_error(out);
      }
      continue;
    }
    uint32_t offset = second < 0x7F ? 0x40 : 0x41;
    if (in(second, 0x40, 0x7E) || in(second, 0x80, 0xFE)) {
      uint32_t pointer = (uint32_t(first) - 0x81) * 190 + (second - offset);
      // Every two-byte pointer is inside the index and mapped.
      if (pointer < std::size(tables::kGb18030) && tables::kGb18030[pointer] != 0) {
        emit(out, tables::kGb18030[pointer]);
        i += 2;
        continue;
      }
    }
    emit_error(out);
    // An ASCII second byte is not swallowed by the failed pair.
    i += second < 0x80 ? 1 : 2;
  }
}

bool append_gbk(char32_t cp, std::vector<uint8_t>& out) {
  if (cp < 0x80) {
    out.push_back(uint8_t(cp));
    return true;
  }
  if (cp == 0xE5E5) return false;  // its old byte pair now decodes to U+3000
  if (cp == 0x20AC) {
    out.push_back(0x80);
    return true;
  }
  auto pointer = gbk_pointer(cp);
  if (!pointer) return false;
  uint32_t lead = *pointer / 190 + 0x81;
  uint32_t trail = *pointer % 190;
  uint32_t offset = trail < 0x3F ? 0x40 : 0x41;
  out.push_back(uint8_t(lead));
  out.push_back(uint8_t(trail + offset));
  return true;
}

void encode_gbk(std::u32string_view text, std::vector<uint8_t>& out) {
  for (char32_t cp : text)
    if (!append_gbk(cp, out)) append_ncr(out, cp);
}

}  // namespace zantho::text_codec
