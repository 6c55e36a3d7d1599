// ASF Header Object walk: file properties, stream properties and the video
// streams' aspect ratios from their metadata.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "asf/asf_file.hpp"

namespace zantho::asf {
namespace {

using Guid = std::array<uint8_t, 16>;

// Builds a GUID in its on-disk byte order: the first three fields little-endian and the last eight
// bytes with the most significant first. For example, a = 0x75B22630 gives the bytes 30 26 B2 75
// at the front.
constexpr Guid make_guid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  Guid g{};
  for (int i = 0; i < 4; ++i) g[size_t(i)] = uint8_t(a >> (8 * i));
  for (int i = 0; i < 2; ++i) g[size_t(4 + i)] = uint8_t(b >> (8 * i));
  for (int i = 0; i < 2; ++i) g[size_t(6 + i)] = uint8_t(c >> (8 * i));
  // The byte at index 8 takes bits 63..56 of d, so d reads left to right in the array.
  for (int i = 0; i < 8; ++i) g[size_t(8 + i)] = uint8_t(d >> (8 * (7 - i)));
  return g;
}

// Each child object of the header is matched by comparing its 16 raw bytes with these constants.
constexpr Guid kHeaderObject = make_guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
constexpr Guid kFileProperties = make_guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365ull);
constexpr Guid kStreamProperties = make_guid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365ull);
constexpr Guid kAudioMedia = make_guid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD00805F5C442Bull);
constexpr Guid kVideoMedia = make_guid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442Bull);
constexpr Guid kDataObject = make_guid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
constexpr Guid kHeaderExtension = make_guid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365ull);
constexpr Guid kMetadata = make_guid(0xC5F8CBEA, 0x5BAF, 0x4877, 0x8467AA8C44FA4CCAull);
constexpr Guid kMetadataLibrary = make_guid(0x44231C94, 0x9498, 0x49D1, 0xA1411D134E457054ull);

// Bounds-checked little-endian reader over one object's bytes.
class Cursor {
 public:
  // Errors stick: any overrun clears ok_ and moves to the end, so every later read fails too and
  // returns zeros or empty. Callers can therefore read a whole group of fields and check ok()
  // once.
  explicit Cursor(std::span<const uint8_t> d) : d_(d) {}
  bool ok() const { return ok_; }
  size_t left() const { return d_.size() - pos_; }
  size_t pos() const { return pos_; }
  void skip(size_t n) {
    if (n > left()) {
      ok_ = false;
      pos_ = d_.size();
    } else {
      pos_ += n;
    }
  }
  uint64_t le(int bytes) {
    if (size_t(bytes) > left()) {
      ok_ = false;
      pos_ = d_.size();
      return 0;
    }
    uint64_t v = 0;
    // Built from the highest byte down, so the bytes 34 12 read with le(2) give 0x1234.
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d_[pos_ + size_t(i)];
    pos_ += size_t(bytes);
    return v;
  }
  Guid guid() {
    Guid g{};
    if (left() < 16) {
      ok_ = false;
      pos_ = d_.size();
      return g;
    }
    std::memcpy(g.data(), d_.data() + pos_, 16);
    pos_ += 16;
    return g;
  }
  // Copies the bytes out, so the result stays valid after the header buffer is gone.
  std::vector<uint8_t> bytes(size_t n) {
    if (n > left()) {
      ok_ = false;
      pos_ = d_.size();
      return {};
    }
    std::vector<uint8_t> v(d_.begin() + std::ptrdiff_t(pos_), d_.begin() + std::ptrdiff_t(pos_ + n));
    pos_ += n;
    return v;
  }

