// Bytes read as a sparse or dense tree snapshot, applied, then walked: the
// dump, the tree edits and the hit test must end on whatever was accepted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "visual/visual_state.hpp"

namespace {

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool more() const { return pos_ < n_; }
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  int16_t i16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
  uint16_t u16() { return static_cast<uint16_t>(i16()); }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

// Link values are mostly small so that the fuzzer builds real shapes.
int16_t link(Reader& r) {
  const uint8_t k = r.u8();
  if (k < 64) return -1;
  if (k < 224) return static_cast<int16_t>(k % 24);
  return r.i16();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  zantho::PrimManagerSnapshotV1 snap;
  snap.custom_root = r.u8() % 32;
  const bool sparse = r.u8() & 1;
  const size_t count = r.u8() % 32;
  for (size_t i = 0; i < count && r.more(); ++i) {
    zantho::PrimSnapshotV1 p;
    p.typ = r.u8() % 9;
    p.draw_flag = r.u8() & 1;
    p.alpha = r.u8();
    p.parent = link(r);
    p.sprt = link(r);
    p.prev_sibling = link(r);
    p.next_sibling = link(r);
    p.first_child = link(r);
    p.last_child = link(r);
    p.x = r.i16();
    p.w = r.u8();
    p.h = r.u8();
    p.texture_id = link(r);
    snap.prims.push_back(p);
    if (sparse) snap.ids.push_back(static_cast<uint16_t>(r.u8() % 24));
  }
  // Built once: a fresh visual state costs far more than one input. Only its
  // primitive tree changes below, and that is put back before every input.
  static zantho::MotionManager mm;
  static const zantho::PrimManager pristine;
  mm.prim_manager = pristine;
  if (!mm.prim_manager.apply_snapshot_v1(snap).ok()) return 0;
  auto& pm = mm.prim_manager;
  (void)pm.debug_dump_tree(0, 10000, 10000);
  for (int16_t id = 0; id < 24; ++id) (void)mm.prim_hit(id, true, true, 5, 5);
  while (r.more()) {
    const int16_t a = static_cast<int16_t>(r.u8() % 24), b = static_cast<int16_t>(r.u8() % 24);
    switch (r.u8() % 4) {
      case 0: (void)pm.set_prim_group_in(a, b); break;
      case 1: (void)pm.prim_move(a, b); break;
      case 2: pm.unlink_prim(a); break;
      default: pm.prim_init_with_type(a, zantho::prim_type_from_byte(r.u8() % 8)); break;
    }
  }
  (void)pm.debug_dump_tree(0, 10000, 10000);
  for (int16_t id = 0; id < 24; ++id) (void)mm.prim_hit(id, true, true, 5, 5);
  // Every tree the edits leave must itself be accepted as a snapshot.
  // A full snapshot replaces every primitive, so this one is reused as it is.
  static zantho::PrimManager again;
  if (!again.apply_snapshot_v1(pm.capture_snapshot_v1()).ok()) __builtin_trap();
  return 0;
}
