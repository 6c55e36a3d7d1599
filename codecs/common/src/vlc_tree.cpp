/*
 * Builds a VlcTree node by node and, in finish, the lookup tables that decode tries first. insert
 * drops any tables, so decode only walks until finish runs again. finish records the longest code,
 * so decode uses the tables only when that many bits remain. Any slot with no code sends decode
 * back to the walk.
 */
#include "common/vlc_tree.hpp"

#include <algorithm>

namespace zantho::codec {

VlcTree VlcTree::from_codes(std::span<const VlcCode> codes) {
  VlcTree tree;
  for (const auto& c : codes)
    if (c.length > 0) tree.insert(c.code, c.length, c.symbol);
  tree.finish();
  return tree;
}

void VlcTree::insert(uint32_t code, uint8_t length, int32_t symbol) {
  lookup_.clear();
  size_t node = 0;
  for (int bit = int(length) - 1; bit >= 0; --bit) {
    bool one = (code >> bit) & 1;
    int32_t child = one ? nodes_[node].right : nodes_[node].left;
    if (child == kNoChild) {
      child = int32_t(nodes_.size());
      nodes_.push_back(Node{});
      if (one) nodes_[node].right = child;
      else nodes_[node].left = child;
    }
    node = size_t(child);
  }
  nodes_[node].symbol = symbol;
}

unsigned VlcTree::depth(int32_t node) const {
  const Node& n = nodes_[size_t(node)];
  if (n.symbol) return 0;
  unsigned d = 0;
  if (n.left != kNoChild) d = std::max(d, 1 + depth(n.left));
  if (n.right != kNoChild) d = std::max(d, 1 + depth(n.right));
  return d;
}

void VlcTree::build_table(int32_t start, unsigned bits, size_t base) {
  for (uint32_t idx = 0; idx < (1u << bits); ++idx) {
    int32_t node = start;
    unsigned d = 0;
    Slot slot{};
    for (;;) {
      const Node& n = nodes_[size_t(node)];
      if (n.symbol && d > 0) {
        slot = Slot{*n.symbol, int8_t(d)};
        break;
      }
      if (n.symbol || d == bits) {
        // Codes continue below this node: a sub-table for the rest.
        unsigned sub = std::min<unsigned>(std::max(depth(node), 1u), kLookupBits);
        // Only a start node that carries a symbol reaches here with one, and finish builds no
        // table for such a root; the empty slot makes decode rewind and walk.
        if (n.symbol) {  // only the root can carry a symbol here; the walk handles it
          slot = Slot{0, 0};
          break;
        }
        size_t at = lookup_.size();
        lookup_.resize(at + (size_t(1) << sub));
        slot = Slot{int32_t(at), int8_t(-int(sub))};
        build_table(node, sub, at);
        break;
      }
      bool one = (idx >> (bits - 1 - d)) & 1;
      int32_t child = one ? n.right : n.left;
      if (child == kNoChild) break;  // no code
      node = child;
      ++d;
    }
    // Written by index after the recursion, because the sub-table may have reallocated lookup_.
    lookup_[base + idx] = slot;
  }
}

void VlcTree::finish() {
  lookup_.assign(size_t(1) << kLookupBits, Slot{});
  max_depth_ = depth(0);
  if (nodes_[0].symbol) {
    lookup_.clear();  // a root symbol needs no table
    return;
  }
  build_table(0, kLookupBits, 0);
}

std::optional<int32_t> VlcTree::walk(BitReader& reader, int32_t node) const {
  for (;;) {
    const Node& n = nodes_[size_t(node)];
    if (n.symbol) return n.symbol;
    // A failed walk leaves the bits it read consumed.
    if (reader.at_end()) return std::nullopt;
    int32_t child = reader.get1() ? n.right : n.left;
    if (child == kNoChild) return std::nullopt;
    node = child;
  }
}

}  // namespace zantho::codec
