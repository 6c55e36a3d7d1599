/*
 * Converts script values to and from the snapshot codec stream. Each encoder writes its fields in
 * a fixed order, and the matching decoder reads them back in that same order, returning false at
 * the first read that fails. A Variant is written as its kind index and then that kind's payload,
 * so tables and saved stack frames nest inside it. Decoding a Variant assigns to the output only
 * after its whole payload has been read.
 */
#include "vm/variant_snapshot.hpp"

#include <bit>

namespace zantho {

using snapshot_codec::Decoder;
using snapshot_codec::Encoder;

void snapshot_encode(Encoder& e, const SavedStackInfo& s) {
  e.integer(s.stack_base);
  e.integer(s.stack_pos);
  e.integer(s.return_addr);
  e.integer(s.args);
}

// The && chain stops at the first failed read, so the fields after it keep whatever they held
// before.
bool snapshot_decode(Decoder& d, SavedStackInfo& s) {
  return d.integer(s.stack_base) && d.integer(s.stack_pos) && d.integer(s.return_addr) && d.integer(s.args);
}

void snapshot_encode(Encoder& e, const Table& t) {
  e.length(t.table.size());
  for (const auto& [key, value] : t.table) {
    e.integer(key);
    snapshot_codec::encode_value(e, value);
  }
  e.integer(t.count);
  e.integer(t.next_index);
}

bool snapshot_decode(Decoder& d, Table& t) {
  uint64_t n = 0;
  // Every entry holds at least a key and a kind index.
  if (!d.count(n, 8)) return false;
  // Clearing first makes the decoded entries replace the table's contents instead of merging into
  // them.
  t.table.clear();
  for (uint64_t i = 0; i < n; ++i) {
    uint32_t key = 0;
    Variant value;
    if (!d.integer(key) || !snapshot_codec::decode_value(d, value)) return false;
    // If a key appears twice, the later value wins.
    t.table.insert_or_assign(key, std::move(value));
  }
  return d.integer(t.count) && d.integer(t.next_index);
}

void snapshot_encode(Encoder& e, const Variant& v) {
  // The kind is written first as a plain integer, and the decoder switches on it to know which
  // payload follows.
  e.integer(static_cast<uint32_t>(v.kind()));
  switch (v.kind()) {
    case VariantKind::Nil:
    case VariantKind::True: break;
    case VariantKind::Int: e.integer(v.as_int()); break;
    // The float's raw bit pattern is stored instead of its value, so decoding with bit_cast gives
    // back exactly the same bits.
    case VariantKind::Float: e.integer(std::bit_cast<uint32_t>(v.as_float())); break;
    case VariantKind::String: snapshot_codec::detail::encode_string(e, v.text()); break;
    case VariantKind::ConstString:
      snapshot_codec::detail::encode_string(e, v.text());
      // A ConstString carries its offset after the text, and decoding reads them back in that
      // order.
      e.integer(v.const_offset());
      break;
    case VariantKind::Table: snapshot_encode(e, *v.as_table()); break;
    case VariantKind::SavedStackInfo: snapshot_encode(e, v.as_frame()); break;
  }
}

bool snapshot_decode(Decoder& d, Variant& v) {
  uint32_t kind = 0;
  if (!d.integer(kind)) return false;
  // A kind index that matches no case drops out of the switch and fails with the message below.
  switch (static_cast<VariantKind>(kind)) {
    case VariantKind::Nil: v = Variant(); return true;
    case VariantKind::True: v = Variant::truth(); return true;
    case VariantKind::Int: {
      int32_t i = 0;
      if (!d.integer(i)) return false;
      v = Variant::integer(i);
      return true;
    }
    case VariantKind::Float: {
      uint32_t bits = 0;
      if (!d.integer(bits)) return false;
      v = Variant::real(std::bit_cast<float>(bits));
      return true;
    }
    case VariantKind::String: {
      std::string s;
      if (!snapshot_codec::detail::decode_string(d, s)) return false;
      v = Variant::string(std::move(s));
      return true;
    }
    case VariantKind::ConstString: {
      std::string s;
      uint32_t offset = 0;
      if (!snapshot_codec::detail::decode_string(d, s) || !d.integer(offset)) return false;
      v = Variant::const_string(std::move(s), offset);
      return true;
    }
    case VariantKind::Table: {
      Table t;
      // A refused enter() fails the decode before any of the table is read.
      if (!d.enter()) return false;
      bool ok = snapshot_decode(d, t);
      // leave() runs whether or not the nested decode succeeded, so every successful enter() is
      // matched.
      d.leave();
      if (!ok) return false;
      v = Variant::table(std::move(t));
      return true;
    }
    case VariantKind::SavedStackInfo: {
      SavedStackInfo s;
      if (!snapshot_decode(d, s)) return false;
      v = Variant::frame(s);
      return true;
    }
  }
  // For example, kind 42 gives the error "invalid Variant kind 42".
  return d.fail("invalid Variant kind " + std::to_string(kind));
}

}  // namespace zantho
