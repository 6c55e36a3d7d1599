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

// CRC-32/MPEG-2 of a PSI section's bytes.
uint32_t crc32_mpeg(const Bytes& b) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : b) {
    crc ^= uint32_t(byte) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// A PSI section: table id, the syntax header (id, version 0, current), the
// body and its CRC.
Bytes section(uint8_t table_id, uint16_t id, const Bytes& body) {
  Bytes s = {table_id, 0, 0, uint8_t(id >> 8), uint8_t(id), 0xC1, 0, 0};
  s.insert(s.end(), body.begin(), body.end());
  size_t length = s.size() - 3 + 4;
  s[1] = uint8_t(0xB0 | (length >> 8));
  s[2] = uint8_t(length);
  uint32_t crc = crc32_mpeg(s);
  for (int i = 3; i >= 0; --i) s.push_back(uint8_t(crc >> (8 * i)));
  return s;
}

// The association table: each program's number and map PID, after a network entry.
Bytes pat(const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
  Bytes body = {0, 0, 0xE0, 0x10};
  for (auto [number, map_pid] : programs)
    body.insert(body.end(), {uint8_t(number >> 8), uint8_t(number), uint8_t(0xE0 | (map_pid >> 8)), uint8_t(map_pid)});
  return section(0x00, 1, body);
}

// Program 1's map on `pmt_pid`.
Bytes pat(uint16_t pmt_pid) { return pat({{1, pmt_pid}}); }

struct Es {
  uint8_t type;
  uint16_t pid;
  Bytes descriptors = {};
};

// A program's map (program 1 unless told): PCR on the first stream, no
// program descriptors.
Bytes pmt(const std::vector<Es>& streams, uint16_t program = 1) {
  Bytes body = {0xE1, 0x00, 0xF0, 0x00};
  for (const Es& e : streams) {
    body.insert(body.end(), {e.type, uint8_t(0xE0 | (e.pid >> 8)), uint8_t(e.pid),
                             uint8_t(0xF0 | (e.descriptors.size() >> 8)), uint8_t(e.descriptors.size())});
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
  }
  return section(0x02, program, body);
}

// A table's section as the payload of a packet that starts it (pointer field 0).
Bytes table(const Bytes& section) { return cat({{0}, section}); }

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

// AAC carried under the MPEG audio stream id 0xC0 (as ffmpeg writes it): the
// program map's stream types say what each stream is.
TEST(Demux, TransportProgramMapChoosesStreamsByType) {
  Bytes data = cat({ts_packet(0, true, table(pat(0x1000))),
                    ts_packet(0x1000, true, table(pmt({{0x02, 0x100}, {0x0F, 0x101}}))),
                    ts_packet(0x101, true, pes(0xC0, {0xFF, 0xF1, 0x50, 0x80}, 900)),
                    ts_packet(0x100, true, pes(0xE0, {0xB1}, 1800)),
                    ts_packet(0x101, false, {0xFF, 0xFB, 0x90, 0x64}),
                    ts_packet(0x100, false, {0xB2})});
  for (size_t cut : {size_t(0), size_t(200), size_t(188 * 2 + 7)}) {
    Demuxer d;
    std::vector<Packet> out;
    d.push_into(std::span(data).first(cut), std::nullopt, out);
    d.push_into(std::span(data).subspan(cut), std::nullopt, out);
    d.finish_into(out);
    ASSERT_EQ(out.size(), 2u) << "cut " << cut;
    EXPECT_FALSE(out[0].is_audio);
    EXPECT_EQ(out[0].pts, 1800u);
    EXPECT_EQ(out[1].data[0], 0xB2);
    ASSERT_TRUE(d.program_map());
    EXPECT_EQ(d.program_map()->video_pid, 0x100);
    EXPECT_FALSE(d.program_map()->audio_pid);
    EXPECT_EQ(d.program_map()->other_audio, "AAC");
    EXPECT_EQ(d.program_map()->other_video, "");
    EXPECT_EQ(d.program_map()->why_no_audio(), "its sound is AAC, not MPEG audio");
    EXPECT_EQ(d.program_map()->why_no_video(), "");
  }
}

TEST(Demux, TransportProgramMapNamesCodingsItDoesNotGiveOut) {
  struct Case {
    std::vector<Es> streams;
    std::optional<uint16_t> video, audio;
    const char* other_video;
    const char* other_audio;
    const char* why_no_audio = nullptr;  // when the sound is not one the map names
  };
  const Bytes ac3_descriptor = {0x6A, 1, 0};
  const Bytes eac3_registration = {0x05, 4, 'E', 'A', 'C', '3'};
  const Bytes ac4_descriptor = {0x7F, 1, 0x15};  // an extension descriptor we do not read
  const Bytes teletext = {0x56, 5, 'i', 't', 'a', 0x09, 0x00};
  const Bytes subtitles = {0x59, 8, 'i', 't', 'a', 0x10, 0, 1, 0, 1};
  const Case cases[] = {
      {{{0x1B, 0x100}, {0x0F, 0x101}}, std::nullopt, std::nullopt, "H.264", "AAC"},
      {{{0x24, 0x100}, {0x03, 0x101}}, std::nullopt, 0x101, "HEVC", ""},
      {{{0x01, 0x100}, {0x04, 0x101}, {0x0F, 0x102}}, 0x100, 0x101, "", "AAC"},
      {{{0x02, 0x100}, {0x81, 0x101}}, 0x100, std::nullopt, "", "AC-3"},
      {{{0x02, 0x100}, {0x06, 0x101, ac3_descriptor}}, 0x100, std::nullopt, "", "AC-3"},
      {{{0x02, 0x100}, {0x06, 0x101, eac3_registration}}, 0x100, std::nullopt, "", "E-AC-3"},
      // Sound of a type or in a private stream we do not know (DTS without a
      // descriptor, AC-4, MPEG-H): said to be not MPEG audio, by its type.
      {{{0x06, 0x102}, {0x02, 0x100}, {0x90, 0x103}}, 0x100, std::nullopt, "", "",
       "its sound is not MPEG audio (stream type 0x06)"},
      {{{0x02, 0x100}, {0x06, 0x103, ac4_descriptor}}, 0x100, std::nullopt, "", "",
       "its sound is not MPEG audio (stream type 0x06)"},
      {{{0x02, 0x100}, {0x06, 0x104, teletext}, {0x2D, 0x103}}, 0x100, std::nullopt, "", "",
       "its sound is not MPEG audio (stream type 0x2d)"},
      // Teletext, subtitles and private sections are not sound.
      {{{0x02, 0x100}, {0x06, 0x104, teletext}, {0x06, 0x105, subtitles}, {0x05, 0x106}}, 0x100, std::nullopt, "",
       ""},
      {{{0x02, 0x100}}, 0x100, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    Demuxer d;
    std::vector<Packet> out;
    d.push_into(cat({ts_packet(0, true, table(pat(0x1000))), ts_packet(0x1000, true, table(pmt(c.streams))),
                     ts_packet(0x100, true, pes(0xE0, {1})), ts_packet(0x101, true, pes(0xC0, {2}))}),
                std::nullopt, out);
    ASSERT_TRUE(d.program_map());
    EXPECT_EQ(d.program_map()->video_pid, c.video);
    EXPECT_EQ(d.program_map()->audio_pid, c.audio);
    EXPECT_EQ(d.program_map()->other_video, c.other_video);
    EXPECT_EQ(d.program_map()->other_audio, c.other_audio);
    EXPECT_EQ(out.size(), size_t(c.video ? 1 : 0) + size_t(c.audio ? 1 : 0));
    // What the movie player and the media tool say of it.
    const std::string other_video = c.other_video, other_audio = c.other_audio;
    EXPECT_EQ(d.program_map()->why_no_video(),
              c.video || other_video.empty() ? "" : "its video is " + other_video + ", not MPEG-1/2 video");
    EXPECT_EQ(d.program_map()->why_no_audio(), c.audio                ? ""
                                               : c.why_no_audio      ? c.why_no_audio
                                               : other_audio.empty() ? "it has no audio track"
                                                                     : "its sound is " + other_audio + ", not MPEG audio");
  }
}

// A map that names no stream of a kind, MPEG or other: that kind may still
// come, by its PES stream id, from a stream of a type the map leaves unknown
// (0x80 is MPEG-2 video with some broadcasters). Not when it names the kind.
TEST(Demux, TransportKindTheMapDoesNotNameGoesByStreamId) {
  auto run = [](const std::vector<Es>& streams) {
    std::vector<Packet> out;
    Demuxer d;
    d.push_into(cat({ts_packet(0, true, table(pat(0x1000))), ts_packet(0x1000, true, table(pmt(streams))),
                     ts_packet(0x100, true, pes(0xE0, {1})), ts_packet(0x101, true, pes(0xC0, {2})),
                     ts_packet(0x102, true, pes(0xE0, {3}))}),
                std::nullopt, out);
    EXPECT_TRUE(d.program_map());
    std::vector<std::pair<uint8_t, bool>> got;
    for (const auto& p : out) got.push_back({p.data[0], p.is_audio});
    return got;
  };
  using Got = std::vector<std::pair<uint8_t, bool>>;
  EXPECT_EQ(run({{0x80, 0x100}, {0x06, 0x101}}), (Got{{1, false}, {2, true}}));
  // The stream taken for the video is not said to be the sound.
  Demuxer d;
  std::vector<Packet> out;
  d.push_into(cat({ts_packet(0, true, table(pat(0x1000))), ts_packet(0x1000, true, table(pmt({{0x80, 0x100}}))),
                   ts_packet(0x100, true, pes(0xE0, {1}))}),
              std::nullopt, out);
  ASSERT_TRUE(d.program_map());
  EXPECT_EQ(d.program_map()->video_pid, 0x100);
  EXPECT_EQ(d.program_map()->why_no_audio(), "it has no audio track");
  // Named: H.264 and AAC. The unknown stream on 0x102 is not taken for video.
  EXPECT_EQ(run({{0x1B, 0x100}, {0x0F, 0x101}, {0x80, 0x102}}), Got{});
  // A stream the map does not list at all is never taken.
  EXPECT_EQ(run({{0x80, 0x102}}), (Got{{3, false}}));
}

TEST(Demux, TransportTablesAcrossPacketsAndDamagedTables) {
  // A map whose descriptors carry it into a second packet: read whole.
  Bytes long_descriptor = {0x52, 200};  // stream identifier, padded out
  long_descriptor.resize(202, 0x11);
  Bytes map = pmt({{0x02, 0x100, long_descriptor}, {0x0F, 0x101}});
  ASSERT_GT(map.size(), 184u);
  Bytes first = table(map);
  Bytes data = cat({ts_packet(0, true, table(pat(0x1000))), ts_packet(0x1000, true, Bytes(first.begin(), first.begin() + 184)),
                    ts_packet(0x1000, false, Bytes(first.begin() + 184, first.end())),
                    ts_packet(0x101, true, pes(0xC0, {2})), ts_packet(0x100, true, pes(0xE0, {1}))});
  Demuxer d;
  std::vector<Packet> out;
  d.push_into(data, std::nullopt, out);
  ASSERT_TRUE(d.program_map());
  EXPECT_EQ(d.program_map()->other_audio, "AAC");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_FALSE(out[0].is_audio);

  // A map whose CRC fails is not read: the streams go by their stream ids.
  Bytes damaged = pmt({{0x02, 0x100}, {0x0F, 0x101}});
  damaged[damaged.size() - 1] ^= 1;
  Demuxer e;
  out.clear();
  e.push_into(cat({ts_packet(0, true, table(pat(0x1000))), ts_packet(0x1000, true, table(damaged)),
                   ts_packet(0x101, true, pes(0xC0, {2})), ts_packet(0x100, true, pes(0xE0, {1}))}),
              std::nullopt, out);
  EXPECT_FALSE(e.program_map());
  EXPECT_EQ(out.size(), 2u);
}

TEST(Demux, TransportStreamsChosenBeforeTheMapFollowIt) {
  // Picked up mid-stream: packets come before the tables. A stream the map
  // names goes on; one it does not stops.
  Bytes data = cat({ts_packet(0x100, true, pes(0xE0, {1})), ts_packet(0x101, true, pes(0xC0, {2})),
                    ts_packet(0, true, table(pat(0x1000))),
                    ts_packet(0x1000, true, table(pmt({{0x02, 0x100}, {0x0F, 0x101}}))),
                    ts_packet(0x100, false, {3}), ts_packet(0x101, false, {4}), ts_packet(0x101, true, pes(0xC0, {5}))});
  auto out = demux(data);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].data[0], 1);
  EXPECT_EQ(out[1].data[0], 2);
  EXPECT_TRUE(out[1].is_audio);
  EXPECT_EQ(out[2].data[0], 3);
  EXPECT_FALSE(out[2].is_audio);

  // The map names other PIDs: each is taken from its next PES packet start.
  data = cat({ts_packet(0x100, true, pes(0xE0, {1})), ts_packet(0, true, table(pat(0x1000))),
              ts_packet(0x1000, true, table(pmt({{0x02, 0x200}, {0x03, 0x201}}))),
              ts_packet(0x100, false, {3}), ts_packet(0x200, false, {6}), ts_packet(0x201, true, pes(0xC1, {7})),
              ts_packet(0x200, true, pes(0xE0, {8}))});
  out = demux(data);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].data[0], 7);
  EXPECT_TRUE(out[1].is_audio);
  EXPECT_EQ(out[2].data[0], 8);
  EXPECT_FALSE(out[2].is_audio);
}

