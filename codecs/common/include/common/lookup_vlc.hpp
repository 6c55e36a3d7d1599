// Multi-level lookup tables for variable-length codes, built from explicit
// codes or from code lengths alone (codes assigned canonically), and the
// one lookup that walks them. Used by the audio decoders.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bit_reader.hpp"
#include "common/decoder_error.hpp"

namespace zantho::codec {

struct VlcEntry {
  int16_t symbol = 0;  // the value (length > 0), a sub-table start (length < 0), or -1 (no code)
  int16_t length = 0;  // code bits ending at this level, minus the sub-table width, or 0
};

struct LookupVlc {
  std::vector<VlcEntry> table;  // every level; the first-level table starts at 0
  int bits = 0;                 // width of the first-level index
  int table_size = 0;
  int table_allocated = 0;
};

// One code being placed: left-aligned (first bit is bit 31).
struct VlcBuildCode {
  uint32_t code = 0;
  uint16_t symbol = 0;
  uint8_t bits = 0;
};

enum VlcBuildFlags : int {
  kVlcFixedSize = 1,  // the table must not grow
  kVlcLsbFirst = 4,   // code values are least significant bit first
};

// Fills one level of width nb from `codes` (codes sharing a prefix adjacent);
// returns the level's start index in the table.
DecoderResult<int> fill_vlc_level(LookupVlc& vlc, int nb, std::span<VlcBuildCode> codes, int flags);

// From explicit (code, length) pairs of symbols 0..n-1, or of `symbols`.
// Codes of length 0 are left out.
DecoderStatus build_vlc_from_codes(LookupVlc& vlc, int nb_bits, std::span<const uint8_t> lengths,
                            std::span<const uint32_t> codes, std::span<const uint16_t> symbols = {},
                            int flags = 0);

// From code lengths alone, codes assigned canonically in list order. A negative
// length skips that much code space; 0 skips the entry. Symbols are the
// `symbols` entries (or the index) plus `offset`.
DecoderStatus build_vlc_from_lengths(LookupVlc& vlc, int nb_bits, std::span<const int8_t> lengths,
                              std::span<const uint16_t> symbols, int offset, int flags = 0);

// One symbol: first-level width `bits`, at most `max_depth` levels. A bit
// pattern that starts no code gives -1 (having consumed the levels walked);
// `matched` tells that case apart from a symbol of value -1.
inline int vlc_read(BitReader& r, const VlcEntry* table, int bits, int max_depth, bool& matched) {
  const VlcEntry* e = &table[r.peek(unsigned(bits))];
  int code = e->symbol;
  int n = e->length;
  if (max_depth > 1 && n < 0) {
    r.skip(unsigned(bits));
    int nb = -n;
    e = &table[code + int(r.peek(unsigned(nb)))];
    code = e->symbol;
    n = e->length;
    if (max_depth > 2 && n < 0) {
      r.skip(unsigned(nb));
      nb = -n;
      e = &table[code + int(r.peek(unsigned(nb)))];
      code = e->symbol;
      n = e->length;
    }
  }
  matched = n > 0;
  if (n < 0) r.skip_to_limit();
  else r.skip(unsigned(n));
  return code;
}

inline int vlc_read(BitReader& r, const VlcEntry* table, int bits, int max_depth) {
  bool matched;
  return vlc_read(r, table, bits, max_depth, matched);
}

inline int vlc_read(BitReader& r, const LookupVlc& vlc, int max_depth) {
  return vlc_read(r, vlc.table.data(), vlc.bits, max_depth);
}
inline int vlc_read(BitReader& r, const LookupVlc& vlc, int max_depth, bool& matched) {
  return vlc_read(r, vlc.table.data(), vlc.bits, max_depth, matched);
}

}  // namespace zantho::codec
