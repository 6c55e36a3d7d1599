// Extradata, picture-header candidates, the plausibility probe and the
// picture-layer errors.
#include <gtest/gtest.h>

#include "bit_writer.hpp"
#include "test_paths.hpp"
#include "asf/asf_file.hpp"
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

using asf::AsfFile;
using asf::FileSource;
using asf::VideoStreamInfo;

using test::bits;

// Each case uses a new decoder, so flags read from one extradata cannot carry over into the next
// check.
TEST(Wmv2Extradata, FlagsAndSliceHeight) {
  MacroblockDecoder all(320, 240);
  const uint8_t flags[] = {0x00, 0x00, 0xFC, 0x00};
  all.wmv2_set_extradata(flags);
  EXPECT_TRUE(all.mspel_flag && all.loop_filter_flag && all.abt_flag && all.j_type_flag && all.top_left_mv_flag &&
              all.per_mb_rl_flag);
  // 15 is the whole macroblock height of a 240-line picture: 240 / 16 = 15.
  EXPECT_EQ(all.slice_height(), 15u);

  MacroblockDecoder loop(320, 240);
  const uint8_t only_loop[] = {0x00, 0x00, 0x40, 0x00};
  // Here the return value is checked too. The four bytes are accepted, and setting only the
  // loop-filter flag leaves mspel, abt and J-type off.
  EXPECT_TRUE(loop.wmv2_set_extradata(only_loop));
  EXPECT_FALSE(loop.mspel_flag || loop.abt_flag || loop.j_type_flag);

  MacroblockDecoder three(320, 240);
  const uint8_t code3[] = {0x00, 0x00, 0x01, 0x80};
  three.wmv2_set_extradata(code3);
  // Same 240-line picture with a different slice code. The expected 5 is 15 macroblock rows
  // divided by 3.
  EXPECT_EQ(three.slice_height(), 5u);
  MacroblockDecoder seven(64, 64);
  const uint8_t code7[] = {0x00, 0x00, 0x03, 0x80};
  seven.wmv2_set_extradata(code7);
  // On a 64x64 picture, 4 macroblock rows, this code is expected to give a slice height of 0
  // rather than an error.
  EXPECT_EQ(seven.slice_height(), 0u);

  MacroblockDecoder short_data(320, 16);
  const uint8_t three_bytes[] = {0xFF, 0xFF, 0xFF};
  // Three bytes are too few. The call fails and the decoder keeps its defaults: mspel off and
  // slice height 1, even though every byte given is 0xFF.
  EXPECT_FALSE(short_data.wmv2_set_extradata(three_bytes));
  EXPECT_FALSE(short_data.mspel_flag);
  EXPECT_EQ(short_data.slice_height(), 1u);
}