// A capture of several programs picked up mid-stream: the streams playing
// before the tables keep playing when a program lists them, whichever the
// association table lists first, and even when that program's map comes last.
TEST(Demux, TransportTablesThatComeLateKeepThePlayingProgram) {
  const Bytes tables = cat({ts_packet(0, true, table(pat({{1, 0x1000}, {2, 0x1100}}))),
                            ts_packet(0x1000, true, table(pmt({{0x02, 0x100}, {0x03, 0x101}}, 1)))});
  const Bytes map2 = ts_packet(0x1100, true, table(pmt({{0x02, 0x200}, {0x03, 0x201}, {0x04, 0x202}}, 2)));
  // Program 2's video and its second sound play first.
  Bytes data = cat({ts_packet(0x200, true, pes(0xE0, {1})), ts_packet(0x202, true, pes(0xC0, {2})), tables,
                    ts_packet(0x100, true, pes(0xE0, {0x91})), ts_packet(0x101, true, pes(0xC0, {0x92})),
                    ts_packet(0x200, false, {3}), ts_packet(0x201, true, pes(0xC0, {0x93})), map2,
                    ts_packet(0x100, true, pes(0xE0, {0x94})), ts_packet(0x202, true, pes(0xC0, {4})),
                    ts_packet(0x200, true, pes(0xE0, {5})), tables, map2, ts_packet(0x101, true, pes(0xC0, {0x95})),
                    ts_packet(0x202, false, {6})});
  for (size_t cut : {size_t(0), size_t(188 * 4 + 50), size_t(188 * 9)}) {
    Demuxer d;
    std::vector<Packet> out;
    d.push_into(std::span(data).first(cut), std::nullopt, out);
    d.push_into(std::span(data).subspan(cut), std::nullopt, out);
    std::vector<std::pair<uint8_t, bool>> got;
    for (const auto& p : out) got.push_back({p.data[0], p.is_audio});
    EXPECT_EQ(got, (std::vector<std::pair<uint8_t, bool>>{{1, false}, {2, true}, {3, false}, {4, true}, {5, false},
                                                          {6, true}}))
        << "cut " << cut;
    ASSERT_TRUE(d.program_map());
    EXPECT_EQ(d.program_map()->video_pid, 0x200);
    EXPECT_EQ(d.program_map()->audio_pid, 0x202);
  }

  // Nothing playing yet: the first program listed.
  Demuxer first;
  std::vector<Packet> out;
  first.push_into(cat({map2, tables, ts_packet(0x200, true, pes(0xE0, {1})), ts_packet(0x100, true, pes(0xE0, {2}))}),
                  std::nullopt, out);
  ASSERT_TRUE(first.program_map());
  EXPECT_EQ(first.program_map()->video_pid, 0x100);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data[0], 2);

  // A stream no program lists: the first program's, once every map has come.
  Demuxer unlisted;
  out.clear();
  unlisted.push_into(cat({ts_packet(0x300, true, pes(0xE0, {1})), tables, ts_packet(0x300, false, {2}), map2,
                          ts_packet(0x300, false, {3}), ts_packet(0x100, true, pes(0xE0, {4}))}),
                     std::nullopt, out);
  ASSERT_TRUE(unlisted.program_map());
  EXPECT_EQ(unlisted.program_map()->video_pid, 0x100);
  std::vector<uint8_t> got;
  for (const auto& p : out) got.push_back(p.data[0]);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 4}));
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

