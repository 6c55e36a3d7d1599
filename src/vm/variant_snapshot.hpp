// The stored form of script values inside save records: a Variant is its kind's
// index followed by the payload; a Table is its entries, count and next index.
#pragma once

#include "vm/variant.hpp"
#include "files/snapshot_codec.hpp"

namespace zantho {

void snapshot_encode(snapshot_codec::Encoder& e, const Variant& v);
bool snapshot_decode(snapshot_codec::Decoder& d, Variant& v);
void snapshot_encode(snapshot_codec::Encoder& e, const Table& t);
bool snapshot_decode(snapshot_codec::Decoder& d, Table& t);
void snapshot_encode(snapshot_codec::Encoder& e, const SavedStackInfo& s);
bool snapshot_decode(snapshot_codec::Decoder& d, SavedStackInfo& s);

}  // namespace zantho