 private:
  std::span<const uint8_t> d_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// One stream's sample aspect ratio as the metadata gives it.
struct StreamAspect {
  uint8_t stream = 0;
  uint32_t x = 0, y = 0;
};

// AspectRatioX/Y records of a Metadata (or Metadata Library) object. The
// records are optional description: a damaged one ends the reading, no error.
void read_aspect_records(Cursor c, std::vector<StreamAspect>& out) {
  // Names are compared as raw UTF-16LE bytes including the two-byte terminator, so a name stored
  // without its terminator does not match.
  static const auto name_of = [](const char* ascii) {
    std::vector<uint8_t> utf16;
    for (const char* p = ascii; *p; ++p) utf16.insert(utf16.end(), {uint8_t(*p), 0});
    utf16.insert(utf16.end(), {0, 0});
    return utf16;
  };
  static const std::vector<uint8_t> kX = name_of("AspectRatioX"), kY = name_of("AspectRatioY");
  // The Cursor is a copy, so the loop ends at the record count or at the first read past the end,
  // whichever comes first.
  for (uint64_t records = c.le(2); records > 0 && c.ok(); --records) {
    c.skip(2);  // language index
    // Only the low seven bits are kept, which keeps the number inside the 128-entry per-stream
    // arrays.
    const uint8_t stream = uint8_t(c.le(2) & 0x7F);
    const size_t name_len = size_t(c.le(2));
    const uint16_t type = uint16_t(c.le(2));
    const size_t data_len = size_t(c.le(4));
    const std::vector<uint8_t> name = c.bytes(name_len);
    const std::vector<uint8_t> data = c.bytes(data_len);
    // A number: WORD (5), DWORD (3) or QWORD (4).
    const bool number = (type == 5 && data_len == 2) || (type == 3 && data_len == 4) || (type == 4 && data_len == 8);
    // Name and data are read before this test, so a skipped record still advances to the next one.
    if (!c.ok() || !number || (name != kX && name != kY)) continue;
    // data_len is 2, 4 or 8 here, so the read always fits its own buffer.
    const uint64_t value = Cursor(data).le(int(data_len));
    if (value > 0xFFFFFFFFu) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const StreamAspect& a) { return a.stream == stream; });
    // An X record and a Y record for the same stream fill one entry. A later record overwrites an
    // earlier one, so a Metadata Library value read after a Metadata value wins.
    if (it == out.end()) it = out.insert(out.end(), StreamAspect{stream});
    (name == kX ? it->x : it->y) = uint32_t(value);
  }
}

// The objects inside a Header Extension object that carry stream metadata.
void read_header_extension(Cursor c, std::vector<StreamAspect>& out) {
  // Skips 18 bytes before the size field. A size larger than what remains abandons the extension
  // without an error.
  c.skip(16 + 2);
  const size_t size = size_t(c.le(4));
  if (!c.ok() || size > c.left()) return;
  while (c.left() >= 24) {
    const Guid guid = c.guid();
    const uint64_t object_size = c.le(8);
    // A child too small for its own header, or longer than the remaining bytes, ends the walk.
    // Children seen before it keep their records.
    if (object_size < 24 || object_size - 24 > c.left()) return;
    const std::vector<uint8_t> body = c.bytes(size_t(object_size - 24));
    if (guid == kMetadata || guid == kMetadataLibrary) read_aspect_records(Cursor(body), out);
  }
}

// Inside the header a short read means the file is cut off, not a normal end, so it is reported as
// an I/O error.
DecoderError io_from(const DecoderError& e) {
  if (e.kind == DecoderError::Kind::EndOfStream) return DecoderError::io("unexpected end of file");
  return e;
}

}  // namespace

// The header is 24 bytes: a 16-byte GUID and then a little-endian 64-bit size that counts these 24
// bytes too.
Expected<ObjectHeader> ObjectHeader::read(ByteSource& reader) {
  uint8_t raw[24];
  auto st = reader.read_exact(raw);
  if (!st) return io_from(st.error());
  ObjectHeader h;
  std::memcpy(h.guid.data(), raw, 16);
  for (int i = 7; i >= 0; --i) h.size = (h.size << 8) | raw[16 + i];
  if (h.size < 24) return DecoderError::invalid("ASF object size < 24");
  return h;
}

