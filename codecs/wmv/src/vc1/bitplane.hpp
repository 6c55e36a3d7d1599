// VC-1 bitplanes: one flag per macroblock coded in the picture header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bit_reader.hpp"
#include "common/vlc_tree.hpp"

namespace zantho::wmv::vc1 {

struct Bitplane {
  std::vector<uint8_t> plane;  // width x height, row after row, 0 or 1
  bool raw = false;            // the flags come one per macroblock in the macroblock layer

  // None when the data ends inside the plane or a code matches nothing.
  static std::optional<Bitplane> decode(codec::BitReader& br, uint32_t width, uint32_t height);
};

// The index of the code that the next bits match (zeros past the end), or
// none; `codes` is one of the bitplane lists (IMODE, NORM-2, NORM-6).
std::optional<uint32_t> decode_prefix(codec::BitReader& br, std::span<const codec::VlcCode> codes);
bool decode_rowskip(codec::BitReader& br, uint8_t* plane, uint32_t first_col, uint32_t width, uint32_t rows,
                    uint32_t stride);
bool decode_colskip(codec::BitReader& br, uint8_t* plane, uint32_t cols, uint32_t rows, uint32_t stride);

}  // namespace zantho::wmv::vc1
