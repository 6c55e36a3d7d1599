// Builds the VC-1 code structures from the constant code lists.
#include "tables/wmv_tables.hpp"
#include "vc1/frame_decoder.hpp"
#include "vc1/tables/vc1_tables.hpp"

namespace zantho::wmv::vc1 {

namespace {

// Builds one AC set: the code tree plus, for each last flag, the largest level seen with each run
// and the largest run seen with each level.
AcSet build_ac(const tables::AcList& list) {
  AcSet s;
  s.tree = VlcTree::from_codes(list.codes);
  s.run = list.run;
  s.level = list.level;
  s.count = uint32_t(list.count);
  s.not_last = uint32_t(list.not_last);
  for (uint32_t i = 0; i < s.count; ++i) {
    // Entries from index not_last onward are the codes that end a block; with not_last 30, entry
    // 31 gets last = 1.
    const int last = i >= s.not_last ? 1 : 0;
    const uint8_t r = s.run[i], l = s.level[i];
    if (r > 64 || l > 64) continue;
    s.max_level[last][r] = std::max(s.max_level[last][r], l);
    s.max_run[last][l] = std::max(s.max_run[last][l], r);
  }
  return s;
}

}  // namespace

// Indexing follows the code lists: dc[set][0] is luma and dc[set][1] is chroma for each of the two
// DC sets.
Vc1Codes Vc1Codes::build() {
  Vc1Codes c;
  c.intra_cbpcy = VlcTree::from_codes(wmv::tables::intra_mb);
  c.dc[0][0] = VlcTree::from_codes(wmv::tables::dc_set0_luma);
  c.dc[0][1] = VlcTree::from_codes(wmv::tables::dc_set0_chroma);
  c.dc[1][0] = VlcTree::from_codes(wmv::tables::dc_set1_luma);
  c.dc[1][1] = VlcTree::from_codes(wmv::tables::dc_set1_chroma);
  for (int i = 0; i < 4; ++i) {
    c.cbpcy[i] = VlcTree::from_codes(tables::cbpcy_p[i]);
    c.mvdata[i] = VlcTree::from_codes(tables::mvdata[i]);
  }
  for (int i = 0; i < 3; ++i) {
    c.ttmb[i] = VlcTree::from_codes(tables::ttmb[i]);
    c.ttblk[i] = VlcTree::from_codes(tables::ttblk[i]);
    c.subblkpat[i] = VlcTree::from_codes(tables::subblkpat[i]);
  }
  for (int i = 0; i < 8; ++i) c.ac[i] = build_ac(tables::ac_lists[i]);
  return c;
}

const Vc1Codes& Vc1Codes::shared() {
  // Built on the first call only; C++ makes this initialization thread-safe, and every call
  // returns the same object.
  static const Vc1Codes codes = build();
  return codes;
}

}  // namespace zantho::wmv::vc1
