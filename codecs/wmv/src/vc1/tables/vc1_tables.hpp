// Constant code lists of the VC-1 picture, bitplane and macroblock layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/vlc_tree.hpp"

namespace zantho::wmv::vc1::tables {

// One AC coding set: symbols 0..count-1 are (run, level) pairs, those at or
// above not_last carry the last-coefficient flag, symbol count is the escape.
struct AcList {
  std::span<const codec::VlcCode> codes;
  std::span<const uint8_t> run;
  std::span<const uint8_t> level;
  size_t count;
  size_t not_last;
};

extern const std::span<const codec::VlcCode> cbpcy_p[4];
extern const std::span<const codec::VlcCode> mvdata[4];
extern const std::span<const codec::VlcCode> ttmb[3];
extern const std::span<const codec::VlcCode> ttblk[3];
extern const std::span<const codec::VlcCode> subblkpat[3];
extern const std::span<const codec::VlcCode> imode;
extern const std::span<const codec::VlcCode> norm2;
extern const std::span<const codec::VlcCode> norm6;
extern const AcList ac_lists[8];

}  // namespace zantho::wmv::vc1::tables