Expected<AsfFile> AsfFile::open(ByteSource& reader) {
  auto head = ObjectHeader::read(reader);
  if (!head) return head.error();
  if (head->guid != kHeaderObject) return DecoderError::invalid("Not an ASF file");
  // 30 bytes is the 24-byte header plus the 6 bytes before the first child.
  if (head->size < 30) return DecoderError::invalid("ASF header object too small");
  if (head->size > kMaxHeaderSize) return DecoderError::invalid("ASF header object too large");
  // The size was bounded above before this allocation, so a forged size cannot request a huge
  // buffer.
  std::vector<uint8_t> header(size_t(head->size - 24));
  if (auto st = reader.read_exact(header); !st) return io_from(st.error());

  AsfFile file;
  std::vector<StreamAspect> aspects;
  uint64_t play_duration = 0;
  bool have_file_props = false;
  // Children start after the object count (u32) and two reserved bytes.
  size_t pos = 6;
  // Every child must fit wholly in the header, and any that does not is an error. Unknown GUIDs
  // are stepped over by their size.
  while (pos < header.size()) {
    if (header.size() - pos < 24) return DecoderError::invalid("ASF header object truncated");
    Cursor hc(std::span<const uint8_t>(header).subspan(pos, 24));
    Guid guid = hc.guid();
    uint64_t size = hc.le(8);
    if (size < 24) return DecoderError::invalid("ASF object size < 24");
    if (size > header.size() - pos) return DecoderError::invalid("ASF object overruns the header");
    Cursor c(std::span<const uint8_t>(header).subspan(pos + 24, size_t(size) - 24));
    // The cursor c is bounded to this child, so pos moves on even when parsing the body stops
    // short.
    pos += size_t(size);

    if (guid == kHeaderExtension) {
      read_header_extension(c, aspects);
    } else if (guid == kFileProperties) {
      // File properties fields are read at fixed offsets. Only the packet count, play duration,
      // preroll and the minimum and maximum packet sizes are kept.
      c.skip(32);
      uint64_t packets = c.le(8);
      uint64_t play = c.le(8);
      c.skip(8);
      // Preroll is in milliseconds and is later subtracted from every payload time.
      uint32_t preroll = uint32_t(c.le(4));
      c.skip(4);
      c.skip(4);
      uint32_t min_size = uint32_t(c.le(4));
      uint32_t max_size = uint32_t(c.le(4));
      if (!c.ok()) return DecoderError::invalid("ASF file properties truncated");
      file.packet_count = packets;
      play_duration = play;
      file.preroll = preroll;
      file.min_packet_size = min_size;
      file.max_packet_size = max_size;
      have_file_props = true;
    } else if (guid == kStreamProperties) {
      Guid type = c.guid();
      c.skip(16);
      c.skip(8);
      uint32_t type_len = uint32_t(c.le(4));
      c.skip(4);
      // Stream numbers are 7 bits, masked as everywhere else here, so indexing audio_stream and
      // spread cannot go out of range.
      uint8_t stream = uint8_t(c.le(2) & 0x7F);
      c.skip(4);
      if (!c.ok() || type_len > c.left()) return DecoderError::invalid("ASF stream properties truncated");
      // Recorded for streams of every media type, including ones with no info entry.
      file.stream_order.push_back(stream);
      if (type == kAudioMedia) {
        file.audio_stream[stream] = true;
        AudioStreamInfo a;
        a.stream_number = stream;
        a.format_tag = uint16_t(c.le(2));
        a.channels = uint16_t(c.le(2));
        a.sample_rate = uint32_t(c.le(4));
        // The stored field is in bytes per second, so it is multiplied by 8.
        a.bit_rate = uint32_t(c.le(4) * 8);
        a.block_align = uint16_t(c.le(2));
        a.bits_per_sample = uint16_t(c.le(2));
        size_t used = 16;
        // A format shorter than 18 bytes has no extradata size field, and then used stays 16.
        if (type_len >= 18) {
          uint16_t cb = uint16_t(c.le(2));
          used = 18;
          if (cb > type_len - 18) return DecoderError::invalid("ASF audio extradata overruns its format");
          a.extradata = c.bytes(cb);
          used += cb;
        }
        if (type_len > used) c.skip(type_len - used);
        if (!c.ok()) return DecoderError::invalid("ASF audio format truncated");
        // The error-correction data after the format holds the spread layout when at least 8 bytes
        // remain.
        if (c.left() >= 8) {
          a.span = uint8_t(c.le(1));
          a.virtual_packet_length = uint16_t(c.le(2));
          a.virtual_chunk_length = uint16_t(c.le(2));
          c.skip(3);
          // A span that cannot describe a valid interleave is reset to 0, which makes
          // descramble_audio_if_needed pass objects through unchanged.
          if (a.span >= 2 && (a.virtual_chunk_length == 0 ||
                              a.virtual_packet_length / a.virtual_chunk_length < 2 ||
                              a.virtual_packet_length % a.virtual_chunk_length != 0))
            a.span = 0;
        }
        // Written even without error-correction data, in which case span 0 disables de-spreading.
        file.spread[stream] = Spread{a.virtual_packet_length, a.virtual_chunk_length, a.span};
        file.audio_streams.push_back(std::move(a));
      } else if (type == kVideoMedia) {
        VideoStreamInfo v;
        v.stream_number = stream;
        // Skips the 9 bytes before the format data size field.
        c.skip(8);
        c.skip(1);
        uint16_t format_size = uint16_t(c.le(2));
        c.skip(4);
        v.width = uint32_t(c.le(4));
        // A negative height is stored as its magnitude. Negating in unsigned arithmetic stays
        // defined even for INT32_MIN.
        int32_t h = int32_t(uint32_t(c.le(4)));
        v.height = h < 0 ? uint32_t(0) - uint32_t(h) : uint32_t(h);
        c.skip(4);
        v.fourcc = uint32_t(c.le(4));
        c.skip(20);
        // Extradata is whatever the format data holds past the 40-byte bitmap header.
        if (format_size > 40) v.extradata = c.bytes(size_t(format_size) - 40);
        if (!c.ok()) return DecoderError::invalid("ASF video format truncated");
        file.video_streams.push_back(std::move(v));
      }
    }
  }

  // Ratios are applied only when both X and Y are nonzero, and reduced by their gcd. For example,
  // 16/12 becomes 4/3.
  for (const StreamAspect& a : aspects)
    for (auto& v : file.video_streams)
      if (v.stream_number == a.stream && a.x > 0 && a.y > 0) {
        const uint32_t g = std::gcd(a.x, a.y);
        v.aspect_x = a.x / g;
        v.aspect_y = a.y / g;
      }

  auto data = ObjectHeader::read(reader);
  if (!data) return data.error();
  if (data->guid != kDataObject) return DecoderError::invalid("Expected ASF Data Object after header");
  // After its 24-byte header the Data Object has 26 more bytes before the first packet. These are
  // skipped, so data_start points at packet 0.
  uint8_t skip[26];
  if (auto st = reader.read_exact(skip); !st) return io_from(st.error());
  file.data_start = reader.position();
  // Checked after the header walk, so a missing File Properties Object and a zero size give the
  // same error.
  if (!have_file_props || file.max_packet_size == 0) return DecoderError::invalid("ASF max packet size is 0");
  if (file.max_packet_size > kMaxPacketSize) return DecoderError::invalid("ASF max packet size too large");
  if (play_duration != 0) {
    // The play duration is in 100 ns units. For example, 50,000,000 gives 5000 ms, and a preroll
    // of 3000 leaves 2000 ms. A result below zero is clamped to 0.
    int64_t ms = int64_t(play_duration / 10000) - int64_t(file.preroll);
    file.duration = uint64_t(std::max<int64_t>(ms, 0));
  }
  return file;
}

}  // namespace zantho::asf
