/*
 * Keeps a fixed table of 4096 primitives forming a tree whose parent, child and sibling ids are
 * stored in the nodes themselves. The edit operations (retyping, grouping, moving, unlinking) keep
 * each doubly linked child list and its tail in step, and refuse any link that would make a parent
 * chain loop. The debug dump walks a subtree with caps on node count and depth, plus a visited
 * set. A restore builds the new table in a spare, runs validate_table's range, chain and list
 * checks on it, and swaps it in only when committed.
 */
#include "visual/prim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zantho {

std::string_view prim_type_name(PrimType type) {
  switch (type) {
    case PrimType::PrimTypeNone: return "PrimTypeNone";
    case PrimType::PrimTypeGroup: return "PrimTypeGroup";
    case PrimType::PrimTypeTile: return "PrimTypeTile";
    case PrimType::PrimTypeSprt: return "PrimTypeSprt";
    case PrimType::PrimTypeText: return "PrimTypeText";
    case PrimType::PrimTypeSnow: return "PrimTypeSnow";
  }
  // Reached only by a value outside the enumerators.
  return "PrimTypeNone";
}

// Any byte without a type, such as 3, 6 or 8 and above, reads as PrimTypeNone.
PrimType prim_type_from_byte(uint8_t value) {
  switch (value) {
    case 1: return PrimType::PrimTypeGroup;
    case 2: return PrimType::PrimTypeTile;
    case 4: return PrimType::PrimTypeSprt;
    case 5: return PrimType::PrimTypeText;
    case 7: return PrimType::PrimTypeSnow;
    default: return PrimType::PrimTypeNone;
  }
}

PrimSnapshotV1 Prim::capture_snapshot_v1() const {
  // The type is stored as its underlying byte, and the fields follow PrimSnapshotV1's declaration
  // order.
  return PrimSnapshotV1{static_cast<uint8_t>(typ), draw_flag, alpha, blend, is_paused, parent, sprt, prev_sibling,
                        next_sibling, first_child, last_child, x, y, w, h, u, v, opx, opy, rotation, factor_x,
                        factor_y, texture_id, z, tile, text_index, attr};
}

void Prim::apply_snapshot_v1(const PrimSnapshotV1& s) {
  // Links are copied unchecked here; the manager checks the whole table afterwards.
  typ = prim_type_from_byte(s.typ);
  draw_flag = s.draw_flag;
  alpha = s.alpha;
  blend = s.blend;
  is_paused = s.is_paused;
  parent = s.parent;
  sprt = s.sprt;
  prev_sibling = s.prev_sibling;
  next_sibling = s.next_sibling;
  first_child = s.first_child;
  last_child = s.last_child;
  x = s.x;
  y = s.y;
  w = s.w;
  h = s.h;
  u = s.u;
  v = s.v;
  opx = s.opx;
  opy = s.opy;
  rotation = s.rotation;
  factor_x = s.factor_x;
  factor_y = s.factor_y;
  texture_id = s.texture_id;
  z = s.z;
  tile = s.tile;
  text_index = s.text_index;
  attr = s.attr;
}

PrimManager::PrimManager() : prims_(std::make_unique<Table>()) {
  // Node 0 starts as an empty group at the origin, with drawing on and full alpha.
  prim_init_with_type(0, PrimType::PrimTypeGroup);
  prim(0).alpha = 255;
}

// Each copy gets a deep copy of the table; the spare restore table and the prepared state are not
// copied.
PrimManager::PrimManager(const PrimManager& other)
    : custom_root(other.custom_root), prims_(std::make_unique<Table>(*other.prims_)) {}

PrimManager& PrimManager::operator=(const PrimManager& other) {
  if (this == &other) return *this;
  custom_root = other.custom_root;
  // Clearing this means a commit after an assignment does nothing, rather than swapping in a table
  // that was prepared before it.
  prepared_ = false;
  // Copies into the table already held; after a move prims_ can be null, and a new table is then
  // made.
  if (prims_) *prims_ = *other.prims_;
  else prims_ = std::make_unique<Table>(*other.prims_);
  return *this;
}

