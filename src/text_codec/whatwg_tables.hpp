// The WHATWG Encoding Standard indexes used by the Shift_JIS and GBK codecs, as
// generated arrays (whatwg_tables.cpp, written by gen_tables.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zantho::text_codec::tables {

// One row of index gb18030 ranges: the first pointer of a run and its code point.
struct RangeEntry {
  uint32_t pointer;
  uint32_t code_point;
};

// Reverse lookup row: a code point and the first pointer that maps to it.
struct EncodeEntry {
  uint16_t code_point;
  uint16_t pointer;
};

// Pointer -> code point; 0 where the index has no mapping.
extern const uint16_t kJis0208[11280];
extern const uint16_t kGb18030[23940];
extern const RangeEntry kGb18030Ranges[];
extern const size_t kGb18030RangesSize;

// Sorted by code point. Shift_JIS leaves out pointers 8272..8835, as its encoder does.
extern const EncodeEntry kShiftJisEncode[];
extern const size_t kShiftJisEncodeSize;
extern const EncodeEntry kGbkEncode[];
extern const size_t kGbkEncodeSize;

}  // namespace zantho::text_codec::tables
