// Constant code tables of WMA versions 1 and 2 and of WMA Pro (generated
// into wma_tables.cpp by gen_tables.py).
#pragma once

#include <cstdint>
#include <span>

namespace zantho::wma::tables {

// One coefficient table of versions 1 and 2: explicit codes by symbol
// (0 escape, 1 end of block) and the number of runs coded per level.
struct CoefTable {
  std::span<const uint32_t> codes;
  std::span<const uint8_t> lengths;
  std::span<const uint16_t> run_counts;
};
extern const CoefTable coef_tables[6];
extern const std::span<const uint32_t> exponent_codes;  // 121 codes, symbol = index
extern const std::span<const uint8_t> exponent_lengths;
extern const float lsp_codebook[10][16];  // rows 0, 8 and 9 hold 8 values

// One WMA Pro code table: lengths and stored symbols in canonical code order.
struct ProCodeTable {
  std::span<const int8_t> lengths;
  std::span<const uint16_t> symbols;
  int first_level_bits;
  int symbol_offset;
  int lookup_depth;
};
enum ProTable { kScale, kScaleRunLevel, kCoef0, kCoef1, kVec4, kVec2, kVec1 };
extern const ProCodeTable pro_code_tables[7];

// Run and level by symbol (symbols 0 and 1 have none).
struct RunLevel {
  std::span<const uint16_t> run;
  std::span<const uint8_t> level;
};
extern const RunLevel pro_scale_run_level;
extern const RunLevel pro_coef_run_level[2];

}  // namespace zantho::wma::tables
