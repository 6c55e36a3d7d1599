/*
 * Decodes the per-macroblock flag planes of VC-1 picture headers. Bitplane::decode reads an invert
 * bit and a prefix-coded mode, then fills a width x height plane in one of these ways: raw (values
 * left to the macroblock layer), coded pairs, six-sample tiles whose leftover rows and columns use
 * skip coding, or whole-plane row or column skip. The two differential modes then undo a
 * prediction from the left and upper neighbours; the other coded modes apply the invert bit
 * directly. Prefix codes are looked up through tables built once per constant list.
 */
#include "vc1/bitplane.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "vc1/tables/vc1_tables.hpp"

namespace zantho::wmv::vc1 {

using codec::BitReader;

namespace {
// Every code of a list looked up at once: indexed by the next `bits` bits,
// each entry holds the matching code's index plus one (0: none) and length.
struct PrefixTable {
  unsigned bits = 0;
  std::vector<std::pair<uint16_t, uint8_t>> entries;
  // bits is the longest code length, so one peek covers any code.
  explicit PrefixTable(std::span<const codec::VlcCode> codes) {
    for (const auto& c : codes) bits = std::max<unsigned>(bits, c.length);
    entries.assign(size_t(1) << bits, {0, 0});
    // Shorter codes first, so that a prefix wins as the bit-by-bit search has it.
    for (unsigned h = bits; h >= 1; --h)
      for (uint32_t i = uint32_t(codes.size()); i-- > 0;) {
        if (codes[i].length != h) continue;
        const size_t first = size_t(codes[i].code) << (bits - h);
        for (size_t k = 0; k < (size_t(1) << (bits - h)); ++k) entries[first + k] = {uint16_t(i + 1), uint8_t(h)};
      }
  }
};

// Built once: the lists are constant.
const PrefixTable& table_of(std::span<const codec::VlcCode> codes) {
  // Lists are identified by their data pointer; any list that is neither imode nor norm2 gets the
  // norm6 table.
  static const PrefixTable imode(tables::imode), norm2(tables::norm2), norm6(tables::norm6);
  if (codes.data() == tables::imode.data()) return imode;
  if (codes.data() == tables::norm2.data()) return norm2;
  return norm6;
}
}  // namespace

// Peeks `bits` bits but consumes only the matched code's length, and returns its index. No match
// consumes nothing and gives nullopt.
std::optional<uint32_t> decode_prefix(BitReader& br, std::span<const codec::VlcCode> codes) {
  const PrefixTable& t = table_of(codes);
  const auto e = t.entries[br.peek(t.bits)];
  if (e.first == 0) return std::nullopt;
  br.skip(e.second);
  return uint32_t(e.first - 1);
}

// Each of `rows` rows starts with a flag: 0 zeroes `width` samples from first_col, and 1 reads one
// bit per sample. Truncation returns false and leaves earlier rows written.
bool decode_rowskip(BitReader& br, uint8_t* plane, uint32_t first_col, uint32_t width, uint32_t rows,
                    uint32_t stride) {
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* row = plane + size_t(y) * stride + first_col;
    auto skip = br.read_bits(1);
    if (!skip) return false;
    for (uint32_t x = 0; x < width; ++x) {
      if (!*skip) {
        row[x] = 0;
        continue;
      }
      auto b = br.read_bits(1);
      if (!b) return false;
      row[x] = uint8_t(*b);
    }
  }
  return true;
}

// Column counterpart of decode_rowskip over the first `cols` columns, with a flag per column.
bool decode_colskip(BitReader& br, uint8_t* plane, uint32_t cols, uint32_t rows, uint32_t stride) {
  for (uint32_t x = 0; x < cols; ++x) {
    auto skip = br.read_bits(1);
    if (!skip) return false;
    for (uint32_t y = 0; y < rows; ++y) {
      uint8_t& v = plane[size_t(y) * stride + x];
      if (!*skip) {
        v = 0;
        continue;
      }
      auto b = br.read_bits(1);
      if (!b) return false;
      v = uint8_t(*b);
    }
  }
  return true;
}

namespace {
enum Imode : uint32_t { kRaw = 0, kNorm2, kDiff2, kNorm6, kDiff6, kRowskip, kColskip };
}

