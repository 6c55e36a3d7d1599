// Container recognition, PES parsing, transport and program stream cutting,
// and MPEG audio framing.
#include <gtest/gtest.h>

#include "mpeg/demux.hpp"
#include "mpeg/mpa.hpp"

namespace zantho::mpeg2::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A PES packet with an MPEG-2 header and an optional PTS.
Bytes pes(uint8_t id, const Bytes& payload, std::optional<uint64_t> pts = std::nullopt) {
  Bytes h = {0, 0, 1, id, 0, 0, 0x80, uint8_t(pts ? 0x80 : 0), uint8_t(pts ? 5 : 0)};
  if (pts) {
    uint64_t p = *pts;
    h.push_back(uint8_t(0x21 | ((p >> 29) & 0x0E)));
    h.push_back(uint8_t(p >> 22));
    h.push_back(uint8_t(((p >> 14) & 0xFE) | 1));
    h.push_back(uint8_t(p >> 7));
    h.push_back(uint8_t(((p << 1) & 0xFE) | 1));
  }
  h.insert(h.end(), payload.begin(), payload.end());
  size_t len = h.size() - 6;
  h[4] = uint8_t(len >> 8);
  h[5] = uint8_t(len);
  return h;
}

Bytes pack_header() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8}; }

// One transport packet: header, optional adaptation field of `af_len`, payload padded with 0xFF.
Bytes ts_packet(uint16_t pid, bool unit_start, const Bytes& payload, int af_len = -1, bool has_payload = true) {
  Bytes p = {0x47, uint8_t((unit_start ? 0x40 : 0) | (pid >> 8)), uint8_t(pid),
             uint8_t(0x10 * ((af_len >= 0 ? 2 : 0) | (has_payload ? 1 : 0)))};
  if (af_len >= 0) {
    p.push_back(uint8_t(af_len));
    for (int i = 0; i < af_len && p.size() < 188; ++i) p.push_back(0xFF);
  }
  p.insert(p.end(), payload.begin(), payload.end());
  p.resize(188, 0xFF);
  return p;
}

std::vector<Packet> demux(const Bytes& data, std::initializer_list<size_t> cuts = {}) {
  Demuxer d;
  std::vector<Packet> out;
  size_t pos = 0;
  for (size_t cut : cuts) {
    d.push_into(std::span(data).subspan(pos, cut - pos), std::nullopt, out);
    pos = cut;
  }
  d.push_into(std::span(data).subspan(pos), std::nullopt, out);
  d.finish_into(out);
  return out;
}

TEST(Pes, Mpeg2HeaderWithPts) {
  auto p = pes(0xE0, {9, 9}, 0x1'2345'6789ull);
  auto h = parse_pes_header(p);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->payload_offset, 14u);
  EXPECT_EQ(h->pts, 0x1'2345'6789ull);
  EXPECT_FALSE(parse_pes_header(std::span(p).first(8)));
  Bytes no_prefix = p;
  no_prefix[2] = 2;
  EXPECT_FALSE(parse_pes_header(no_prefix));
}

TEST(Pes, Mpeg1HeaderWithStuffingAndBufferFields) {
  // Stuffing, STD buffer fields, then a PTS (90000).
  Bytes p = {0, 0, 1, 0xC0, 0, 0, 0xFF, 0xFF, 0x60, 0x20, 0x21, 0x00, 0x05, 0xBF, 0x21, 0xAA};
  auto h = parse_pes_header(p);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->payload_offset, 15u);
  EXPECT_EQ(h->pts, 90000u);
  // No time stamps (0x0F), and a header cut inside its PTS.
  Bytes none = {0, 0, 1, 0xE0, 0, 0, 0x0F, 0xAA, 0xBB};
  EXPECT_EQ(parse_pes_header(none)->payload_offset, 7u);
  EXPECT_FALSE(parse_pes_header(none)->pts);
  Bytes cut = {0, 0, 1, 0xE0, 0, 0, 0x21, 0x00, 0x05};
  EXPECT_EQ(parse_pes_header(cut)->payload_offset, 6u);
  EXPECT_FALSE(parse_pes_header(cut)->pts);
}

TEST(Demux, ElementaryStreamIsAllVideo) {
  Bytes es = {0, 0, 1, 0xB3, 1, 2, 3, 4, 5};
  auto out = demux(es);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].is_audio);
  EXPECT_EQ(out[0].data, es);
}

TEST(Demux, ProgramStreamPacketCutByChunkIsEmittedWhole) {
  Bytes video = pes(0xE0, Bytes(300, 0x11), 3600);
  Bytes data = cat({pack_header(), video, pes(0xC0, {0xFF, 0xFB}, 0)});
  auto out = demux(data, {pack_header().size() + 100});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].data, Bytes(300, 0x11));
  EXPECT_EQ(out[0].pts, 3600u);
  EXPECT_FALSE(out[0].is_audio);
  EXPECT_TRUE(out[1].is_audio);
}

TEST(Demux, ProgramStreamSkipsOtherPacketsByLengthAndKeepsFirstStreams) {
  // Private data that looks like a video packet inside, a padding packet, a
  // second video and a second audio stream: only 0xE0 and 0xC0 come out.
  Bytes fake = pes(0xE0, {0x66, 0x66});
  Bytes data = cat({pack_header(), pes(0xE0, {1}), pes(0xBD, cat({{0x80}, fake})), pes(0xBE, Bytes(20, 0xFF)),
                    pes(0xE1, {2}), pes(0xC0, {3}), pes(0xC1, {4}), pes(0xE0, {5})});
  auto out = demux(data);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].data, Bytes{1});
  EXPECT_EQ(out[1].data, Bytes{3});
  EXPECT_TRUE(out[1].is_audio);
  EXPECT_EQ(out[2].data, Bytes{5});
}