TEST(Wmv2FrameHeader, Candidates) {
  struct Case {
    std::vector<uint8_t> data;
    uint32_t mb_w;
    bool found;
    bool inter;
    int qscale;
    size_t header_bits;
    bool all_skipped;
  } cases[] = {
      {{0x80}, 3, false, false, 0, 0, false},
      {{0x84}, 3, true, true, 1, 6, false},
      {{0x07, 0x08}, 3, true, false, 1, 13, false},
      {{0x07}, 3, false, false, 0, 0, false},
      {{0x87, 0xE0}, 3, true, true, 1, 6, true},   // every column skipped
      {{0x87, 0xC0}, 3, true, true, 1, 6, false},  // third column coded
      {{0x87}, 3, false, false, 0, 0, false},      // skip flags cut short
      {{}, 3, false, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    // Each row is parsed with mb_w 3 and mb_h 2. Its fields give whether one candidate is found,
    // and if so its type, quantiser, header length in bits and whether every macroblock is
    // skipped.
    auto list = Wmv2FrameHeader::parse_candidates(c.data, c.mb_w, 2);
    // These inputs give either no candidate or exactly one, so this size check also guards the
    // list[0] reads below.
    ASSERT_EQ(list.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    EXPECT_EQ(list[0].inter, c.inter);
    EXPECT_EQ(list[0].qscale, c.qscale);
    EXPECT_EQ(list[0].header_bits, c.header_bits);
    EXPECT_EQ(list[0].all_skipped, c.all_skipped);
  }
}

TEST(Wmv2Probe, JTypeAndSkippedFirstMacroblockScoreWithoutReadingOn) {
  MacroblockDecoder mb(64, 64);
  const uint8_t jflag[] = {0x00, 0x00, 0x10, 0x80};
  mb.wmv2_set_extradata(jflag);
  const uint8_t jpic[] = {0x07, 0x0C};
  // mb_w and mb_h of 4 match the 64x64 decoder: 64 / 16 = 4.
  auto h = Wmv2FrameHeader::parse_candidates(jpic, 4, 4);
  ASSERT_EQ(h.size(), 1u);
  // Both payloads are two bytes long, so a score of 1 shows the probe settles on the header alone
  // instead of failing on the short data.
  EXPECT_EQ(mb.probe_wmv2_payload(jpic, h[0]), 1);

  const uint8_t skipped_first[] = {0x85, 0x80};
  auto p = Wmv2FrameHeader::parse_candidates(skipped_first, 4, 4);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(mb.probe_wmv2_payload(skipped_first, p[0]), 1);
}

// The first object of a committed clip: an I picture.
std::vector<uint8_t> first_object(const char* clip, VideoStreamInfo& info) {
  // The stream info is copied to the caller before any packet is read. It is filled in even when
  // the packets run out and an empty vector comes back.
  auto src = FileSource::open((test::fixtures() / "clips" / clip).string());
  auto asf = AsfFile::open(**src);
  info = asf->video_streams.at(0);
  for (;;) {
    auto packet = asf->read_packet(**src);
    if (!packet) return {};
    // The object returned is the first packet entry carrying the video stream's number. Entries of
    // other streams are passed over.
    for (auto& p : packet.value())
      if (p.stream_number == info.stream_number) return p.data;
  }
}

TEST(Wmv2Picture, PictureLayerErrors) {
  VideoStreamInfo info;
  auto intra = first_object("wmv2_64x48_q25_g100.wmv", info);
  ASSERT_FALSE(intra.empty());
  auto dec = Wmv2Decoder::create(info.width, info.height, info.extradata);
  ASSERT_TRUE(dec.ok());
  MacroblockDecoder& mb = dec->macroblocks();

  // Without a reference a P picture is not shown.
  const uint8_t p_none[] = {0x84, 0x00, 0x00, 0x00};
  // Nothing has been decoded yet, so there is no reference. This P picture must come back as
  // NotDecoded, not as InvalidData.
  auto first = Wmv2FrameHeader::parse_candidates(p_none, mb.mb_w(), mb.mb_h());
  EXPECT_EQ(mb.decode_wmv2_frame(p_none, first.at(0)).error().kind, DecoderError::Kind::NotDecoded);

  auto r = dec->decode_frame_owned(intra, true, 0);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(mb.has_reference());

  struct Case {
    std::vector<uint8_t> data;
    size_t header_bits;
    const char* message;
  } cases[] = {
      {{0x84}, 7, "WMV2: missing skip_type"},
      {{0x85}, 6, "WMV2: skip map truncated"},                        // 12 skip bits needed, none left
      {{0x84, 0x00}, 6, "WMV2: coded MB count exceeds remaining bits"},  // 12 coded, 8 bits left
      {{0x86}, 6, "WMV2: skip row flag missing"},
      {{0x87}, 6, "WMV2: skip col flag missing"},
  };
  for (const auto& c : cases) {
    // Headers are built by hand instead of parsed, so header_bits can put the start of the skip
    // fields at or near the end of each short buffer. The 64x48 picture has 4 x 3 = 12
    // macroblocks, the count the case comments use.
    Wmv2FrameHeader h;
    h.inter = true;
    h.qscale = 1;
    h.header_bits = c.header_bits;
    auto st = mb.decode_wmv2_frame(c.data, h);
    ASSERT_FALSE(st.ok()) << c.message;
    EXPECT_EQ(st.error().kind, DecoderError::Kind::InvalidData);
    // Both the error kind and the exact message text must match.
    EXPECT_EQ(st.error().message, c.message);
  }
}

TEST(Wmv2Picture, JTypePictureIsNotDecodedAndDropsTheReference) {
  VideoStreamInfo info;
  auto intra = first_object("wmv2_64x48_q25_g100.wmv", info);
  auto dec = Wmv2Decoder::create(info.width, info.height, info.extradata);
  ASSERT_TRUE(dec.ok());
  // This checks that the fixture's extradata enables J-type pictures, which the set bit below
  // relies on.
  ASSERT_TRUE(dec->macroblocks().j_type_flag);
  ASSERT_TRUE(dec->decode_frame_owned(intra, true, 0).ok());
  // Same I header with the J-type bit set.
  std::vector<uint8_t> j = intra;
  j[1] |= 0x04;
  auto r = dec->decode_frame_owned(j, true, 66);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, DecoderError::Kind::NotDecoded);
  EXPECT_FALSE(dec->macroblocks().has_reference());
}

TEST(Wmv2Picture, TruncatedIntraPictureNeverCrashesAndKeepsTheReferenceOnError) {
  VideoStreamInfo info;
  auto intra = first_object("wmv2_176x144_q2_g12.wmv", info);
  ASSERT_GT(intra.size(), 200u);
  // Cuts run from 8 bytes to one byte short of the whole object. Each cut gets a new decoder, so a
  // reference left by an earlier cut cannot mask a result.
  for (size_t cut : {size_t(8), size_t(40), intra.size() / 3, intra.size() - 1}) {
    auto dec = Wmv2Decoder::create(info.width, info.height, info.extradata);
    std::vector<uint8_t> part(intra.begin(), intra.begin() + std::ptrdiff_t(cut));
    auto r = dec->decode_frame_owned(part, true, 0);
    if (r.ok()) {
      ASSERT_TRUE(r.value().has_value());
      if (cut <= intra.size() / 3) {
        // y.back() is the last luma sample, the bottom-right corner. For cuts up to a third of the
        // object it must still be 16.
        EXPECT_EQ(r.value()->y.back(), 16) << "bottom-right keeps the initial picture, cut " << cut;
      }
      EXPECT_TRUE(dec->macroblocks().has_reference());
    } else {
      // A failed cut must be InvalidData and leave this new decoder without a reference.
      EXPECT_EQ(r.error().kind, DecoderError::Kind::InvalidData);
      EXPECT_FALSE(dec->macroblocks().has_reference());
    }
  }
}

TEST(Wmv2Decoder, SizesAreCappedBeforeAllocation) {
  const uint8_t extra[4] = {};
  // Zero width, zero height, width 4097 and height 0xFFFFFFFF are each refused with InvalidData
  // before allocation. Together with the next line, this puts the width limit between 4096 and
  // 4097.
  for (auto [w, h] : {std::pair{0u, 16u}, std::pair{16u, 0u}, std::pair{4097u, 16u}, std::pair{16u, 0xFFFFFFFFu}}) {
    auto d = Wmv2Decoder::create(w, h, extra);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().kind, DecoderError::Kind::InvalidData);
  }
  EXPECT_TRUE(Wmv2Decoder::create(4096, 16, extra).ok());
}