void PrimManager::prim_init_with_type(int16_t id, PrimType type) {
  Prim& p = prim(id);
  if (p.typ != type) {
    // A group that changes type first unlinks each of its children, so none is left pointing at a
    // non-group.
    if (p.typ == PrimType::PrimTypeGroup) {
      // Bounded: a child list can only loop in a damaged table.
      int16_t child = p.first_child;
      for (int steps = 0; prim_id_valid(child) && steps < kPrimCount; ++steps) {
        // next is read before the unlink, because unlink_prim clears next_sibling.
        const int16_t next = prim(child).next_sibling;
        if (prim(child).parent == id) {
          unlink_prim(child);
        } else {
          break;
        }
        child = next;
      }
      // The list is cleared even when the walk stopped early on a foreign child.
      p.first_child = p.last_child = -1;
    }
    p.typ = type;
    p.draw_flag = true;
    if (type == PrimType::PrimTypeGroup) {
      p.first_child = p.last_child = -1;
      p.x = p.y = 0;
    }
  }
  // Runs on every call, even when the type is unchanged: the node is marked changed and sprt is
  // reset.
  p.set_changed();
  p.sprt = -1;
}

void PrimManager::unlink_prim(int16_t id) {
  if (id < 0) return;
  Prim& p = prim(id);
  // A node without a valid parent has no neighbours to patch, so only its own links are cleared.
  if (!prim_id_valid(p.parent)) {
    p.parent = -1;
    p.prev_sibling = p.next_sibling = -1;
    return;
  }
  Prim& parent = prim(p.parent);
  // For a list A, B, C, unlinking B gives A.next = C and C.prev = A; unlinking an end updates the
  // parent's first_child or last_child instead.
  if (prim_id_valid(p.prev_sibling)) {
    prim(p.prev_sibling).next_sibling = p.next_sibling;
  } else {
    parent.first_child = p.next_sibling;
  }
  if (prim_id_valid(p.next_sibling)) {
    prim(p.next_sibling).prev_sibling = p.prev_sibling;
  } else {
    parent.last_child = p.prev_sibling;
  }
  p.parent = p.prev_sibling = p.next_sibling = -1;
  p.set_changed();
}

bool PrimManager::is_self_or_ancestor(int16_t ancestor, int16_t id) const {
  int16_t cur = id;
  // At most kPrimCount+1 steps: the walk ends true on reaching ancestor and false on reaching -1.
  for (int steps = 0; steps <= kPrimCount; ++steps) {
    if (cur == ancestor) return true;
    if (!prim_id_valid(cur)) return false;
    cur = get_prim_immutable(cur).parent;
  }
  return true;  // a parent chain that loops: treat as related, so no link is added to it
}

Status PrimManager::set_prim_group_in(int16_t parent, int16_t child) {
  // Linking child under one of its own descendants, or under itself, would close a loop.
  if (is_self_or_ancestor(child, parent)) {
    if (child == parent) return Error(fmt::format("set_prim_group_in: {} cannot be its own child", child));
    return Error(fmt::format("set_prim_group_in: {} is an ancestor of {}", child, parent));
  }
  // If parent is already a group it keeps its children; otherwise it becomes an empty one.
  prim_init_with_type(parent, PrimType::PrimTypeGroup);
  // The child leaves its old list first, so it is never in two lists; a child already under parent
  // moves to the end.
  unlink_prim(child);
  Prim& g = prim(parent);
  Prim& c = prim(child);
  c.parent = parent;
  c.next_sibling = -1;
  if (g.first_child == -1) {
    c.prev_sibling = -1;
    g.first_child = child;
  } else {
    int16_t tail = g.last_child;
    // A non-empty list whose tail is missing is walked from its head to find the end, stopping at
    // -1, a self-link or an out-of-range id.
    if (tail == -1) {
      int16_t cur = g.first_child;
      for (int steps = 0; steps < kPrimCount; ++steps) {
        const int16_t next = prim(cur).next_sibling;
        if (next < 0 || next == cur || !prim_id_valid(next)) {
          tail = cur;
          break;
        }
        cur = next;
      }
    }
    // Only when no end was found within kPrimCount steps: the child then starts the list afresh.
    if (tail == -1) {
      c.prev_sibling = -1;
      g.first_child = child;
    } else {
      c.prev_sibling = tail;
      prim(tail).next_sibling = child;
    }
  }
  g.last_child = child;
  c.set_changed();
  return ok_status();
}

