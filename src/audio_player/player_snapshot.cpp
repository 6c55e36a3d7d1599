/*
 * Encodes and decodes the music and sound-effect snapshot records by hand. Writer appends
 * little-endian fields to a byte vector, and Reader consumes them with bounds checks. write_slot
 * and read_slot fix one field order, and write_player and read_player wrap it in a 2-byte version
 * and an 8-byte slot count. The players differ only in the width of the slot field: 1 byte for
 * music, 2 for sound effects. Decoding fails on short input, a bad bool byte, an oversized count
 * or trailing bytes.
 */
#include "audio_player/player_snapshot.hpp"

#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace zantho {

namespace {

class Writer {
 public:
  void u8(uint8_t v) { out.push_back(v); }
  // Writes the low `bytes` bytes of v, least significant first.
  void uint(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void f32(float v) { uint(std::bit_cast<uint32_t>(v), 4); }
  // The text is prefixed with an 8-byte length, and its bytes follow as they are, with no
  // terminator.
  void text(const std::string& s) {
    uint(s.size(), 8);
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : bytes_(b) {}
  Result<uint64_t> uint(int n) {
    // pos_ never passes the end, so comparing against the bytes left cannot overflow the way pos_
    // + n could.
    if (bytes_.size() - pos_ < size_t(n)) return Error(ZanthoError::InvalidData, "unexpected end of snapshot record");
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint64_t(bytes_[pos_ + size_t(i)]) << (8 * i);
    pos_ += size_t(n);
    return v;
  }
  Result<bool> boolean() {
    ZANTHO_TRY(uint64_t v, uint(1));
    if (v > 1) return Error(ZanthoError::InvalidData, fmt::format("invalid bool byte {} in snapshot record", v));
    return v == 1;
  }
  Result<float> f32() {
    ZANTHO_TRY(uint64_t v, uint(4));
    return std::bit_cast<float>(uint32_t(v));
  }
  Result<std::string> text() {
    ZANTHO_TRY(uint64_t len, uint(8));
    // The length is checked before the string is built, so a damaged length cannot allocate beyond
    // the record.
    if (len > bytes_.size() - pos_) return Error(ZanthoError::InvalidData, "text longer than the snapshot record");
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), size_t(len));
    pos_ += size_t(len);
    return s;
  }
  size_t remaining() const { return bytes_.size() - pos_; }
  Status finish() const {
    if (remaining() != 0) return Error(ZanthoError::InvalidData, "trailing bytes after snapshot record");
    return ok_status();
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// The field order here must match read_slot exactly, because the format has no tags.
template <class Slot>
void write_slot(Writer& w, const Slot& r, int slot_bytes) {
  w.uint(r.slot, slot_bytes);
  w.boolean(r.path.has_value());
  if (r.path) w.text(*r.path);
  w.boolean(r.sound_type.has_value());
  // The signed type is stored as its 32-bit pattern: -1 becomes FF FF FF FF and reads back as -1.
  if (r.sound_type) w.uint(uint32_t(*r.sound_type), 4);
  w.f32(r.volume);
  w.boolean(r.muted);
  w.boolean(r.playing);
  w.boolean(r.repeat);
  w.f32(r.pan);
}

template <class Slot>
Result<Slot> read_slot(Reader& r, int slot_bytes) {
  Slot s;
  ZANTHO_TRY(uint64_t slot, r.uint(slot_bytes));
  s.slot = static_cast<decltype(s.slot)>(slot);
  ZANTHO_TRY(bool has_path, r.boolean());
  if (has_path) {
    ZANTHO_TRY(std::string p, r.text());
    s.path = std::move(p);
  }
  ZANTHO_TRY(bool has_type, r.boolean());
  if (has_type) {
    ZANTHO_TRY(uint64_t t, r.uint(4));
    s.sound_type = int32_t(uint32_t(t));
  }
  ZANTHO_TRY(s.volume, r.f32());
  ZANTHO_TRY(s.muted, r.boolean());
  ZANTHO_TRY(s.playing, r.boolean());
  ZANTHO_TRY(s.repeat, r.boolean());
  ZANTHO_TRY(s.pan, r.f32());
  return s;
}

template <class Player>
std::vector<uint8_t> write_player(const Player& p, int slot_bytes) {
  Writer w;
  w.uint(p.version, 2);
  w.uint(p.slots.size(), 8);
  for (const auto& s : p.slots) write_slot(w, s, slot_bytes);
  return std::move(w.out);
}

template <class Player>
Result<Player> read_player(std::span<const uint8_t> bytes, int slot_bytes, const char* name) {
  Reader r(bytes);
  Player p;
  ZANTHO_TRY(uint64_t version, r.uint(2));
  // The version is not checked here; apply_player refuses anything but 1.
  p.version = uint16_t(version);
  ZANTHO_TRY(uint64_t count, r.uint(8));
  // Each slot record takes at least 14 bytes: a count beyond that is damage, not a reason to allocate.
  if (count > r.remaining() / 14) return Error(ZanthoError::InvalidData, fmt::format("{}: slot count {} too large", name, count));
  for (uint64_t i = 0; i < count; ++i) {
    using Slot = typename decltype(p.slots)::value_type;
    ZANTHO_TRY(Slot s, read_slot<Slot>(r, slot_bytes));
    p.slots.push_back(std::move(s));
  }
  // The record must be used up exactly; extra bytes are an error, not ignored.
  ZANTHO_CHECK(r.finish());
  return p;
}

}  // namespace

std::vector<uint8_t> encode_snapshot(const BgmSlotSnapshotV1& r) {
  Writer w;
  write_slot(w, r, 1);
  return std::move(w.out);
}
// Slot records on their own carry no version and no count.
std::vector<uint8_t> encode_snapshot(const SeSlotSnapshotV1& r) {
  Writer w;
  write_slot(w, r, 2);
  return std::move(w.out);
}
std::vector<uint8_t> encode_snapshot(const BgmPlayerSnapshotV1& r) { return write_player(r, 1); }
std::vector<uint8_t> encode_snapshot(const SePlayerSnapshotV1& r) { return write_player(r, 2); }

Result<BgmPlayerSnapshotV1> decode_bgm_player_snapshot(std::span<const uint8_t> bytes) {
  return read_player<BgmPlayerSnapshotV1>(bytes, 1, "BgmPlayerSnapshotV1");
}
Result<SePlayerSnapshotV1> decode_se_player_snapshot(std::span<const uint8_t> bytes) {
  return read_player<SePlayerSnapshotV1>(bytes, 2, "SePlayerSnapshotV1");
}

}  // namespace zantho
