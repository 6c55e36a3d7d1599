// Constant code lists of the WMV1/WMV2 picture and block layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/vlc_tree.hpp"

namespace zantho::wmv::tables {

using codec::VlcCode;

// One run-level list: entries 0..n-1 are (run, level) pairs, entries at or
// above `last` carry the last-coefficient flag, entry n is the escape.
struct RlList {
  std::span<const VlcCode> codes;
  std::span<const uint8_t> run;
  std::span<const uint8_t> level;
  size_t n;
  size_t last;
};

extern const std::span<const VlcCode> intra_mb;
extern const std::span<const VlcCode> dc_set0_luma;
extern const std::span<const VlcCode> dc_set0_chroma;
extern const std::span<const VlcCode> dc_set1_luma;
extern const std::span<const VlcCode> dc_set1_chroma;
extern const std::span<const VlcCode> inter_mb_0;
extern const std::span<const VlcCode> inter_mb_1;
extern const std::span<const VlcCode> inter_mb_2;
extern const std::span<const VlcCode> inter_mb_3;
extern const std::span<const VlcCode> mv_0;  // code order, canonical codes
extern const std::span<const VlcCode> mv_1;
extern const RlList rl_lists[6];

}  // namespace zantho::wmv::tables