Status PrimManager::prim_move(int16_t after, int16_t id) {
  // Placing id after itself or after one of its descendants would loop.
  if (is_self_or_ancestor(id, after)) {
    return Error(fmt::format("prim_move: {} cannot follow {} inside its own subtree", id, after));
  }
  unlink_prim(id);
  Prim& a = prim(after);
  // If after has no parent, id is left unlinked and the call still succeeds.
  if (!prim_id_valid(a.parent)) return ok_status();
  // Read after the unlink, so when id was after's old next, n is id's old successor and not id
  // itself.
  const int16_t n = a.next_sibling;
  Prim& p = prim(id);
  p.parent = a.parent;
  p.prev_sibling = after;
  p.next_sibling = n;
  a.next_sibling = id;
  if (!prim_id_valid(n)) {
    prim(a.parent).last_child = id;
  } else {
    prim(n).prev_sibling = id;
  }
  p.set_changed();
  return ok_status();
}

namespace {

// count and visited are shared by the whole recursive walk, so both caps and the cycle check cover
// the entire subtree.
struct DumpState {
  const PrimManager& pm;
  uint64_t max_nodes;
  uint64_t max_depth;
  std::vector<bool> visited = std::vector<bool>(kPrimCount, false);
  uint64_t count = 0;
  std::string out;

  void dump(int16_t id, uint64_t depth) {
    const std::string indent(2 * depth, ' ');
    // The node cap is checked before depth, validity and repeats, so once it is reached nothing
    // more is printed.
    if (count >= max_nodes) {
      out += "  <truncated: max_nodes reached>\n";
      return;
    }
    if (depth > max_depth) {
      out += indent + "<truncated: max_depth reached>\n";
      return;
    }
    if (!prim_id_valid(id)) {
      out += fmt::format("{}<invalid prim id {}>\n", indent, id);
      return;
    }
    if (visited[id]) {
      out += fmt::format("{}<cycle detected at {}>\n", indent, id);
      return;
    }
    visited[id] = true;
    const Prim& p = pm.get_prim_immutable(id);
    out += fmt::format(
        "{}#{} type={} draw={} alpha={} blend={} paused={} parent={} sprt={} prev={} next={} first_child={} "
        "last_child={} x={} y={} z={} w={} h={} u={} v={} op=({}, {}) angle={} factor=({}, {}) tile={} "
        "text_index={} attr=0x{:08x}\n",
        indent, id, prim_type_name(p.typ), p.draw_flag, p.alpha, p.blend, p.is_paused, p.parent, p.sprt,
        p.prev_sibling, p.next_sibling, p.first_child, p.last_child, p.x, p.y, p.z, p.w, p.h, p.u, p.v, p.opx, p.opy,
        p.rotation, p.factor_x, p.factor_y, p.tile, p.text_index, p.attr);
    ++count;
    int16_t child = p.first_child;
    // Each child is printed at most once, so this walk ends even on a looping list.
    while (child != -1) {
      if (count >= max_nodes) {
        out += indent + "  <truncated children: max_nodes reached>\n";
        break;
      }
      // Taken before the recursive call marks the child visited; a child seen earlier ends the
      // walk of this list.
      const bool seen = prim_id_valid(child) && visited[child];
      dump(child, depth + 1);
      if (!prim_id_valid(child) || seen) break;
      child = pm.get_prim_immutable(child).next_sibling;
    }
  }
};

}  // namespace

std::string PrimManager::debug_dump_tree(int16_t root, uint64_t max_nodes, uint64_t max_depth) const {
  DumpState st{*this, max_nodes, max_depth, std::vector<bool>(kPrimCount, false), 0, {}};
  st.out = fmt::format("PrimTree(root={}, custom_root={}, max_nodes={}, max_depth={})\n", root, custom_root,
                       max_nodes, max_depth);
  // The header line is always written; an invalid root only adds a note.
  if (!prim_id_valid(root)) {
    st.out += "  <invalid root>\n";
    return st.out;
  }
  st.dump(root, 0);
  return st.out;
}

PrimManagerSnapshotV1 PrimManager::capture_snapshot_v1() const {
  PrimManagerSnapshotV1 s;
  s.custom_root = custom_root;
  s.prims.resize(kPrimCount);
  // Always dense, covering all 4096 nodes with ids left empty.
  for (size_t i = 0; i < kPrimCount; ++i) s.prims[i] = (*prims_)[i].capture_snapshot_v1();
  return s;
}

