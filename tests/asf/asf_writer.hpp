// A small test-only writer of ASF files, for packet layouts ffmpeg's muxer
// never produces: audio spreading, compressed payloads, short replicated
// data, single-payload packets, padding and fragments in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zantho::asf::test {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) { v.push_back(uint8_t(x)); return *this; }
  Bytes& u16(uint32_t x) { u8(x); return u8(x >> 8); }
  Bytes& u32(uint32_t x) { u16(x); return u16(x >> 16); }
  Bytes& u64(uint64_t x) { u32(uint32_t(x)); return u32(uint32_t(x >> 32)); }
  Bytes& add(const std::vector<uint8_t>& b) { v.insert(v.end(), b.begin(), b.end()); return *this; }
  Bytes& zeros(size_t n) { v.insert(v.end(), n, 0); return *this; }
  Bytes& guid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
    u32(a).u16(b).u16(c);
    for (int i = 7; i >= 0; --i) u8(uint32_t(d >> (8 * i)));
    return *this;
  }
};

enum class Guid { Header, FileProperties, StreamProperties, AudioMedia, VideoMedia, Data, Other };

inline Bytes& put_guid(Bytes& b, Guid g) {
  switch (g) {
    case Guid::Header: return b.guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
    case Guid::FileProperties: return b.guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365ull);
    case Guid::StreamProperties: return b.guid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365ull);
    case Guid::AudioMedia: return b.guid(0xF8699E40, 0x5B4D, 0x11CF, 0xA8FD00805F5C442Bull);
    case Guid::VideoMedia: return b.guid(0xBC19EFC0, 0x5B4D, 0x11CF, 0xA8FD00805F5C442Bull);
    case Guid::Data: return b.guid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6Cull);
    case Guid::Other: return b.guid(0x12345678, 0x1111, 0x2222, 0x0102030405060708ull);
  }
  return b;
}

inline std::vector<uint8_t> object(Guid g, const std::vector<uint8_t>& body) {
  Bytes b;
  put_guid(b, g).u64(24 + body.size()).add(body);
  return b.v;
}

struct FileProps {
  uint64_t packets = 0;
  uint64_t play_duration = 0;  // 100 ns
  uint32_t preroll = 0;
  uint32_t min_packet = 0;
  uint32_t max_packet = 0;
};

inline std::vector<uint8_t> file_properties(const FileProps& p) {
  Bytes b;
  b.zeros(32).u64(p.packets).u64(p.play_duration).u64(0).u64(p.preroll).u32(2).u32(p.min_packet).u32(p.max_packet).u32(0);
  return object(Guid::FileProperties, b.v);
}

inline std::vector<uint8_t> video_stream(uint8_t number, uint32_t width, int32_t height, const char* fourcc,
                                         const std::vector<uint8_t>& extradata) {
  Bytes t;
  t.u32(width).u32(uint32_t(height)).u8(2).u16(uint32_t(40 + extradata.size()));
  t.u32(uint32_t(40 + extradata.size())).u32(width).u32(uint32_t(height)).u16(1).u16(24);
  for (int i = 0; i < 4; ++i) t.u8(uint8_t(fourcc[i]));
  t.zeros(20).add(extradata);
  Bytes b;
  put_guid(b, Guid::VideoMedia);
  put_guid(b, Guid::Other);
  b.u64(0).u32(uint32_t(t.v.size())).u32(0).u16(number).u32(0).add(t.v);
  return object(Guid::StreamProperties, b.v);
}

struct AudioDesc {
  uint8_t number = 2;
  uint16_t tag = 0x161;
  std::vector<uint8_t> extradata;
  bool spread = false;
  uint8_t span = 0;
  uint16_t packet_len = 0, chunk_len = 0;
  uint32_t extra_type_bytes = 0;  // bytes after the extradata inside the format
};

inline std::vector<uint8_t> audio_stream(const AudioDesc& a) {
  Bytes t;
  t.u16(a.tag).u16(2).u32(44100).u32(16000).u16(4459).u16(16).u16(uint32_t(a.extradata.size())).add(a.extradata);
  t.zeros(a.extra_type_bytes);
  Bytes ec;
  if (a.spread) ec.u8(a.span).u16(a.packet_len).u16(a.chunk_len).u16(1).u8(0);
  Bytes b;
  put_guid(b, Guid::AudioMedia);
  put_guid(b, Guid::Other);
  b.u64(0).u32(uint32_t(t.v.size())).u32(uint32_t(ec.v.size())).u16(a.number).u32(0).add(t.v).add(ec.v);
  return object(Guid::StreamProperties, b.v);
}

