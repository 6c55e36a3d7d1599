// ASF data packets: payload parsing, fragment reassembly and audio de-spreading.
#include <algorithm>
#include <cstring>

#include "asf/asf_file.hpp"

namespace zantho::asf {
namespace {

// Reads a field of a two-bit length type (0 absent, 1 byte, 2 u16, 3 u32).
bool read_typed(std::span<const uint8_t> buf, size_t& pos, unsigned type, uint32_t& value) {
  // Type 0 reads nothing and sets value to 0. The field is little-endian. The caller must keep pos
  // <= buf.size(), or the size check below wraps.
  static constexpr size_t kWidth[4] = {0, 1, 2, 4};
  size_t w = kWidth[type & 3];
  if (w > buf.size() - pos) return false;
  value = 0;
  for (size_t i = w; i-- > 0;) value = (value << 8) | buf[pos + i];
  pos += w;
  return true;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

// Sorts and then merges overlapping or touching ranges. For example, [0,10) and [20,30) plus
// [10,20) become the single range [0,30). Empty or reversed ranges are ignored.
void add_range(std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t start, uint32_t end) {
  if (start >= end) return;
  ranges.emplace_back(start, end);
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  ranges.swap(merged);
}

// Undoes the spread interleave only when the object is exactly span × packet_length bytes and the
// layout divides evenly. Otherwise it returns the object unchanged.
std::vector<uint8_t> AsfFile::descramble_audio_if_needed(uint8_t stream_number, std::vector<uint8_t> object) const {
  const Spread& s = spread[stream_number & 0x7F];
  const size_t S = s.span, V = s.packet_length, C = s.chunk_length;
  if (S < 2 || C == 0 || object.size() != V * S || V % C != 0 || V / C < 2) return object;
  std::vector<uint8_t> out(object.size());
  const size_t chunks = object.size() / C;
  for (size_t i = 0; i < chunks; ++i) {
    // Output chunk i comes from input chunk i/S + (V/C)·(i%S). With C=1, V=3 and S=2, the output
    // takes input chunks 0,3,1,4,2,5.
    size_t src = i / S + (V / C) * (i % S);
    std::memcpy(out.data() + i * C, object.data() + src * C, C);
  }
  return out;
}

void AsfFile::add_fragment(uint8_t stream, uint32_t object_number, uint32_t offset, uint32_t object_size, bool key,
                           uint32_t pts, int64_t signed_pts, std::span<const uint8_t> bytes,
                           std::vector<AsfPayload>& done) {
  // One slot per stream, so each stream can rebuild only one fragmented object at a time.
  Slot& slot = slots_[stream & 0x7F];
  if (object_size > kMaxObjectSize) return;  // implausible: never allocate it
  // A fragment of another object abandons the unfinished one.
  if (slot.active && (slot.object_number != object_number || slot.buffer.size() != object_size)) {
    slot = Slot{};
  }
  if (!slot.active) {
    if (offset != 0) return;  // the object's start was lost
    slot.active = true;
    slot.buffer.assign(object_size, 0);
    slot.ranges.clear();
    slot.object_number = object_number;
    slot.pts = pts;
    slot.signed_pts = signed_pts;
    // Audio objects are always marked key.
    slot.key = key || audio_stream[stream & 0x7F];
  }
  // Fragments that fall outside the object are dropped, and the object stays pending.
  if (offset >= object_size || bytes.size() > object_size - offset) return;
  std::memcpy(slot.buffer.data() + offset, bytes.data(), bytes.size());
  add_range(slot.ranges, offset, offset + uint32_t(bytes.size()));
  // Completion is a single range covering [0, object_size). Fragments may arrive in any order
  // after the first one.
  if (slot.ranges.size() == 1 && slot.ranges[0].first == 0 && slot.ranges[0].second == object_size) {
    AsfPayload p;
    p.data = std::move(slot.buffer);
    // Audio is de-spread only here, once the whole object has been joined.
    if (audio_stream[stream & 0x7F]) p.data = descramble_audio_if_needed(stream, std::move(p.data));
    p.object_number = slot.object_number;
    p.object_size = uint32_t(p.data.size());
    p.pts = slot.pts;
    p.signed_pts = slot.signed_pts;
    p.key = slot.key;
    p.stream_number = stream;
    done.push_back(std::move(p));
    slot = Slot{};
  }
}

// Each packet is read as exactly max_packet_size bytes. A malformed packet returns whatever
// payloads it finished so far rather than an error, so the caller can continue with the next
// packet. Only truncated length fields are errors.
Expected<std::vector<AsfPayload>> AsfFile::read_packet(ByteSource& reader) {
  if (max_packet_size == 0) return DecoderError::invalid("ASF packet size is 0");
  if (max_packet_size > kMaxPacketSize) return DecoderError::invalid("ASF max packet size too large");
  std::vector<uint8_t> buffer(max_packet_size);
  if (auto st = reader.read_exact(buffer); !st) return st.error();
  std::span<const uint8_t> buf(buffer);
  std::vector<AsfPayload> done;
  const auto truncated = [] { return DecoderError::invalid("ASF packet truncated"); };

  size_t pos = 0;
  // A set top bit means error-correction data is present, and its length is the low four bits.
  if (buf[0] & 0x80) pos = 1 + (buf[0] & 0x0F);
  if (pos + 2 > buf.size()) return done;
  const uint8_t L = buf[pos], P = buf[pos + 1];
  pos += 2;
  // In the length-type flags, bit 0 marks multiple payloads. The packet length, sequence and
  // padding widths come from bits 5–6, 1–2 and 3–4.
  const bool multiple = L & 1;
  uint32_t packet_length = 0, sequence = 0, padding = 0;
  if (!read_typed(buf, pos, (L >> 5) & 3, packet_length)) return truncated();
  if (!read_typed(buf, pos, (L >> 1) & 3, sequence)) return truncated();
  if (!read_typed(buf, pos, (L >> 3) & 3, padding)) return truncated();
  // An absent packet length means the packet fills max_packet_size.
  if (((L >> 5) & 3) == 0) packet_length = max_packet_size;
  // Rejects a length of 0, which wraps to a huge value, as well as lengths above 0x1FFFFFFF.
  if (packet_length - 1u > 0x1FFFFFFEu) return done;
  if (padding >= packet_length) return done;
  if (buf.size() - pos < 6) return done;
  pos += 6;  // send time, duration
  unsigned count = 1, payload_length_type = 0;
  if (multiple) {
    if (pos >= buf.size()) return done;
    count = buf[pos] & 0x3F;
    payload_length_type = buf[pos] >> 6;
    ++pos;
  }
  // budget is the number of payload bytes still allowed before the padding.
  if (uint64_t(packet_length) - padding < pos) return done;
  int64_t budget = int64_t(packet_length) - int64_t(pos) - int64_t(padding);
  if (budget < 6) return done;
  // slack is the padding plus any shortfall below min_packet_size. A payload whose stated length
  // overruns the budget may borrow from it.
  uint64_t slack64 = padding;
  if (packet_length < min_packet_size) slack64 += min_packet_size - packet_length;
  int64_t slack = int64_t(std::min<uint64_t>(slack64, 0xFFFFFFFFu));

  uint32_t last_time = 0;
  // The property flags give the widths of the replicated data length (bits 0–1), the offset (bits
  // 2–3) and the object number (bits 4–5). The stream number is always read as one byte.
  const unsigned rep_type = P & 3, offset_type = (P >> 2) & 3, objnum_type = (P >> 4) & 3;
  while (budget >= 6 && count > 0) {
    --count;
    if (pos >= buf.size()) break;
    const size_t header_start = pos;
    // The top bit of the stream byte is the key-frame flag.
    const uint8_t sbyte = buf[pos++];
    const bool key = sbyte & 0x80;
    const uint8_t stream = sbyte & 0x7F;
    uint32_t object_number = 0, offset = 0, rep_len = 0;
    if (!read_typed(buf, pos, objnum_type, object_number)) return truncated();
    if (!read_typed(buf, pos, offset_type, offset)) return truncated();
    if (!read_typed(buf, pos, rep_type, rep_len)) return truncated();
    budget -= int64_t(pos - header_start);
    if (budget < int64_t(rep_len)) break;
    uint32_t object_size = 0, time = 0;
    bool compressed = false;
    uint8_t delta = 0;
    // Replicated data of 8 or more bytes begins with the object size and the presentation time.
    // Any bytes after those are skipped.
    if (rep_len >= 8) {
      if (rep_len > buf.size() - pos) break;
      object_size = le32(&buf[pos]);
      time = le32(&buf[pos + 4]);
      pos += rep_len;
    } else if (rep_len == 0) {
      // With no replicated data, the time of the previous payload in this packet is reused and
      // object_size stays 0.
      time = last_time;
    } else if (rep_len == 1) {
      if (pos >= buf.size()) break;
      // With one byte of replicated data the payload is compressed: the offset field carries the
      // presentation time and the byte is the time step between sub-payloads.
      compressed = true;
      delta = buf[pos++];
      time = offset;
    } else {
      // Replicated lengths of 2 to 7 bytes end the packet.
      break;
    }
    budget -= int64_t(rep_len);
    last_time = time;

    int64_t length;
    // A single payload takes every remaining budgeted byte.
    if (!multiple) {
      length = budget;
    } else {
      if (payload_length_type == 0) break;
      uint32_t v = 0;
      if (!read_typed(buf, pos, payload_length_type, v)) return truncated();
      budget -= int64_t(payload_length_type == 3 ? 4 : payload_length_type);
      // A zero payload length ends the packet.
      if (v == 0) break;
      length = v;
      // For example, with a budget of 100, a slack of 30 and a length of 120, the payload is
      // accepted and 10 slack is left.
      if (length > budget) {
        if (length <= budget + slack) {
          slack -= length - budget;
          budget = length;
        } else {
          break;
        }
      }
    }
    const auto make_pts = [&](uint32_t t, uint32_t& pts, int64_t& signed_pts) {
      signed_pts = int64_t(t) - int64_t(preroll);
      pts = uint32_t(std::max<int64_t>(signed_pts, 0));
    };
    // The sub-payloads are each one whole object with a one-byte length. For example, at time 1000
    // with a step of 40, three of them get the times 1000, 1040 and 1080, before preroll is
    // subtracted.
    if (compressed) {
      if (length > budget || uint64_t(length) > buf.size() - pos) break;
      size_t end = pos + size_t(length);
      uint32_t t = time;
      bool stop = false;
      while (pos < end) {
        uint8_t n = buf[pos++];
        budget -= 1;
        // A sub-payload longer than what is left is dropped, and the rest of this payload is
        // skipped.
        if (n > end - pos) {
          pos = end;
          break;
        }
        // A zero-length sub-payload ends the whole packet, not only this payload.
        if (n == 0) {
          stop = true;
          break;
        }
        budget -= n;
        AsfPayload p;
        p.data.assign(buf.begin() + std::ptrdiff_t(pos), buf.begin() + std::ptrdiff_t(pos + n));
        p.object_number = object_number;
        p.object_size = n;
        p.key = key || audio_stream[stream];  // each sub-payload carries its payload's key flag
        p.stream_number = stream;
        make_pts(t, p.pts, p.signed_pts);
        done.push_back(std::move(p));
        pos += n;
        t += delta;
        ++object_number;
      }
      if (stop) break;
      continue;
    }
    if (length <= 0) break;
    budget -= length;
    if (budget < 0) break;
    if (uint64_t(length) > buf.size() - pos) break;
    std::span<const uint8_t> bytes = buf.subspan(pos, size_t(length));
    pos += size_t(length);
    uint32_t pts = 0;
    int64_t signed_pts = 0;
    make_pts(time, pts, signed_pts);
    // object_size is 0 only for payloads with no replicated data, which are passed on whole.
    if (object_size == 0) {
      AsfPayload p;
      p.data.assign(bytes.begin(), bytes.end());
      p.object_number = object_number;
      p.object_size = uint32_t(bytes.size());
      p.pts = pts;
      p.signed_pts = signed_pts;
      p.key = key || audio_stream[stream];  // every audio object is a key object
      p.stream_number = stream;
      done.push_back(std::move(p));
    } else {
      add_fragment(stream, object_number, offset, object_size, key, pts, signed_pts, bytes, done);
    }
  }
  return done;
}

// Only one case returns a frame at once: the payload is already whole, or has object_size 0.
// Otherwise fragments are joined per (object number, stream) and the frame comes out on the push
// that completes it.
std::optional<FrameAssembler::Frame> FrameAssembler::push(AsfPayload payload) {
  if (payload.data.empty()) return std::nullopt;
  if (payload.object_size == 0 || (payload.offset == 0 && payload.object_size == payload.data.size()))
    return Frame{payload.pts, payload.key, std::move(payload.data)};
  if (payload.object_size > AsfFile::kMaxObjectSize) return std::nullopt;
  const auto key = std::make_pair(payload.object_number, payload.stream_number);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    // Bound the unfinished entries: the oldest gives way.
    if (entries_.size() >= kMaxPending) {
      // The oldest entry is the one created first, since age is taken from a counter that only
      // grows.
      auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const auto& a, const auto& b) { return a.second.age < b.second.age; });
      entries_.erase(oldest);
    }
    Assembly a;
    // The buffer size is fixed by the first fragment seen. Later fragments are clipped to it,
    // whatever object_size they state.
    a.buffer.assign(payload.object_size, 0);
    a.pts = payload.pts;
    a.key = payload.key;
    a.age = counter_++;
    it = entries_.emplace(key, std::move(a)).first;
  }
  Assembly& a = it->second;
  // The frame is key if any of its fragments was.
  a.key = a.key || payload.key;
  const uint32_t size = uint32_t(a.buffer.size());
  if (payload.offset < size) {
    uint32_t n = std::min<uint32_t>(uint32_t(payload.data.size()), size - payload.offset);
    std::memcpy(a.buffer.data() + payload.offset, payload.data.data(), n);
    add_range(a.ranges, payload.offset, payload.offset + n);
  }
  // An entry with size 0 can never complete this way. It stays until evicted.
  if (size != 0 && a.ranges.size() == 1 && a.ranges[0] == std::make_pair(0u, size)) {
    Frame f{a.pts, a.key, std::move(a.buffer)};
    entries_.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace zantho::asf