TEST(Demux, UnboundedProgramStreamPacketIsNotBufferedWithoutEnd) {
  Bytes head = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};  // video, length 0
  Bytes data = cat({pack_header(), head, Bytes((1 << 20) + 10, 0x55)});
  Demuxer d;
  std::vector<Packet> out;
  d.push_into(data, std::nullopt, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data.size(), (1u << 20) + 10);
}

TEST(Demux, TransportFindsStreamsInTheirOwnOrder) {
  Bytes data = cat({ts_packet(0x101, true, pes(0xC0, {0xA1}, 900)),
                    ts_packet(0x100, false, {0x99}),  // video pid not known yet
                    ts_packet(0x100, true, pes(0xE0, {0xB1}, 1800)),
                    ts_packet(0x100, false, {0xB2}, 10),
                    ts_packet(0x100, false, {0xB3}, 183),  // adaptation field fills it: skipped
                    ts_packet(0x100, false, {0xB4}, 5, false),  // no payload
                    ts_packet(0x102, true, pes(0xE1, {0xC1}))});
  auto out = demux(data);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].is_audio);
  EXPECT_EQ(out[0].pts, 900u);
  EXPECT_FALSE(out[1].is_audio);
  EXPECT_EQ(out[1].pts, 1800u);
  EXPECT_EQ(out[1].data[0], 0xB1);
  EXPECT_EQ(out[2].data[0], 0xB2);
  EXPECT_FALSE(out[2].pts);
}

TEST(Demux, ShortFirstChunkDoesNotDecideTheContainer) {
  Bytes data;
  for (int i = 0; i < 4; ++i) data = cat({data, ts_packet(0x100, true, pes(0xE0, {uint8_t(i)}))});
  auto out = demux(data, {3, 190});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3].data[0], 3);
}

TEST(Mpa, HeaderTable) {
  struct Case {
    Bytes header;
    std::optional<uint32_t> len;
    MpaLayer layer;
  };
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 417, MpaLayer::III},  // MPEG-1 layer III 128 kbit/s 44.1 kHz
      {{0xFF, 0xFB, 0x92, 0x64}, 418, MpaLayer::III},  // padded
      {{0xFF, 0xFD, 0x84, 0x00}, 384, MpaLayer::II},   // MPEG-1 layer II 128 kbit/s 48 kHz
      {{0xFF, 0xFF, 0x90, 0x00}, 312, MpaLayer::I},    // MPEG-1 layer I 288 kbit/s 44.1 kHz
      {{0xFF, 0xF3, 0x90, 0x00}, 261, MpaLayer::III},  // MPEG-2 layer III 80 kbit/s 22.05 kHz
      {{0xFF, 0xFB, 0x00, 0x00}, std::nullopt, MpaLayer::III},  // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, std::nullopt, MpaLayer::III},  // bitrate 15
      {{0xFF, 0xFB, 0x9C, 0x00}, std::nullopt, MpaLayer::III},  // rate index 3
      {{0xFF, 0xEB, 0x90, 0x00}, std::nullopt, MpaLayer::III},  // version 01
      {{0xFF, 0xF9, 0x90, 0x00}, std::nullopt, MpaLayer::III},  // layer 00
      {{0xFE, 0xFB, 0x90, 0x64}, std::nullopt, MpaLayer::III},
      {{0xFF, 0xFB, 0x90}, std::nullopt, MpaLayer::III},
  };
  for (const auto& c : cases) {
    auto h = MpaHeader::parse(c.header);
    ASSERT_EQ(h.has_value(), c.len.has_value()) << int(c.header.size() > 2 ? c.header[2] : 0);
    if (h) {
      EXPECT_EQ(h->frame_len, *c.len);
      EXPECT_EQ(h->layer, c.layer);
    }
  }
}

class CountingBackend : public MpegAudioBackend {
 public:
  explicit CountingBackend(std::vector<size_t>* sizes) : sizes_(sizes) {}
  MpaDecoded decode_frame(std::span<const uint8_t> frame, std::vector<float>& out) override {
    sizes_->push_back(frame.size());
    out.assign(1152, 0.5f);
    return {MpaDecoded::Status::Ok, {}, 48000, 1, 1152};
  }
  std::vector<size_t>* sizes_;
};

TEST(Mpa, FramingSkipsGarbageAndWaitsForWholeFrames) {
  Bytes frame = {0xFF, 0xFD, 0x84, 0x00};  // 384 bytes
  frame.resize(384, 0x00);
  Bytes data = cat({{0x12, 0xFF, 0x00}, frame, {0x01, 0x02, 0x03}, frame});
  std::vector<size_t> sizes;
  MpaAudioDecoder dec([&](MpaLayer layer) {
    EXPECT_EQ(layer, MpaLayer::II);
    return std::make_unique<CountingBackend>(&sizes);
  });
  std::vector<AudioBlock> blocks;
  EXPECT_TRUE(dec.push(std::span(data).first(200), 90000, blocks).ok());
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(dec.push(std::span(data).subspan(200), std::nullopt, blocks).ok());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(sizes, (std::vector<size_t>{384, 384}));
  EXPECT_EQ(blocks[0].clock_ms, 1000 + 24);
  EXPECT_EQ(blocks[1].clock_ms, 1000 + 48);
}

}  // namespace
}  // namespace zantho::mpeg2::test
