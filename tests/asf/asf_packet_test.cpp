// Data packets and reassembly, with packets ffmpeg's muxer never writes.
#include <gtest/gtest.h>

#include <numeric>

#include "asf_writer.hpp"
#include "asf/asf_file.hpp"

namespace zantho::asf {
namespace {

using namespace test;

constexpr uint32_t kPacket = 2048;

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::vector<uint8_t>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(from + n));
}

// An ASF file with video stream 1 and audio stream 2, and its packets.
struct Demux {
  MemorySource src;
  AsfFile file;
  explicit Demux(const std::vector<std::vector<uint8_t>>& packets, AudioDesc audio = AudioDesc{},
                 uint32_t min_packet = kPacket)
      : src(make(packets, audio, min_packet)) {
    auto f = AsfFile::open(src);
    EXPECT_TRUE(f.ok()) << f.error().to_string();
    file = std::move(f.value());
  }
  static std::vector<uint8_t> make(const std::vector<std::vector<uint8_t>>& packets, const AudioDesc& audio,
                                   uint32_t min_packet) {
    FileProps p;
    p.packets = packets.size();
    p.preroll = 1000;
    p.max_packet = kPacket;
    p.min_packet = min_packet;
    return asf_file({file_properties(p), video_stream(1, 16, 16, "WMV2", {0, 0, 0, 0}), audio_stream(audio)}, packets);
  }
  std::vector<AsfPayload> next() {
    auto r = file.read_packet(src);
    EXPECT_TRUE(r.ok()) << r.error().to_string();
    return r.ok() ? std::move(r.value()) : std::vector<AsfPayload>{};
  }
};

Payload frag(uint32_t number, uint32_t offset, uint32_t size, const std::vector<uint8_t>& data, uint32_t time = 2000,
             bool key = true) {
  Payload p;
  p.stream = 1;
  p.key = key;
  p.object_number = number;
  p.offset = offset;
  p.object_size = size;
  p.time = time;
  p.data = data;
  return p;
}

TEST(AsfPacket, SinglePayloadPacketAndPreroll) {
  auto obj = pattern(1500, 1);
  Demux d({packet({frag(0, 0, 1500, obj, 5040)}, kPacket, false), packet({frag(1, 0, 10, pattern(10, 2), 400)}, kPacket, false)});
  auto a = d.next();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].data, obj);
  EXPECT_EQ(a[0].pts, 4040u);
  EXPECT_TRUE(a[0].key);
  auto b = d.next();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].pts, 0u);  // 400 - 1000, floored
  EXPECT_EQ(b[0].signed_pts, -600);
  auto end = d.file.read_packet(d.src);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().kind, DecoderError::Kind::EndOfStream);
}

TEST(AsfPacket, FragmentsJoinAcrossPacketsByCoverage) {
  auto obj = pattern(900, 3);
  // In order over three packets.
  Demux in_order({packet({frag(5, 0, 900, slice(obj, 0, 300))}, kPacket),
                     packet({frag(5, 300, 900, slice(obj, 300, 300))}, kPacket),
                     packet({frag(5, 600, 900, slice(obj, 600, 300))}, kPacket)});
  EXPECT_TRUE(in_order.next().empty());
  EXPECT_TRUE(in_order.next().empty());
  auto done = in_order.next();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].data, obj);
  EXPECT_EQ(done[0].object_number, 5u);

  // After the first fragment the others may come in any order.
  Demux shuffled({packet({frag(5, 0, 900, slice(obj, 0, 300)), frag(5, 600, 900, slice(obj, 600, 300)),
                             frag(5, 300, 900, slice(obj, 300, 300))},
                            kPacket)});
  auto s = shuffled.next();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].data, obj);

  // A fragment that arrives before the object's start is lost with it.
  Demux late_start({packet({frag(5, 300, 900, slice(obj, 300, 300)), frag(5, 0, 900, slice(obj, 0, 300)),
                               frag(5, 600, 900, slice(obj, 600, 300))},
                              kPacket)});
  EXPECT_TRUE(late_start.next().empty());

  // Repeated bytes count once: 900 bytes received, 600..899 never seen.
  Demux overlap({packet({frag(5, 0, 900, slice(obj, 0, 300)), frag(5, 0, 900, slice(obj, 0, 300)),
                            frag(5, 300, 900, slice(obj, 300, 300))},
                           kPacket)});
  EXPECT_TRUE(overlap.next().empty());
}

