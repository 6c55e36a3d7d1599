// Variable-length code trees. A VlcTree is a binary tree walked one bit at a
// time (0 left, 1 right). For speed, finish() also builds multi-level lookup
// tables that give the same answers as the walk whenever enough bits remain.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bit_reader.hpp"

namespace zantho::codec {

// One entry of a code list.
struct VlcCode {
  uint32_t code;    // the code's bits, first bit most significant
  uint8_t length;   // code length in bits
  int32_t symbol;
};

class VlcTree {
 public:
  static constexpr int32_t kNoChild = -1;
  struct Node {
    int32_t left = kNoChild;
    int32_t right = kNoChild;
    std::optional<int32_t> symbol;
  };

  VlcTree() : nodes_(1) {}
  // Builds from a code list; entries of length 0 are skipped.
  static VlcTree from_codes(std::span<const VlcCode> codes);

  void insert(uint32_t code, uint8_t length, int32_t symbol);
  // Builds the lookup tables; call after the last insert (decode works without them).
  void finish();

  std::optional<int32_t> decode(BitReader& reader) const {
    if (reader.bits_left() >= max_depth_ && !lookup_.empty()) {
      const size_t start = reader.bits_read();
      uint32_t base = 0;
      unsigned bits = kLookupBits;
      for (;;) {
        const Slot& s = lookup_[base + reader.peek(bits)];
        if (s.length > 0) {
          reader.skip(s.length);
          return s.value;
        }
        if (s.length == 0) {  // no code here: let the walk fail exactly as it does
          reader.rewind_to(start);
          break;
        }
        reader.skip(bits);
        base = uint32_t(s.value);
        bits = unsigned(-s.length);
      }
    }
    return walk(reader, 0);
  }
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  std::optional<int32_t> walk(BitReader& reader, int32_t node) const;
  // Fills the table of `bits` bits for the subtree at `node`, starting at `base`.
  void build_table(int32_t node, unsigned bits, size_t base);
  unsigned depth(int32_t node) const;

  static constexpr unsigned kLookupBits = 9;
  struct Slot {
    int32_t value = 0;  // symbol (length > 0) or sub-table start (length < 0)
    int8_t length = 0;  // code length, minus the sub-table width, or 0 for no code
  };
  std::vector<Node> nodes_;
  std::vector<Slot> lookup_;
  size_t max_depth_ = 0;
};

}  // namespace zantho::codec