TEST(Wmv2Decoder, OffsetProbeRemembersTheFirstWinner) {
  VideoStreamInfo info;
  auto intra = first_object("wmv2_64x48_q25_g100.wmv", info);
  auto dec = Wmv2Decoder::create(info.width, info.height, info.extradata);
  // Four junk bytes in front: every offset 0..3 reads as a P header, which a
  // key object ignores, so the picture is found at offset 4.
  std::vector<uint8_t> shifted(intra.size() + 4, 0xFF);
  std::copy(intra.begin(), intra.end(), shifted.begin() + 4);
  auto r = dec->decode_frame_owned(shifted, true, 0);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  // The decoder reports offset 4, the first offset where an intra header was accepted.
  EXPECT_EQ(dec->remembered_offset(), 4u);

  auto plain = Wmv2Decoder::create(info.width, info.height, info.extradata);
  ASSERT_TRUE(plain->decode_frame_owned(intra, true, 0).ok());
  // A second decoder given the unshifted object decodes it twice, and its second result must have
  // the same luma as the shifted decode. The four junk bytes therefore change nothing.
  EXPECT_EQ(r.value()->y, plain->decode_frame_owned(intra, true, 0).value()->y);

  // A key object with no intra header anywhere gives nothing, without error.
  std::vector<uint8_t> junk(20, 0xFF);
  auto none = dec->decode_frame_owned(junk, true, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

}  // namespace
}  // namespace zantho::wmv

namespace zantho::wmv {
namespace {

using asf::AsfFile;
using asf::FileSource;
using asf::VideoStreamInfo;

// A P picture whose skip map marks every column skipped repeats the previous
// picture and says so (ffmpeg shows no new frame for it).
TEST(Wmv2Decoder, AllSkippedPictureRepeatsTheReference) {
  VideoStreamInfo info;
  auto intra = first_object("wmv2_64x48_q25_g100.wmv", info);
  auto dec = Wmv2Decoder::create(info.width, info.height, info.extradata);
  auto first = dec->decode_frame_owned(intra, true, 0);
  ASSERT_TRUE(first.ok() && first.value());
  EXPECT_FALSE(dec->last_was_repeat());
  const uint8_t all_skipped[] = {0x97, 0xF0};  // P, qscale 5, per-column skips, 4 columns set
  auto again = dec->decode_frame_owned(all_skipped, false, 66);
  ASSERT_TRUE(again.ok() && again.value());
  EXPECT_TRUE(dec->last_was_repeat());
  EXPECT_EQ(again.value()->y, first.value()->y);
  EXPECT_EQ(again.value()->u, first.value()->u);
}

}  // namespace
}  // namespace zantho::wmv
