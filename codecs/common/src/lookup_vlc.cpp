/*
 * Builds the tables that vlc_read walks. Both builders reset the table, turn their input into
 * left-aligned VlcBuildCode entries and pass them to fill_vlc_level. It lays out the first level
 * at index 0 and appends each sub-table after it in the one vector, recursing once per shared
 * prefix longer than the level. An entry ends up as a symbol and its length, a sub-table start and
 * minus its width, or -1 and 0 where no code begins.
 */
#include "common/lookup_vlc.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zantho::codec {
namespace {

// Reverses the bit order in five swap rounds, so an LSB-first code's first bit (bit 0) lands at
// bit 31, left-aligned like an MSB-first code.
uint32_t reverse32(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}

void reset(LookupVlc& vlc, int nb_bits, int flags) {
  vlc.bits = nb_bits;
  vlc.table_size = 0;
  // A fixed-size table keeps its storage and allocation count, and fill_vlc_level then fails
  // rather than grow it.
  if (!(flags & kVlcFixedSize)) {
    vlc.table.clear();
    vlc.table_allocated = 0;
  }
}

}  // namespace

DecoderResult<int> fill_vlc_level(LookupVlc& vlc, int nb, std::span<VlcBuildCode> codes, int flags) {
  if (nb > 30) return DecoderError::invalid("table_nb_bits > 30");
  const int start = vlc.table_size;
  vlc.table_size += 1 << nb;
  if (vlc.table_size > vlc.table_allocated) {
    if (flags & kVlcFixedSize) return DecoderError::invalid("static VLC table too small");
    vlc.table_allocated += 1 << vlc.bits;
    if (vlc.table_allocated < vlc.table_size) vlc.table_allocated = vlc.table_size;
    vlc.table.resize(size_t(vlc.table_allocated));
  }
  for (size_t i = 0; i < codes.size();) {
    int n = codes[i].bits;
    uint32_t code = codes[i].code;
    const int symbol = int16_t(codes[i].symbol);
    if (n <= nb) {
      // The top nb bits index the level, and every entry sharing them gets the code; e.g. nb 3 and
      // code 01 (n 2) give j 2 and count 2, filling entries 2 and 3.
      const uint32_t j = code >> (32 - nb);
      const uint32_t count = 1u << (nb - n);
      for (uint32_t k = 0; k < count; ++k) {
        VlcEntry& e = vlc.table[size_t(start) + j + k];
        // An entry already holding a different symbol or length means two codes overlap.
        if ((e.length != 0 || e.symbol != 0) && (e.length != n || e.symbol != symbol))
          return DecoderError::invalid("incorrect VLC codes");
        e.symbol = int16_t(symbol);
        e.length = int16_t(n);
      }
      ++i;
      continue;
    }
    // A longer code: gather every code under the same prefix into a sub-table.
    n -= nb;
    const uint32_t prefix = code >> (32 - nb);
    int sub_bits = n;
    codes[i].bits = uint8_t(n);
    codes[i].code = code << nb;
    size_t k = i + 1;
    for (; k < codes.size(); ++k) {
      const int n2 = codes[k].bits - nb;
      if (n2 <= 0) break;
      if ((codes[k].code >> (32 - nb)) != prefix) break;
      codes[k].bits = uint8_t(n2);
      codes[k].code <<= nb;
      sub_bits = std::max(sub_bits, n2);
    }
    // A sub-table is never wider than its parent level; longer remainders continue into deeper
    // levels.
    sub_bits = std::min(sub_bits, nb);
    const size_t at = size_t(start) + prefix;
    vlc.table[at].length = int16_t(-sub_bits);
    auto sub = fill_vlc_level(vlc, sub_bits, codes.subspan(i, k - i), flags);
    if (!sub) return sub.error();
    // Indexed again rather than held by reference, because the recursive call may have resized the
    // table.
    vlc.table[at].symbol = int16_t(sub.value());
    i = k;
  }
  for (int i = 0; i < (1 << nb); ++i) {
    VlcEntry& e = vlc.table[size_t(start + i)];
    // Entries no code reached become -1 with length 0, which vlc_read reports as unmatched.
    if (e.length == 0) e.symbol = -1;
  }
  return start;
}

DecoderStatus build_vlc_from_codes(LookupVlc& vlc, int nb_bits, std::span<const uint8_t> lengths,
                            std::span<const uint32_t> codes, std::span<const uint16_t> symbols, int flags) {
  reset(vlc, nb_bits, flags);
  // Three levels of nb_bits each is as deep as vlc_read walks, and a left-aligned code holds at
  // most 32 bits.
  const int len_max = std::min(3 * nb_bits, 32);
  std::vector<VlcBuildCode> list;
  list.reserve(lengths.size());
  auto take = [&](size_t i) -> DecoderStatus {
    const int len = lengths[i];
    if (len > len_max) return DecoderError::invalid("Too long VLC (" + std::to_string(len) + ")");
    const uint32_t value = codes[i];
    if (len < 32 && (uint64_t(value) >> len) != 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "Invalid code %x for %zu", value, i);
      return DecoderError::invalid(buf);
    }
    VlcBuildCode c;
    c.bits = uint8_t(len);
    c.code = (flags & kVlcLsbFirst) ? reverse32(value) : (len == 0 ? 0 : value << (32 - len));
    c.symbol = symbols.empty() ? uint16_t(i) : symbols[i];
    list.push_back(c);
    return Ok{};
  };
  // Codes longer than nb_bits come first and are sorted so that each first-level prefix's codes
  // lie together, as fill_vlc_level needs; shorter ones follow unsorted, since each fills its own
  // entries.
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] <= nb_bits) continue;
    if (auto st = take(i); !st) return st;
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const VlcBuildCode& a, const VlcBuildCode& b) { return (a.code >> 1) < (b.code >> 1); });
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] == 0 || lengths[i] > nb_bits) continue;
    if (auto st = take(i); !st) return st;
  }
  auto r = fill_vlc_level(vlc, nb_bits, list, flags);
  if (!r) return r.error();
  return Ok{};
}

DecoderStatus build_vlc_from_lengths(LookupVlc& vlc, int nb_bits, std::span<const int8_t> lengths,
                              std::span<const uint16_t> symbols, int offset, int flags) {
  reset(vlc, nb_bits, flags);
  const int len_max = std::min(3 * nb_bits, 32);
  std::vector<VlcBuildCode> list;
  list.reserve(lengths.size());
  uint64_t code = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    int len = lengths[i];
    if (len == 0) continue;
    const bool skip = len < 0;
    if (skip) len = -len;
    // The running code must be aligned to this length: after lengths 1 and 2 it is 0xC0000000, so
    // a third code of length 1 is refused.
    if (len > len_max || (code & ((uint64_t(1) << (32 - len)) - 1)) != 0)
      return DecoderError::invalid("Invalid VLC (length " + std::to_string(len) + ")");
    if (!skip) {
      const int sym = (symbols.empty() ? int(i) : int(symbols[i])) + offset;
      list.push_back(VlcBuildCode{uint32_t(code), uint16_t(sym), uint8_t(len)});
    }
    // Advances by the code space this length takes; lengths 1, 2, 2 bring it to exactly 1 << 32, a
    // full tree.
    code += uint64_t(1) << (32 - len);
    if (code > (uint64_t(1) << 32)) return DecoderError::invalid("Overdetermined VLC tree");
  }
  auto r = fill_vlc_level(vlc, nb_bits, list, flags);
  if (!r) return r.error();
  return Ok{};
}

}  // namespace zantho::codec
