// The walk over an MP4 file's tables before the MP4 reader opens it: valid
// movies and sounds pass, files that declare more samples than they hold are
// refused, wherever the table hides.
#include "platform/libav/mp4_index_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>

#include "support/mp4_boxes.hpp"

#ifndef ZANTHO_MOVIE_FIXTURES
#error "ZANTHO_MOVIE_FIXTURES must name tests/movie/fixtures"
#endif

namespace zantho::test {
namespace {

using mp4::Bytes;
const std::filesystem::path kFixtures = ZANTHO_MOVIE_FIXTURES;

// A movie fixture, or a sound one ("audio/NAME").
Bytes fixture(std::string_view name) {
  const bool sound = name.starts_with("audio/");
  const std::filesystem::path path = sound ? std::filesystem::path(ZANTHO_SOURCE_DIR) / "tests/audio/fixtures" /
                                                 name.substr(6)
                                           : kFixtures / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

Status check(const Bytes& file, const platform::Mp4IndexLimits& limits = {}) {
  const platform::ReadAt read_at = [&](uint64_t at, std::span<uint8_t> out) -> Result<size_t> {
    if (at >= file.size()) return size_t{0};
    const size_t n = std::min<size_t>(out.size(), file.size() - size_t(at));
    std::memcpy(out.data(), file.data() + at, n);
    return n;
  };
  return platform::check_mp4_index(read_at, file.size(), limits);
}

std::string why(const Status& st) { return st.ok() ? "accepted" : st.error().to_string(); }

TEST(Mp4IndexCheck, ValidFilesAndOtherContentPass) {
  for (const char* name : {"clip_h264.mp4", "clip_h264_fragmented.mp4", "clip_h264_10bit.mp4", "sound_pcm.mov"})
    EXPECT_TRUE(check(fixture(name)).ok()) << name << ": " << why(check(fixture(name)));
  Bytes noise(40000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 2654435761u >> 13);
  Bytes wav(44, 0);
  std::memcpy(wav.data(), "RIFF\x24\0\0\0WAVEfmt ", 16);
  for (const Bytes& other : {Bytes{}, Bytes{1, 2, 3}, noise, wav}) EXPECT_TRUE(check(other).ok()) << why(check(other));
}

// Sound of constant-size samples lasting one tick each is indexed by chunk:
// 8000 samples in one chunk take 8 entries, while the same samples of two
// ticks each take one entry a sample.
TEST(Mp4IndexCheck, ConstantSizeSoundIsCountedByChunk) {
  platform::Mp4IndexLimits limits;
  limits.max_index_entries = 100;
  Bytes pcm = fixture("sound_pcm.mov");
  EXPECT_TRUE(check(pcm, limits).ok()) << why(check(pcm, limits));
  const auto stts = mp4::find(pcm, "stbl/stts");
  ASSERT_TRUE(stts);
  ASSERT_EQ(mp4::get32(pcm, stts->payload + 12), 1u);
  mp4::put32(pcm, stts->payload + 12, 2);
  EXPECT_NE(why(check(pcm, limits)).find("its sample index would take 8000 entries, more than the 100"),
            std::string::npos)
      << why(check(pcm, limits));
}

// A movie of one video track with `samples` samples of 8 bytes each, in one
// chunk: only its tables are real.
Bytes long_movie(uint32_t samples) {
  Bytes sizes = mp4::words({0, 0, samples});
  sizes.reserve(sizes.size() + size_t(samples) * 4);
  for (uint32_t i = 0; i < samples; ++i) sizes.insert(sizes.end(), {0, 0, 0, 8});
  Bytes tables;
  for (const Bytes& t : {mp4::make_box("stts", mp4::words({0, 1, samples, 512})),
                         mp4::make_box("stsc", mp4::words({0, 1, 1, samples, 1})), mp4::make_box("stsz", sizes),
                         mp4::make_box("stco", mp4::words({0, 1, 0}))})
    tables.insert(tables.end(), t.begin(), t.end());
  Bytes mdia = mp4::make_box("hdlr", mp4::words({0, 0, 0x76696465, 0, 0, 0}));
  const Bytes minf = mp4::make_box("minf", mp4::make_box("stbl", tables));
  mdia.insert(mdia.end(), minf.begin(), minf.end());
  Bytes file = mp4::make_box("moov", mp4::make_box("trak", mp4::make_box("mdia", mdia)));
  const Bytes media = mp4::make_box("mdat", Bytes(size_t(samples) * 8));
  file.insert(file.end(), media.begin(), media.end());
  return file;
}

// A two-hour movie at 60 pictures a second with 48 kHz AAC has about 770,000
// samples; the whole file's index may hold 1,048,576.
TEST(Mp4IndexCheck, ALongMoviePassesAndALongerIndexIsRefused) {
  EXPECT_TRUE(check(long_movie(800000)).ok()) << why(check(long_movie(800000)));
  EXPECT_NE(why(check(long_movie(1100000))).find("its sample index would take 1100000 entries, more than the 1048576"),
            std::string::npos)
      << why(check(long_movie(1100000)));
}

struct Quirk {
  const char* name;
  const char* base;
  std::function<void(Bytes&)> change;
};

// The sound file with its index before its media data, as a camera or
// packager writes it, cut short halfway through the media data.
void index_first_and_cut_short(Bytes& b) {
  const mp4::Box moov = *mp4::find(b, "moov"), mdat = *mp4::find(b, "mdat");
  ASSERT_LT(mdat.start, moov.start);
  Bytes index(b.begin() + std::ptrdiff_t(moov.start), b.begin() + std::ptrdiff_t(moov.end));
  b.erase(b.begin() + std::ptrdiff_t(moov.start), b.begin() + std::ptrdiff_t(moov.end));
  b.insert(b.begin() + std::ptrdiff_t(mdat.start), index.begin(), index.end());
  const mp4::Box stco = *mp4::find(b, "stbl/stco");
  mp4::put32(b, stco.payload + 8, mp4::get32(b, stco.payload + 8) + uint32_t(index.size()));
  b.resize(b.size() - (mdat.end - mdat.payload) / 2);
}

// What real files hold and the reader plays: bytes it never reads, tables that
// count sound frames rather than bytes, files cut short, and tables whose
// counts run past their boxes where the reader reads only what the box holds.
const Quirk kPlayable[] = {
    {"400 zero bytes after the last box", "clip_h264.mp4", [](Bytes& b) { b.resize(b.size() + 400, 0); }},
    {"a box of 412 zero bytes in the movie's user data", "clip_h264.mp4",
     [](Bytes& b) { mp4::append(b, *mp4::find(b, "moov/udta"), Bytes(412, 0)); }},
    {"a zero-filled skip box inside the video's sample entry", "clip_h264.mp4",
     [](Bytes& b) { mp4::append(b, *mp4::first_sample_entry(b), mp4::make_box("skip", Bytes(400, 0))); }},
    {"a padding-bits box mostly of zeros in the sound's table box", "clip_h264.mp4",
     [](Bytes& b) {
       // Four bits for each of 880 samples, every one of them zero.
       Bytes padb = mp4::words({0, 880});
       padb.resize(padb.size() + 440, 0);
       mp4::append(b, *mp4::find(b, "stbl", 1), mp4::make_box("padb", padb));
     }},
    {"IMA4 sound whose tables count one-byte samples for each frame", "audio/ima4_qt.mov", [](Bytes&) {}},
    {"constant-size sound cut short", "sound_pcm.mov", index_first_and_cut_short},
    // The reader reads the missing fields from the next box's header: the
    // chunk offset table's version and flags say 0 samples.
    {"an emptied sample size table, as tag editors leave chapter tracks", "clip_h264.mp4",
     [](Bytes& b) { mp4::set_payload(b, *mp4::find(b, "stbl/stsz", 1), {}); }},
    {"an edit list that claims 189 entries in 12 bytes", "clip_h264.mp4",
     [](Bytes& b) { mp4::put32(b, mp4::find(b, "edts/elst")->payload + 4, 189); }},
    {"a fragment index that claims more entries than it holds", "clip_h264_fragmented.mp4",
     [](Bytes& b) { mp4::put32(b, mp4::find(b, "mfra/tfra")->payload + 12, 50331648); }},
    // As ffmpeg 4 wrote AV1 tracks: the count field holds other bytes. The
    // reader passes over sample groups of this kind.
    {"a group description of a kind the reader skips, claiming 78970939 entries", "clip_h264.mp4",
     [](Bytes& b) {
       mp4::set_payload(b, *mp4::find(b, "stbl/sgpd"), mp4::words({0x0000000C, 0x6176316D, 0x04B5003B}));
     }},
};

TEST(Mp4IndexCheck, WhatTheReaderPlaysPasses) {
  for (const Quirk& q : kPlayable) {
    SCOPED_TRACE(q.name);
    Bytes file = fixture(q.base);
    q.change(file);
    EXPECT_TRUE(check(file).ok()) << why(check(file));
  }
}

struct Refusal {
  const char* name;
  const char* base;
  std::function<void(Bytes&)> damage;
  const char* says;
};

// A fragment of one run of `count` samples with no per-sample fields.
Bytes fragment(uint32_t count) {
  return mp4::make_box("moof", mp4::make_box("traf", mp4::make_box("trun", mp4::words({0, count}))));
}

const Refusal kRefusals[] = {
    {"a run that claims more samples than its box holds", "clip_h264_fragmented.mp4",
     [](Bytes& b) { mp4::put32(b, mp4::find(b, "traf/trun")->payload + 4, 50331648); },
     "its trun table claims 50331648 entries"},
    {"a run without per-sample fields and 50331648 samples", "clip_h264_fragmented.mp4",
     [](Bytes& b) {
       const auto trun = *mp4::find(b, "traf/trun");
       mp4::put32(b, trun.payload, 0x000001);
       mp4::put32(b, trun.payload + 4, 50331648);
     },
     "its sample index would take"},
    {"a constant sample size with 50331648 samples", "clip_h264.mp4",
     [](Bytes& b) {
       const auto stsz = *mp4::find(b, "stbl/stsz");
       mp4::put32(b, stsz.payload + 4, 1);
       mp4::put32(b, stsz.payload + 8, 50331648);
     },
     "its sample index would take"},
    {"the same, after a box of no known kind in the same table box", "clip_h264.mp4",
     [](Bytes& b) {
       const auto stsd = *mp4::find(b, "stbl/stsd");
       std::memcpy(&b[stsd.start + 4], "s\x8f\x8c\x9b", 4);
       const auto stsz = *mp4::find(b, "stbl/stsz");
       mp4::put32(b, stsz.payload + 4, 1);
       mp4::put32(b, stsz.payload + 8, 50331648);
     },
     "its sample index would take"},
    {"an emptied sample size table whose count, read from the next box, is 50331648", "clip_h264.mp4",
     [](Bytes& b) {
       // The video's size table shrinks to its header and the rest of it
       // becomes a free box: the reader takes that box's type for a constant
       // sample size and its first word for the count.
       const auto stsz = *mp4::find(b, "stbl/stsz");
       mp4::put32(b, stsz.start, 8);
       mp4::put32(b, stsz.payload, uint32_t(stsz.end - stsz.payload));
       std::memcpy(&b[stsz.payload + 4], "free", 4);
       mp4::put32(b, stsz.payload + 8, 50331648);
     },
     "its sample index would take"},
    {"a size table that claims more entries than it holds", "clip_h264.mp4",
     [](Bytes& b) { mp4::put32(b, mp4::find(b, "stbl/stsz")->payload + 8, 50331648); },
     "its stsz table claims 50331648 entries"},
    {"an edit list that repeats the index 3000 times", "clip_h264.mp4",
     [](Bytes& b) { mp4::set_payload(b, *mp4::find(b, "edts/elst"), mp4::edit_list(3000)); },
     "its sample index would take"},
    {"41 tracks", "clip_h264.mp4",
     [](Bytes& b) { mp4::copy_first_track(b, 39); },
     "it has 41 tracks, more than the 32"},
    {"a size table inside user data inside a track's table box, where the reader reads it", "clip_h264.mp4",
     [](Bytes& b) {
       const Bytes stsz = mp4::make_box("stsz", mp4::words({0, 1, 50331648}));
       mp4::append(b, *mp4::find(b, "trak/mdia/minf/stbl"), mp4::make_box("udta", stsz));
     },
     "its sample index would take"},
    {"a size table among the boxes after a sample entry's fields", "clip_h264.mp4",
     [](Bytes& b) {
       mp4::append(b, *mp4::first_sample_entry(b), mp4::make_box("stsz", mp4::words({0, 1, 50331648})));
     },
     "its sample index would take"},
    {"a fragment reached only through the fragment index", "clip_h264_fragmented.mp4",
     [](Bytes& b) {
       // Hidden in a free box after the index; the first entry of the first
       // track's index points at it.
       const Bytes free = mp4::make_box("free", fragment(1000000));
       const uint32_t hidden = uint32_t(b.size() + 8);
       b.insert(b.end(), free.begin(), free.end());
       const auto tfra = *mp4::find(b, "mfra/tfra");
       if (b[tfra.payload] == 1) {  // 64-bit times and offsets
         mp4::put32(b, tfra.payload + 16 + 8, 0);
         mp4::put32(b, tfra.payload + 16 + 12, hidden);
       } else {
         mp4::put32(b, tfra.payload + 16 + 4, hidden);
       }
     },
     "its sample index would take"},
    {"a compressed movie header", "clip_h264.mp4",
     [](Bytes& b) { mp4::append(b, *mp4::find(b, "moov"), mp4::make_box("cmov", Bytes(16, 0))); },
     "its movie header is compressed (cmov)"},
    {"boxes nested 60 deep", "clip_h264.mp4",
     [](Bytes& b) {
       Bytes nest = mp4::make_box("free", {});
       for (int i = 0; i < 60; ++i) nest = mp4::make_box("udta", nest);
       mp4::append(b, *mp4::find(b, "moov"), nest);
     },
     "its boxes nest more than 48 deep"},
};

TEST(Mp4IndexCheck, FilesThatClaimMoreThanTheyHoldAreRefused) {
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    Bytes file = fixture(r.base);
    ASSERT_TRUE(check(file).ok());
    r.damage(file);
    const Status st = check(file);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().to_string().find(r.says), std::string::npos) << st.error().to_string();
  }
}

// Tables for which the reader reserves room for every entry claimed before it
// reads what the box holds: 202116108 composition offsets claimed in a 56-byte
// box made it reserve 1.7 GB. Each row's table has room for `holds` entries in
// `room` bytes; one more is refused, and so are 202116108.
struct Claim {
  const char* name;
  const char* type;
  uint32_t holds, room;
  std::function<void(Bytes&, uint32_t)> claim;
};

// A box in the first track's table box.
void add_table(Bytes& b, const char* type, const Bytes& payload) {
  mp4::append(b, *mp4::find(b, "stbl"), mp4::make_box(type, payload));
}

const Claim kClaims[] = {
    {"composition offsets", "ctts", 45, 360,
     [](Bytes& b, uint32_t n) { mp4::put32(b, mp4::find(b, "stbl/ctts")->payload + 4, n); }},
    {"sync samples", "stss", 2, 8,
     [](Bytes& b, uint32_t n) { mp4::put32(b, mp4::find(b, "stbl/stss")->payload + 4, n); }},
    {"partial sync samples", "stps", 1, 4, [](Bytes& b, uint32_t n) { add_table(b, "stps", mp4::words({0, n, 1})); }},
    {"64-bit chunk offsets", "co64", 24, 196,
     [](Bytes& b, uint32_t n) {
       const auto stco = *mp4::find(b, "stbl/stco");
       std::memcpy(&b[stco.start + 4], "co64", 4);
       mp4::put32(b, stco.payload + 4, n);
     }},
    // The sound's roll recovery group, made a random access one.
    {"random access sample group", "sbgp", 1, 8,
     [](Bytes& b, uint32_t n) {
       const auto sbgp = *mp4::find(b, "stbl/sbgp");
       std::memcpy(&b[sbgp.payload + 4], "rap ", 4);
       mp4::put32(b, sbgp.payload + 8, n);
     }},
    {"sync sample group with a parameter (version 1)", "sbgp", 1, 8,
     [](Bytes& b, uint32_t n) { add_table(b, "sbgp", mp4::words({0x01000000, 0x73796E63, 0, n, 6, 1})); }},
    {"sync sample group description", "sgpd", 2, 2,
     [](Bytes& b, uint32_t n) {
       const auto sgpd = *mp4::find(b, "stbl/sgpd");
       std::memcpy(&b[sgpd.payload + 4], "sync", 4);
       mp4::put32(b, sgpd.payload + 12, n);
     }},
    {"metadata keys of the movie", "keys", 1, 12,
     [](Bytes& b, uint32_t n) {
       Bytes meta = mp4::words({0});
       for (const Bytes& box : {mp4::make_box("hdlr", mp4::words({0, 0, 0x6D647461, 0, 0, 0})),
                                mp4::make_box("keys", mp4::words({0, n, 9, 0x6D647461, 0x61000000}))})
         meta.insert(meta.end(), box.begin(), box.end());
       mp4::append(b, *mp4::find(b, "moov"), mp4::make_box("meta", meta));
     }},
};

TEST(Mp4IndexCheck, TablesTheReaderReservesByTheirClaimMustHoldIt) {
  for (const Claim& c : kClaims) {
    SCOPED_TRACE(c.name);
    for (const uint32_t claimed : {c.holds, c.holds + 1, uint32_t{202116108}}) {
      Bytes file = fixture("clip_h264.mp4");
      c.claim(file, claimed);
      const Status st = check(file);
      if (claimed == c.holds) {
        EXPECT_TRUE(st.ok()) << why(st);
        continue;
      }
      const std::string says = std::string("its ") + c.type + " table claims " + std::to_string(claimed) +
                               " entries in " + std::to_string(c.room) + " bytes";
      EXPECT_NE(why(st).find(says), std::string::npos) << why(st);
    }
  }
}

TEST(Mp4IndexCheck, AReadFailureIsReported) {
  const platform::ReadAt failing = [](uint64_t, std::span<uint8_t>) -> Result<size_t> {
    return Error(ZanthoError::Io, "disk on fire");
  };
  const Status st = platform::check_mp4_index(failing, 1000);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().to_string(), "disk on fire");
}

}  // namespace
}  // namespace zantho::test
