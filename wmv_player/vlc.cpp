/*
 * Builds a binary code tree from (code, length, symbol) entries and decodes symbols from a
 * BitReader. insert grows the tree from the code's most significant bit and drops any lookup
 * table. finish fills a 512-entry table indexed by the next nine bits. decode answers from that
 * table when it exists and nine bits remain, and otherwise walks the tree bit by bit.
 */
#include "wmv_player/vlc.hpp"

namespace zantho::wmv {

VlcTree VlcTree::from_codes(std::span<const tables::VlcCode> codes) {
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
  // Inserting the same code and length again replaces the symbol.
  nodes_[node].symbol = symbol;
}

void VlcTree::finish() {
  // A code 10 of length 2 fills all 128 indices beginning with bits 10, each with that symbol and
  // length 2.
  lookup_.assign(size_t(1) << kLookupBits, Slot{});
  for (uint32_t idx = 0; idx < lookup_.size(); ++idx) {
    int32_t node = 0;
    unsigned depth = 0;
    Slot slot{};
    for (;;) {
      const Node& n = nodes_[size_t(node)];
      if (n.symbol) {
        slot = Slot{*n.symbol, uint8_t(depth)};
        if (depth == 0) slot = Slot{0, 0};  // root symbol: leave it to the walk
        break;
      }
      // For a code longer than nine bits, the slot keeps the node reached after nine bits. That
      // node is a child, so its index is never 0, and decode tells it apart by value > 0.
      if (depth == kLookupBits) {
        slot = Slot{node, 0};
        break;
      }
      bool one = (idx >> (kLookupBits - 1 - depth)) & 1;
      int32_t child = one ? n.right : n.left;
      if (child == kNoChild) {
        slot = Slot{-1, 0};
        break;
      }
      node = child;
      ++depth;
    }
    lookup_[idx] = slot;
  }
}

std::optional<int32_t> VlcTree::walk(BitReader& reader, int32_t node) const {
  for (;;) {
    const Node& n = nodes_[size_t(node)];
    if (n.symbol) return n.symbol;
    if (reader.at_end()) return std::nullopt;
    int32_t child = reader.get1() ? n.right : n.left;
    if (child == kNoChild) return std::nullopt;
    node = child;
  }
}

std::optional<int32_t> VlcTree::decode(BitReader& reader) const {
  if (!lookup_.empty() && reader.bits_left() >= kLookupBits && !nodes_[0].symbol) {
    const Slot& s = lookup_[reader.peek(kLookupBits)];
    if (s.length > 0) {
      reader.skip(s.length);
      return s.value;
    }
    if (s.value > 0) {
      reader.skip(kLookupBits);
      return walk(reader, s.value);
    }
    // No code along these bits: the plain walk consumes exactly as far as it goes.
  }
  return walk(reader, 0);
}

}  // namespace zantho::wmv