std::optional<Bitplane> Bitplane::decode(BitReader& br, uint32_t width, uint32_t height) {
  // Guards width * height against overflowing size_t.
  if (height != 0 && width > std::numeric_limits<size_t>::max() / height) return std::nullopt;
  Bitplane bp;
  const size_t n = size_t(width) * height;
  bp.plane.assign(n, 0);
  auto inv_bit = br.read_bits(1);
  if (!inv_bit) return std::nullopt;
  const uint8_t invert = uint8_t(*inv_bit);
  auto imode = decode_prefix(br, tables::imode);
  if (!imode) return std::nullopt;
  uint8_t* p = bp.plane.data();
  switch (*imode) {
    // Raw mode returns before the invert step, with the plane all zero.
    case kRaw:
      bp.raw = true;
      return bp;
    case kNorm2:
    case kDiff2: {
      size_t i = 0;
      // An odd sample count sends the first sample as a single bit; 7 samples give one bit, then
      // three pair codes. Bit 0 of a code fills the first sample of the pair and bit 1 the second.
      if (n & 1) {
        auto b = br.read_bits(1);
        if (!b) return std::nullopt;
        p[0] = uint8_t(*b);
        i = 1;
      }
      for (; i < n; i += 2) {
        auto code = decode_prefix(br, tables::norm2);
        if (!code) return std::nullopt;
        p[i] = *code & 1;
        p[i + 1] = uint8_t(*code >> 1);
      }
      break;
    }
    case kNorm6:
    case kDiff6: {
      const uint32_t w = width, h = height;
      // When the height is a multiple of 3 and the width is not, 2-wide by 3-tall tiles cover
      // columns from w&1. An odd width leaves column 0 to column-skip coding.
      if (h % 3 == 0 && w % 3 != 0) {  // 2x3 tiles
        for (uint32_t y = 0; y < h; y += 3) {
          for (uint32_t x = w & 1; x < w; x += 2) {
            auto code = decode_prefix(br, tables::norm6);
            if (!code) return std::nullopt;
            uint8_t* t = p + size_t(y) * w + x;
            t[0] = *code & 1;
            t[1] = (*code >> 1) & 1;
            t[w] = (*code >> 2) & 1;
            t[w + 1] = (*code >> 3) & 1;
            t[2 * w] = (*code >> 4) & 1;
            t[2 * w + 1] = (*code >> 5) & 1;
          }
        }
        if (w & 1)
          if (!decode_colskip(br, p, 1, h, w)) return std::nullopt;
      } else {  // 3x2 tiles
        // Otherwise 3-wide by 2-tall tiles start at row h&1 and column w%3. For 8 x 5, tiles sit
        // at rows 1 and 3 and columns 2 and 5. Columns 0..1 are column-skip coded over all 5 rows,
        // and row 0, columns 2..7, is row-skip coded.
        for (uint32_t y = h & 1; y < h; y += 2) {
          for (uint32_t x = w % 3; x < w; x += 3) {
            auto code = decode_prefix(br, tables::norm6);
            if (!code) return std::nullopt;
            uint8_t* t = p + size_t(y) * w + x;
            t[0] = *code & 1;
            t[1] = (*code >> 1) & 1;
            t[2] = (*code >> 2) & 1;
            t[w] = (*code >> 3) & 1;
            t[w + 1] = (*code >> 4) & 1;
            t[w + 2] = (*code >> 5) & 1;
          }
        }
        const uint32_t x = w % 3;
        if (x)
          if (!decode_colskip(br, p, x, h, w)) return std::nullopt;
        if (h & 1)
          if (!decode_rowskip(br, p, x, w - x, 1, w)) return std::nullopt;
      }
      break;
    }
    case kRowskip:
      if (!decode_rowskip(br, p, 0, width, height, width)) return std::nullopt;
      break;
    case kColskip:
      if (!decode_colskip(br, p, width, height, width)) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  // The first sample is xored with invert. The rest of the top row is xored with its left
  // neighbour, and column 0 with the sample above. Elsewhere, if left and above differ the sample
  // is xored with invert, or else with left: left 1, above 1, decoded 0 gives 1.
  if (*imode == kDiff2 || *imode == kDiff6) {
    if (n > 0) {
      p[0] ^= invert;
      for (uint32_t x = 1; x < width; ++x) p[x] ^= p[x - 1];
      for (uint32_t y = 1; y < height; ++y) {
        uint8_t* r = p + size_t(y) * width;
        const uint8_t* up = r - width;
        r[0] ^= up[0];
        for (uint32_t x = 1; x < width; ++x) {
          if (r[x - 1] != up[x]) r[x] ^= invert;
          else r[x] ^= r[x - 1];
        }
      }
    }
  } else if (invert) {
    // The other coded modes flip every sample when the invert bit is set.
    for (auto& v : bp.plane) v = !v;
  }
  return bp;
}

}  // namespace zantho::wmv::vc1