Status PrimManager::validate_table(const Table& t, uint16_t custom_root) {
  if (custom_root >= kPrimCount) return Error(fmt::format("custom root {} out of range", custom_root));
  // After these checks every link is -1 or in range, so the walks below can index the table
  // directly.
  auto link_ok = [](int16_t v) { return v == -1 || prim_id_valid(v); };
  for (int i = 0; i < kPrimCount; ++i) {
    const Prim& p = t[i];
    for (int16_t link : {p.parent, p.sprt, p.prev_sibling, p.next_sibling, p.first_child, p.last_child}) {
      if (!link_ok(link)) return Error(fmt::format("prim {}: link {} out of range", i, link));
    }
  }
  // Parent chains must end: 0 unknown, 1 on the current walk, 2 known to end.
  std::vector<uint8_t> state(kPrimCount, 0);
  std::vector<int16_t> path;
  for (int i = 0; i < kPrimCount; ++i) {
    path.clear();
    int16_t cur = static_cast<int16_t>(i);
    while (cur != -1 && state[cur] == 0) {
      state[cur] = 1;
      path.push_back(cur);
      cur = t[cur].parent;
    }
    if (cur != -1 && state[cur] == 1) return Error(fmt::format("prim {}: parent chain loops", cur));
    // Nodes on a finished chain are marked 2, so later walks stop on reaching them.
    for (int16_t p : path) state[p] = 2;
  }
  // Child lists must end, hold only the group's own children, each once, with
  // back links and tail that match: the edits rely on a well-formed list.
  std::vector<int16_t> listed_in(kPrimCount, -1);
  for (int i = 0; i < kPrimCount; ++i) {
    int16_t prev = -1;
    for (int16_t c = t[i].first_child; c != -1; c = t[c].next_sibling) {
      // A node can be listed only once, so the list walks take at most 4096 steps in all.
      if (listed_in[c] != -1) return Error(fmt::format("prim {}: child list of {} loops or is shared", c, i));
      if (t[c].parent != i) return Error(fmt::format("prim {}: listed under {} but its parent is {}", c, i, t[c].parent));
      if (t[c].prev_sibling != prev) return Error(fmt::format("prim {}: broken back link in the list of {}", c, i));
      listed_in[c] = static_cast<int16_t>(i);
      prev = c;
    }
    // An empty list must have last_child -1.
    if (t[i].last_child != prev) return Error(fmt::format("prim {}: last child {} is not the list's end", i, t[i].last_child));
  }
  for (int i = 0; i < kPrimCount; ++i) {
    const Prim& p = t[i];
    // With the parent check above, this makes the parent links and the child lists agree both
    // ways.
    if (p.parent != -1 && listed_in[i] != p.parent) {
      return Error(fmt::format("prim {}: missing from the child list of its parent {}", i, p.parent));
    }
    if (p.parent == -1 && (p.prev_sibling != -1 || p.next_sibling != -1)) {
      return Error(fmt::format("prim {}: sibling links without a parent", i));
    }
  }
  return ok_status();
}

Status PrimManager::apply_snapshot_v1(const PrimManagerSnapshotV1& s) {
  ZANTHO_CHECK(prepare_snapshot_v1(s));
  commit_prepared_snapshot();
  return ok_status();
}

Status PrimManager::prepare_snapshot_v1(const PrimManagerSnapshotV1& s) {
  // Cleared first, so a failed prepare cannot later commit an earlier one.
  prepared_ = false;
  if (!restore_table_) restore_table_ = std::make_unique<Table>();
  Table* table = restore_table_.get();
  if (s.ids.empty()) {
    *table = *prims_;  // a dense snapshot keeps the primitives past its end
    const size_t n = std::min<size_t>(kPrimCount, s.prims.size());
    for (size_t i = 0; i < n; ++i) (*table)[i].apply_snapshot_v1(s.prims[i]);
  } else {
    // Every node not listed is reset to a default Prim. Ids of 4096 or more are skipped, and only
    // the shorter of ids and prims counts: ids {0, 7} with three prims apply two.
    table->fill(Prim{});
    const size_t n = std::min(s.ids.size(), s.prims.size());
    for (size_t i = 0; i < n; ++i) {
      if (s.ids[i] < kPrimCount) (*table)[s.ids[i]].apply_snapshot_v1(s.prims[i]);
    }
  }
  if (auto st = validate_table(*table, s.custom_root); !st.ok()) {
    return std::move(st).error().context("refusing damaged primitive tree");
  }
  // Kept aside until the commit, so the live root stays unchanged meanwhile.
  restore_root_ = s.custom_root;
  prepared_ = true;
  return ok_status();
}

void PrimManager::commit_prepared_snapshot() {
  if (!prepared_) return;
  // The old live table becomes the spare for the next restore.
  std::swap(prims_, restore_table_);
  custom_root = restore_root_;
  prepared_ = false;
}

}  // namespace zantho