TEST(AsfPacket, NewObjectNumberRestartsTheSlot) {
  auto a = pattern(600, 10), b = pattern(600, 90);
  Demux d({packet({frag(1, 0, 600, slice(a, 0, 300)), frag(2, 0, 600, slice(b, 0, 300)),
                      frag(2, 300, 600, slice(b, 300, 300))},
                     kPacket)});
  auto done = d.next();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].object_number, 2u);
  EXPECT_EQ(done[0].data, b);
}

TEST(AsfPacket, ImplausibleObjectSizeIsNeverAllocated) {
  Demux d({packet({frag(1, 0, 0xFFFFFFF0u, pattern(100, 1))}, kPacket)});
  EXPECT_TRUE(d.next().empty());
}

TEST(AsfPacket, CompressedPayloadThenAnOrdinaryOne) {
  // Sub-payload lengths are one byte each.
  auto s3 = pattern(100, 3);
  Bytes body;
  body.u8(200).add(pattern(200, 4)).u8(250).add(pattern(250, 5)).u8(100).add(s3);
  Payload c;
  c.stream = 1;
  c.key = false;
  c.rep_len = 1;
  c.rep_bytes = {40};
  c.offset = 4000;  // presentation time of the first sub-payload
  c.data = body.v;
  Payload after = frag(7, 0, 20, pattern(20, 9), 4500);
  Demux d({packet({c, after}, kPacket)});
  auto out = d.next();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].data.size(), 200u);
  EXPECT_EQ(out[1].data.size(), 250u);
  EXPECT_EQ(out[2].data, s3);
  EXPECT_EQ(out[0].signed_pts, 3000);
  EXPECT_EQ(out[1].signed_pts, 3040);
  EXPECT_EQ(out[2].signed_pts, 3080);
  EXPECT_FALSE(out[0].key);  // sub-payloads keep their payload's key flag
  EXPECT_EQ(out[3].data, pattern(20, 9));
}

TEST(AsfPacket, ReplicatedDataLengths) {
  // Length 0: the payload is passed on whole with the previous payload's time.
  Payload whole;
  whole.stream = 1;
  whole.key = true;
  whole.rep_len = 0;
  whole.data = pattern(30, 1);
  Demux zero({packet({frag(1, 0, 10, pattern(10, 0), 3000), whole}, kPacket)});
  auto z = zero.next();
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(z[1].data, pattern(30, 1));
  EXPECT_EQ(z[1].pts, 2000u);

  // Lengths 2..7 end the packet without an error.
  for (uint32_t len : {2u, 4u, 7u}) {
    Payload odd;
    odd.stream = 1;
    odd.rep_len = len;
    odd.rep_bytes.assign(len, 0);
    odd.data = pattern(10, 2);
    Demux d({packet({frag(1, 0, 10, pattern(10, 0)), odd, frag(2, 0, 10, pattern(10, 3))}, kPacket)});
    EXPECT_EQ(d.next().size(), 1u) << len;
  }
}

