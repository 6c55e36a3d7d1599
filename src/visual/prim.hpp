// The primitive tree: 4096 nodes linked through parent, child and sibling ids
// stored in the nodes themselves. Node 0 is the root group.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/snapshot_codec.hpp"
#include "base/result.hpp"

namespace zantho {

inline constexpr int kPrimCount = 4096;

enum class PrimType : uint8_t {
  PrimTypeNone = 0,
  PrimTypeGroup = 1,
  PrimTypeTile = 2,
  PrimTypeSprt = 4,
  PrimTypeText = 5,
  PrimTypeSnow = 7,
};
std::string_view prim_type_name(PrimType type);
// The stored type byte; unused and unknown values read as PrimTypeNone.
PrimType prim_type_from_byte(uint8_t value);

namespace prim_attr {
inline constexpr uint32_t kOwnSource = 0x01;
inline constexpr uint32_t kOwnOrigin = 0x02;
inline constexpr uint32_t k3d = 0x04;
inline constexpr uint32_t kChanged = 0x40;
}  // namespace prim_attr

struct PrimSnapshotV1 {
  uint8_t typ = 0;
  bool draw_flag = false;
  uint8_t alpha = 0;
  bool blend = false;
  bool is_paused = false;
  int16_t parent = -1, sprt = -1, prev_sibling = -1, next_sibling = -1, first_child = -1, last_child = -1;
  int16_t x = 0, y = 0, w = 0, h = 0, u = 0, v = 0, opx = 0, opy = 0, rotation = 0;
  int16_t factor_x = 1000, factor_y = 1000;
  int16_t texture_id = 0, z = 0, tile = 0, text_index = 0;
  uint32_t attr = 0;
  bool operator==(const PrimSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(typ, draw_flag, alpha, blend, is_paused, parent, sprt, prev_sibling, next_sibling, first_child,
                         last_child, x, y, w, h, u, v, opx, opy, rotation, factor_x, factor_y, texture_id, z, tile,
                         text_index, attr)
};

struct Prim {
  PrimType typ = PrimType::PrimTypeNone;
  bool draw_flag = false;
  uint8_t alpha = 0;
  bool blend = false;
  bool is_paused = false;
  int16_t parent = -1;
  int16_t sprt = -1;
  int16_t prev_sibling = -1;
  int16_t next_sibling = -1;
  int16_t first_child = -1;
  int16_t last_child = -1;
  int16_t x = 0, y = 0;
  int16_t w = 0, h = 0;
  int16_t u = 0, v = 0;
  int16_t opx = 0, opy = 0;
  int16_t rotation = 0;
  int16_t factor_x = 1000, factor_y = 1000;
  int16_t texture_id = 0;
  int16_t z = 0;
  int16_t tile = 0;
  int16_t text_index = 0;
  uint32_t attr = 0;

  void set_changed() { attr |= prim_attr::kChanged; }
  PrimSnapshotV1 capture_snapshot_v1() const;
  void apply_snapshot_v1(const PrimSnapshotV1& s);
};

struct PrimManagerSnapshotV1 {
  uint16_t custom_root = 0;
  std::vector<PrimSnapshotV1> prims;
  std::vector<uint16_t> ids;  // empty: dense
  bool operator==(const PrimManagerSnapshotV1&) const = default;
  ZANTHO_SNAPSHOT_FIELDS(custom_root, prims, ids)
};

inline bool prim_id_valid(int id) { return id >= 0 && id < kPrimCount; }

class PrimManager {
 public:
  PrimManager();
  // A copy has a table of its own; assignment copies into the table already held.
  PrimManager(const PrimManager& other);
  PrimManager& operator=(const PrimManager& other);
  PrimManager(PrimManager&&) noexcept = default;
  PrimManager& operator=(PrimManager&&) noexcept = default;

  uint16_t custom_root = 0;

  // Ids must be 0..4095 (callers validate them).
  Prim& prim(int16_t id) { return (*prims_)[static_cast<size_t>(id)]; }
  const Prim& get_prim_immutable(int16_t id) const { return (*prims_)[static_cast<size_t>(id)]; }

  void prim_init_with_type(int16_t id, PrimType type);
  void prim_set_texture_id(int16_t id, int16_t texture_id) { prim(id).texture_id = texture_id; }
  void unlink_prim(int16_t id);
  // Both refuse, changing nothing, a link that would make the tree loop.
  Status set_prim_group_in(int16_t parent, int16_t child);
  Status prim_move(int16_t after, int16_t id);

  // True when `ancestor` is `id` or lies on id's parent chain (bounded walk).
  bool is_self_or_ancestor(int16_t ancestor, int16_t id) const;

  std::string debug_dump_tree(int16_t root, uint64_t max_nodes, uint64_t max_depth) const;

  PrimManagerSnapshotV1 capture_snapshot_v1() const;
  // Refuses, applying nothing, a snapshot whose links are out of range or loop.
  Status apply_snapshot_v1(const PrimManagerSnapshotV1& snapshot);
  // apply_snapshot_v1 in two steps, for a restore of which the tree is one part:
  // the first builds and checks the new tree aside, leaving the live one as it
  // is; the second, after a prepare that succeeded, swaps it in.
  Status prepare_snapshot_v1(const PrimManagerSnapshotV1& snapshot);
  void commit_prepared_snapshot();

 private:
  using Table = std::array<Prim, kPrimCount>;
  static Status validate_table(const Table& table, uint16_t custom_root);
  std::unique_ptr<Table> prims_;
  // Where a restore builds the new tree before it is checked, kept for the next
  // restore: a fresh table per restore costs more in page faults than the copy.
  // Copies of the manager do not share or copy it.
  std::unique_ptr<Table> restore_table_;
  uint16_t restore_root_ = 0;
  bool prepared_ = false;
};

}  // namespace zantho
