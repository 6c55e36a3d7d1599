/*
 * Builds multi-level lookup tables for variable-length codes and assembles the fixed MPEG-1/2 code
 * tables. build keeps only well-formed codes, and fill places each code that fits in the index
 * width into every entry whose leading bits match it. fill groups longer codes by their leading
 * bits into sub-tables appended to the same vector, recursing as needed. make_vlcs builds every
 * table, then derives macroblock-type flags, run/level arrays and CoefEntry copies of the two DCT
 * tables index for index. mpeg12_vlcs keeps the result in a function-local static, so it is built
 * once.
 */
#include "video/vlc.hpp"

#include <algorithm>
#include <map>

namespace zantho::mpeg2 {

namespace {
struct Code {
  uint32_t code;
  uint8_t len;
  int16_t symbol;
};
struct TypeCode {
  uint32_t code;
  uint8_t len;
  int16_t symbol;
  uint8_t flags;
};
struct RunLevelCode {
  uint32_t code;
  uint8_t len;
  int16_t symbol;
  uint8_t run;
  uint8_t level;
};
#include "tables/mpeg12_tables.inc"

// Copies only code, length and symbol from any table row type, dropping extra fields such as flags
// or run/level.
template <class C, size_t N>
std::vector<VlcCode> specs(const C (&codes)[N]) {
  std::vector<VlcCode> v;
  for (const auto& c : codes) v.push_back({c.code, c.len, c.symbol});
  return v;
}
}  // namespace

const uint8_t* const kScanZigzag = kZigzagScan;
const uint8_t* const kScanAlternate = kAlternateScan;
const uint16_t* const kDefaultIntra = kDefaultIntraMatrix;
const uint8_t* const kNonLinearQuant = kNonLinearQscale;

bool Vlc::build(int bits, std::span<const VlcCode> codes) {
  bits_ = bits;
  // Every entry starts as "no code" (len 0), so calling build again discards the previous table.
  table_.assign(size_t(1) << bits, VlcEntry{});
  std::vector<VlcCode> list;
  for (const auto& c : codes) {
    // Bad codes are dropped silently rather than failing the build; the len < 32 guard is needed
    // because shifting a 32-bit value by 32 is undefined.
    if (c.len == 0 || c.len > 32) continue;
    if (c.len < 32 && (c.code >> c.len) != 0) continue;  // wider than its length
    list.push_back(c);
  }
  return fill(0, bits, list);
}

// Fills the table of 2^bits entries starting at base. For example, with bits 9 a 3-bit code 0b101
// sets entries 320..383 (5 << 6, 64 of them), so any 9 bits that start with 101 find it. All short
// codes are placed before any sub-table, so a prefix clash is seen either here or at the prefix
// check below.
bool Vlc::fill(size_t base, int bits, const std::vector<VlcCode>& codes) {
  std::map<uint32_t, std::vector<VlcCode>> longer;
  for (const auto& c : codes) {
    if (c.len <= bits) {
      uint32_t first = c.code << (bits - c.len);
      uint32_t count = uint32_t(1) << (bits - c.len);
      for (uint32_t k = 0; k < count; ++k) {
        VlcEntry& e = table_[base + first + k];
        if (e.len != 0) return false;
        e = {c.symbol, int16_t(c.len)};
      }
    } else {
      int rest = c.len - bits;
      // Splits the code into its leading `bits` bits (the key) and a right-aligned remainder. For
      // example, an 11-bit code with bits 9 gives key code >> 2 and remainder code & 3 of length
      // 2.
      longer[c.code >> rest].push_back({c.code & ((uint32_t(1) << rest) - 1), uint8_t(rest), c.symbol});
    }
  }
  for (auto& [prefix, sub] : longer) {
    int sub_bits = 0;
    for (const auto& c : sub) sub_bits = std::max<int>(sub_bits, c.len);
    // Sub-table width is capped at the first-level width, so codes longer still recurse into
    // deeper sub-tables.
    sub_bits = std::min(sub_bits, bits_);
    size_t sub_base = table_.size();
    if (table_[base + prefix].len != 0) return false;
    // Entries are reached by index rather than reference because this resize may reallocate the
    // vector.
    table_.resize(sub_base + (size_t(1) << sub_bits));
    // A negative len marks a link, and symbol holds the sub-table's start index; read_vlc consumes
    // the prefix bits and then indexes the sub-table.
    table_[base + prefix] = {int16_t(sub_base), int16_t(-sub_bits)};
    if (!fill(sub_base, sub_bits, sub)) return false;
  }
  return true;
}

namespace {
Mpeg12Vlcs make_vlcs() {
  Mpeg12Vlcs v{};
  bool ok = v.mb_addr_incr.build(9, specs(kMbAddrIncrCodes)) &&
            v.mb_type_p.build(6, specs(kMbTypePCodes)) &&
            v.mb_type_b.build(6, specs(kMbTypeBCodes)) && v.cbp.build(9, specs(kCbpCodes)) &&
            v.motion.build(8, specs(kMotionCodes)) && v.dc_lum.build(9, specs(kDcLumCodes)) &&
            v.dc_chroma.build(9, specs(kDcChromaCodes)) &&
            v.dct0.build(kCoefBits, specs(kDctTableZeroCodes)) &&
            v.dct1.build(kCoefBits, specs(kDctTableOneCodes));
  v.valid = ok;  // the fixed tables are prefix-free, so this holds
  for (const auto& c : kMbTypePCodes) v.mb_type_p_flags[c.symbol] = c.flags;
  for (const auto& c : kMbTypeBCodes) v.mb_type_b_flags[c.symbol] = c.flags;
  for (const auto& c : kDctTableZeroCodes) {
    // Only run-level symbols are recorded. Escape and end of block carry no pair, and table zero's
    // pairs also serve dct1.
    if (c.symbol < kDctEscape) {
      v.dct_run[c.symbol] = c.run;
      v.dct_level[c.symbol] = c.level;
    }
  }
  // coef0 and coef1 get one CoefEntry per Vlc entry, including sub-table entries, so the same
  // indices and links work in both.
  for (auto [vlc, out] : {std::pair{&v.dct0, &v.coef0}, std::pair{&v.dct1, &v.coef1}}) {
    for (const VlcEntry& e : vlc->table()) {
      CoefEntry c;
      if (e.len < 0) {
        c.sub = e.symbol;
        c.len = int8_t(e.len);
      } else if (e.len > 0 && e.symbol == kDctEscape) {
        c.len = int8_t(e.len);
        c.run = CoefEntry::kEscape;
      } else if (e.len > 0 && e.symbol == kDctEndOfBlock) {
        c.len = int8_t(e.len);
        c.run = CoefEntry::kEndOfBlock;
      } else if (e.len > 0 && e.symbol >= 0 && e.symbol < kDctEscape) {
        // One more bit for the sign that follows a run-level code.
        c.len = int8_t(e.len + 1);
        c.run = v.dct_run[e.symbol];
        c.level = v.dct_level[e.symbol];
      }
      // Entries with len 0 are pushed as a default CoefEntry (len 0), keeping the index alignment.
      out->push_back(c);
    }
  }
  return v;
}
}  // namespace

const Mpeg12Vlcs& mpeg12_vlcs() {
  // A function-local static is initialised once, even with concurrent first callers, so every
  // decoder shares one copy.
  static const Mpeg12Vlcs vlcs = make_vlcs();
  return vlcs;
}

}  // namespace zantho::mpeg2