Bytes mp2_frame(uint8_t fill = 0) {
  Bytes frame = {0xFF, 0xFD, 0x84, 0x00};  // MPEG-1 layer II 128 kbit/s 48 kHz: 384 bytes
  frame.resize(384, fill);
  return frame;
}

TEST(Mpa, FramingSkipsGarbageAndWaitsForWholeFrames) {
  Bytes data = cat({{0x12, 0xFF, 0x00}, mp2_frame(), mp2_frame(), mp2_frame()});
  std::vector<size_t> sizes;
  MpaAudioDecoder dec([&](MpaLayer layer) {
    EXPECT_EQ(layer, MpaLayer::II);
    return std::make_unique<CountingBackend>(&sizes);
  });
  std::vector<AudioBlock> blocks;
  EXPECT_TRUE(dec.push(std::span(data).first(200), 90000, blocks).ok());
  EXPECT_TRUE(blocks.empty());
  // The first frame is whole but waits for the next one's header.
  EXPECT_TRUE(dec.push(std::span(data).subspan(200, 187), std::nullopt, blocks).ok());
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(dec.push(std::span(data).subspan(387, 4), std::nullopt, blocks).ok());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(dec.push(std::span(data).subspan(391), 180000, blocks).ok());
  ASSERT_EQ(blocks.size(), 2u);
  // The stream ends where the last frame does: it is decoded too.
  EXPECT_TRUE(dec.finish(blocks).ok());
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(sizes, (std::vector<size_t>{384, 384, 384}));
  EXPECT_EQ(blocks[0].clock_ms, 1000 + 24);
  EXPECT_EQ(blocks[1].clock_ms, 1000 + 48);
  // The second time stamp came with bytes inside the second frame: it holds
  // from the third, the first frame to start in its packet.
  EXPECT_EQ(blocks[2].clock_ms, 2000 + 24);
}

