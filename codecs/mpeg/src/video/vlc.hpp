// Variable-length-code lookup tables: a first-level table indexed by the next
// `bits` bits, with sub-tables for longer codes; and the MPEG-1/2 code tables,
// built once per process.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "video/bit_stream.hpp"

namespace zantho::mpeg2 {

struct VlcEntry {
  int16_t symbol = -1;  // sub-table offset when len < 0
  int16_t len = 0;      // code length; -n: sub-table of 2^n entries; 0: no code
};

struct VlcCode {
  uint32_t code;  // right-aligned
  uint8_t len;
  int16_t symbol;
};

class Vlc {
 public:
  // Fails (returns false) only when two codes claim the same entry.
  bool build(int bits, std::span<const VlcCode> codes);
  int bits() const { return bits_; }
  const std::vector<VlcEntry>& table() const { return table_; }

 private:
  bool fill(size_t base, int bits, const std::vector<VlcCode>& codes);
  int bits_ = 0;
  std::vector<VlcEntry> table_;
};

// The symbol of the next code, or -1 (nothing consumed) when no code matches.
inline int read_vlc(BitStream& gb, const Vlc& vlc) {
  const VlcEntry* t = vlc.table().data();
  int n = vlc.bits();
  VlcEntry e = t[gb.show_bits(n)];
  while (e.len < 0) {
    gb.skip_bits(n);
    n = -e.len;
    e = t[size_t(e.symbol) + gb.show_bits(n)];
  }
  if (e.len == 0) return -1;
  gb.skip_bits(e.len);
  return e.symbol;
}

// Flags of a macroblock_type symbol.
enum MbFlags : uint8_t {
  kMbQuant = 1,
  kMbMotionForward = 2,
  kMbMotionBackward = 4,
  kMbPattern = 8,
  kMbIntra = 16,
};

// Symbols of the macroblock_address_increment table beyond the increments.
inline constexpr int kMbIncrEscape = 33;
inline constexpr int kMbIncrStuffing = 34;
inline constexpr int kMbIncrEndZero8 = 35;
// Symbols of the DCT coefficient tables beyond the run-level pairs.
inline constexpr int kDctEscape = 111;
inline constexpr int kDctEndOfBlock = 112;

// One entry of a DCT coefficient table, giving in a single lookup what the
// code means: a run-level pair (run < 64; `len` counts the sign bit after the
// code), the escape, the end of block, no code (len 0), or a sub-table of
// 2^-len entries at `sub`. Laid out index for index like the Vlc it comes from.
inline constexpr int kCoefBits = 9;  // first-level index width of both coefficient tables
struct CoefEntry {
  static constexpr uint8_t kEscape = 64;
  static constexpr uint8_t kEndOfBlock = 65;
  int16_t sub = 0;
  int8_t len = 0;
  uint8_t run = 0;
  uint8_t level = 0;
};

struct Mpeg12Vlcs {
  Vlc mb_addr_incr, mb_type_p, mb_type_b, cbp, motion, dc_lum, dc_chroma, dct0, dct1;
  uint8_t mb_type_p_flags[7];
  uint8_t mb_type_b_flags[11];
  uint8_t dct_run[111];    // same pair order in both coefficient tables
  uint8_t dct_level[111];
  std::vector<CoefEntry> coef0, coef1;  // dct0 and dct1 as CoefEntry tables
  bool valid = false;
};

// Built on first use, shared by every decoder.
const Mpeg12Vlcs& mpeg12_vlcs();

// Scans (entry i = raster index of scan position i), the default intra matrix
// (raster order) and the non-linear quantiser scale.
extern const uint8_t* const kScanZigzag;
extern const uint8_t* const kScanAlternate;
extern const uint16_t* const kDefaultIntra;
extern const uint8_t* const kNonLinearQuant;

}  // namespace zantho::mpeg2