TEST(AsfPacket, ErrorCorrectionPaddingAndTruncation) {
  // Error-correction data in front: flag byte 0x82 and two bytes.
  auto p = packet({frag(1, 0, 10, pattern(10, 0))}, kPacket - 3);
  p.insert(p.begin(), {0x82, 0x00, 0x00});
  Demux ec({p});
  EXPECT_EQ(ec.next().size(), 1u);

  // Padding as long as the packet: no payloads.
  Demux padded({packet({frag(1, 0, 10, pattern(10, 0))}, kPacket, true, kPacket)});
  EXPECT_TRUE(padded.next().empty());

  // A declared packet length beyond the buffer lets a payload header run
  // past it: the packet is refused with an error.
  Bytes raw;
  raw.u8(0x51).u8(0x5D).u16(60000).u16(0).u32(0).u16(0).u8(0x82);
  raw.u8(0x81).u8(0).u32(0).u8(8).u32(uint32_t(kPacket - 32)).u32(2000).u16(uint32_t(kPacket - 32)).add(pattern(kPacket - 32, 1));
  raw.u8(0x81).u8(1);
  ASSERT_EQ(raw.v.size(), kPacket);
  MemorySource src(Demux::make({raw.v}, AudioDesc{}, kPacket));
  auto f = AsfFile::open(src);
  ASSERT_TRUE(f.ok());
  auto r = f->read_packet(src);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "ASF packet truncated");

  // A short last packet is the end of the stream.
  auto bytes = Demux::make({packet({frag(1, 0, 10, pattern(10, 0))}, kPacket)}, AudioDesc{}, kPacket);
  bytes.resize(bytes.size() - 1);
  MemorySource short_src(bytes);
  auto sf = AsfFile::open(short_src);
  ASSERT_TRUE(sf.ok());
  EXPECT_EQ(sf->read_packet(short_src).error().kind, DecoderError::Kind::EndOfStream);
}

TEST(AsfPacket, AudioSpreadingIsUndone) {
  AudioDesc spread;
  spread.spread = true;
  spread.span = 2;
  spread.packet_len = 512;
  spread.chunk_len = 256;
  std::vector<uint8_t> object(1024);
  for (size_t i = 0; i < object.size(); ++i) object[i] = uint8_t(i / 256);  // chunks 0 1 2 3
  Payload a = frag(0, 0, 1024, object);
  a.stream = 2;
  a.key = false;
  Payload small = frag(1, 0, 512, slice(object, 0, 512));
  small.stream = 2;
  Demux d({packet({a, small}, kPacket)}, spread);
  auto out = d.next();
  ASSERT_EQ(out.size(), 2u);
  // Output chunk i is input chunk i / 2 + 2 * (i % 2): 0 2 1 3.
  EXPECT_EQ(out[0].data[0], 0);
  EXPECT_EQ(out[0].data[256], 2);
  EXPECT_EQ(out[0].data[512], 1);
  EXPECT_EQ(out[0].data[768], 3);
  EXPECT_TRUE(out[0].key);  // audio objects are key objects
  EXPECT_EQ(out[1].data, slice(object, 0, 512));  // not span x packet length: unchanged
}

TEST(FrameAssembler, RangesAndBounds) {
  FrameAssembler fa;
  auto part = [](uint32_t number, uint32_t offset, uint32_t size, size_t n) {
    AsfPayload p;
    p.object_number = number;
    p.stream_number = 1;
    p.offset = offset;
    p.object_size = size;
    p.data = pattern(n, uint8_t(offset));
    return p;
  };
  EXPECT_FALSE(fa.push(part(1, 0, 200, 100)));
  auto done = fa.push(part(1, 100, 200, 100));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->data.size(), 200u);
  EXPECT_FALSE(fa.push(part(2, 0, 200, 100)));
  EXPECT_FALSE(fa.push(part(2, 150, 200, 50)));
  // Whole objects pass straight through.
  EXPECT_TRUE(fa.push(part(3, 0, 10, 10)));
  // Unfinished entries are bounded.
  for (uint32_t n = 100; n < 300; ++n) fa.push(part(n, 0, 100, 10));
  EXPECT_LE(fa.pending(), FrameAssembler::kMaxPending);
}

}  // namespace
}  // namespace zantho::asf