// One record of a Metadata object: a stream's named number (type 3 DWORD,
// 5 WORD, 4 QWORD) or any other type with its raw bytes.
struct MetadataRecord {
  uint16_t stream = 0;
  std::string name;
  uint16_t type = 3;
  std::vector<uint8_t> data;
  uint32_t stated_length = 0;  // written as the data length when not 0
};

// A Header Extension object holding one Metadata object of `records`.
inline std::vector<uint8_t> header_extension(const std::vector<MetadataRecord>& records) {
  Bytes meta;
  meta.u16(uint32_t(records.size()));
  for (const auto& r : records) {
    Bytes name;
    for (char ch : r.name) name.u16(uint8_t(ch));
    name.u16(0);
    meta.u16(0).u16(r.stream).u16(uint32_t(name.v.size())).u16(r.type);
    meta.u32(r.stated_length ? r.stated_length : uint32_t(r.data.size()));
    meta.add(name.v).add(r.data);
  }
  Bytes metadata;
  metadata.guid(0xC5F8CBEA, 0x5BAF, 0x4877, 0x8467AA8C44FA4CCAull).u64(24 + meta.v.size()).add(meta.v);
  Bytes b;
  b.guid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365ull).u16(6).u32(uint32_t(metadata.v.size())).add(metadata.v);
  Bytes out;
  out.guid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365ull).u64(24 + b.v.size()).add(b.v);
  return out.v;
}

inline std::vector<uint8_t> asf_file(const std::vector<std::vector<uint8_t>>& children,
                                     const std::vector<std::vector<uint8_t>>& packets) {
  Bytes body;
  body.u32(uint32_t(children.size())).u8(1).u8(2);
  for (const auto& c : children) body.add(c);
  Bytes out;
  out.add(object(Guid::Header, body.v));
  Bytes data;
  data.zeros(16).u64(packets.size()).u16(0x0101);
  for (const auto& p : packets) data.add(p);
  out.add(object(Guid::Data, data.v));
  return out.v;
}

// One payload of a packet. rep_len 8 writes object size and time; other
// lengths write `rep_bytes` as they are (1 = compressed payload, byte = delta).
struct Payload {
  uint8_t stream = 1;
  bool key = false;
  uint32_t object_number = 0;
  uint32_t offset = 0;
  uint32_t rep_len = 8;
  uint32_t object_size = 0;
  uint32_t time = 0;
  std::vector<uint8_t> rep_bytes;
  std::vector<uint8_t> data;
};

// A packet with u8 object numbers, u32 offsets, u8 replicated lengths and u16
// payload lengths; padded with zeros to packet_size.
inline std::vector<uint8_t> packet(const std::vector<Payload>& payloads, uint32_t packet_size, bool multiple = true,
                                   uint32_t explicit_padding = 0, int declared_length = -1) {
  Bytes b;
  uint8_t L = uint8_t((multiple ? 1 : 0) | (2 << 3) /* padding u16 */ | (declared_length >= 0 ? (2 << 5) : 0));
  b.u8(L).u8(0x5D);  // replicated u8, offset u32, object number u8
  if (declared_length >= 0) b.u16(uint32_t(declared_length));
  size_t padding_pos = b.v.size();
  b.u16(0);
  b.u32(0).u16(0);
  if (multiple) b.u8(0x80 | uint32_t(payloads.size()));
  for (const auto& p : payloads) {
    b.u8((p.key ? 0x80u : 0u) | p.stream).u8(p.object_number).u32(p.offset).u8(p.rep_len);
    if (p.rep_len >= 8) {
      b.u32(p.object_size).u32(p.time).zeros(p.rep_len - 8);
    } else {
      b.add(p.rep_bytes);
    }
    if (multiple) b.u16(uint32_t(p.data.size()));
    b.add(p.data);
  }
  uint32_t padding = explicit_padding ? explicit_padding : uint32_t(packet_size - b.v.size());
  b.v[padding_pos] = uint8_t(padding);
  b.v[padding_pos + 1] = uint8_t(padding >> 8);
  b.v.resize(packet_size, 0);
  return b.v;
}

}  // namespace zantho::asf::test
