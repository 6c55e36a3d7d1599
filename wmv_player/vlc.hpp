// Variable-length code trees. A VlcTree is a binary tree walked one bit at a
// time (0 left, 1 right); a first-level lookup table answers the short codes
// in one step and is equivalent to the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wmv_player/bit_reader.hpp"
#include "wmv_player/tables/wmv_tables.hpp"

namespace zantho::wmv {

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
  static VlcTree from_codes(std::span<const tables::VlcCode> codes);

  void insert(uint32_t code, uint8_t length, int32_t symbol);
  // Builds the lookup table; call after the last insert (decode works without it).
  void finish();
  std::optional<int32_t> decode(BitReader& reader) const;
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  std::optional<int32_t> walk(BitReader& reader, int32_t node) const;

  static constexpr unsigned kLookupBits = 9;
  struct Slot {
    int32_t value = 0;   // symbol when length > 0, else node index to continue from (-1: no code)
    uint8_t length = 0;  // code length, 0 = continue the walk at `value`
  };
  std::vector<Node> nodes_;
  std::vector<Slot> lookup_;
};

}  // namespace zantho::wmv
