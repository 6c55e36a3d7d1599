/*
 * Implements the trailing-chunk framing and the hand-written text encodings that the generic
 * encoder and decoder call. A chunk is the payload followed by its length and tag, so find_chunk
 * works backward from the end of the file. Characters and strings are checked as UTF-8 both when
 * written and when read, and the encoder or decoder keeps only the first failure message.
 */
#include "files/snapshot_codec.hpp"

namespace zantho::snapshot_codec {

Status append_chunk(std::vector<uint8_t>& out, std::span<const uint8_t> payload, std::string_view tag,
                    uint64_t limit) {
  if (tag.size() != 4) return Error("chunk tag must be four bytes");
  if (payload.size() > limit) return Error(fmt::format("payload too large: {} bytes (max {})", payload.size(), limit));
  // The limit check alone may allow more than the four-byte length field can hold.
  if (payload.size() > UINT32_MAX) return Error("payload length overflow");
  out.reserve(out.size() + payload.size() + 8);
  out.insert(out.end(), payload.begin(), payload.end());
  auto len = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
  out.insert(out.end(), tag.begin(), tag.end());
  return ok_status();
}

Result<std::optional<std::span<const uint8_t>>> find_chunk(std::span<const uint8_t> file, std::string_view tag,
                                                           uint64_t limit) {
  using Found = std::optional<std::span<const uint8_t>>;
  // Fewer than eight bytes cannot hold a length and a tag, so such a file simply has no chunk.
  if (file.size() <= 7 || tag.size() != 4) return Found();
  if (std::memcmp(file.data() + file.size() - 4, tag.data(), 4) != 0) return Found();
  const uint8_t* p = file.data() + file.size() - 8;
  uint64_t len = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  if (len > limit) return Error(fmt::format("chunk length {} exceeds max {}", len, limit));
  // With a 20-byte file and length 12, the payload is bytes 0 to 11. len is at most UINT32_MAX
  // held in 64 bits, so len + 8 cannot overflow.
  if (file.size() < len + 8)
    return Error(fmt::format("chunk is truncated: file={} need={} payload_len={}", file.size(), len + 8, len));
  return Found(file.subspan(file.size() - 8 - len, len));
}

namespace detail {

void encode_char(Encoder& e, char32_t c) {
  uint8_t b[4];
  size_t n;
  if (c < 0x80) {
    b[0] = static_cast<uint8_t>(c);
    n = 1;
  } else if (c < 0x800) {
    // U+00E9 gives 0xC3 0xA9.
    b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    // Surrogate code points have no UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) return e.fail(fmt::format("invalid character U+{:X}", uint32_t(c)));
    b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 3;
  } else if (c <= 0x10FFFF) {
    b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
    b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    n = 4;
  } else {
    return e.fail(fmt::format("invalid character U+{:X}", uint32_t(c)));
  }
  e.bytes(b, n);
}

bool decode_char(Decoder& d, char32_t& c) {
  size_t at = d.position();
  uint8_t b[4] = {};
  if (!d.bytes(b, 1)) return false;
  // The lead byte alone picks the length; a continuation byte, or a byte of 0xF8 and up, gives 0.
  size_t n = b[0] < 0x80 ? 1 : (b[0] & 0xE0) == 0xC0 ? 2 : (b[0] & 0xF0) == 0xE0 ? 3 : (b[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0) return d.fail(fmt::format("invalid utf-8 character at offset {}", at));
  if (n > 1 && !d.bytes(b + 1, n - 1)) return false;
  // The gathered bytes must also form a single sequence of n bytes by the utf8 helper's measure
  // before they are combined.
  if (utf8::sequence_length(std::span<const uint8_t>(b, n)) != n)
    return d.fail(fmt::format("invalid utf-8 character at offset {}", at));
  if (n == 1) c = b[0];
  else if (n == 2) c = char32_t(b[0] & 0x1F) << 6 | (b[1] & 0x3F);
  else if (n == 3) c = char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | (b[2] & 0x3F);
  else c = char32_t(b[0] & 0x07) << 18 | char32_t(b[1] & 0x3F) << 12 | char32_t(b[2] & 0x3F) << 6 | (b[3] & 0x3F);
  return true;
}

void encode_string(Encoder& e, std::string_view s) {
  // A string the decoder would refuse must not reach a save file.
  if (!utf8::is_valid(s)) e.fail("string is not valid utf-8");
  e.length(s.size());
  e.bytes(s.data(), s.size());
}

bool decode_string(Decoder& d, std::string& s) {
  uint64_t n = 0;
  if (!d.count(n)) return false;
  size_t at = d.position();
  // count has already bounded n by the remaining bytes.
  auto bytes = d.view(static_cast<size_t>(n));
  if (!bytes) return false;
  if (!utf8::is_valid(*bytes)) return d.fail(fmt::format("invalid utf-8 string at offset {}", at));
  // s is assigned only after validation, so it is left unchanged on any failure.
  s.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return true;
}

}  // namespace detail
}  // namespace zantho::snapshot_codec