// Bytes that are not MPEG audio hold frame headers here and there; a frame is
// taken only when the header of a frame of the same stream follows it, or
// when the stream ends with it.
TEST(Mpa, FrameTakenOnlyWhenTheNextHeaderFollows) {
  struct Case {
    const char* name;
    Bytes data;
    size_t frames;
  };
  Bytes layer3_header = {0xFF, 0xFB, 0x90, 0x64};
  Bytes other_rate = mp2_frame();
  other_rate[2] = 0x88;  // 44.1 kHz: another stream
  Bytes cut_frame = mp2_frame();
  cut_frame.resize(100);
  const Case cases[] = {
      {"a lone header in other bytes", cat({Bytes(50, 0x21), mp2_frame(0x33), Bytes(500, 0x44)}), 0},
      {"a header at its length of another layer", cat({mp2_frame(0x33), layer3_header, Bytes(500, 0x44)}), 0},
      {"a header at its length of another rate", cat({mp2_frame(0x33), other_rate, Bytes(10, 0x44)}), 0},
      {"bytes after the last frame", cat({mp2_frame(), mp2_frame(), Bytes(10, 0x44)}), 1},
      {"a frame cut short at the end", cat({mp2_frame(), mp2_frame(), cut_frame}), 2},
      {"garbage between frames", cat({mp2_frame(), Bytes{1, 2, 3}, mp2_frame(), mp2_frame()}), 2},
      {"frames alone", cat({mp2_frame(), mp2_frame(), mp2_frame()}), 3},
  };
  for (const auto& c : cases) {
    std::vector<size_t> sizes;
    MpaAudioDecoder dec([&](MpaLayer) { return std::make_unique<CountingBackend>(&sizes); });
    std::vector<AudioBlock> blocks;
    for (size_t i = 0; i < c.data.size(); i += 97)
      EXPECT_TRUE(dec.push(std::span(c.data).subspan(i, std::min<size_t>(97, c.data.size() - i)), std::nullopt, blocks).ok());
    EXPECT_TRUE(dec.finish(blocks).ok());
    EXPECT_EQ(blocks.size(), c.frames) << c.name;
    EXPECT_EQ(sizes.size(), c.frames) << c.name;
  }
}

}  // namespace
}  // namespace zantho::mpeg2::test
