// VC-1 sequence, entry-point and picture headers: values and refusals.
#include <gtest/gtest.h>

#include "bit_writer.hpp"
#include "wmv/vc1_decoder.hpp"

namespace zantho::wmv::vc1 {
namespace {

using test::bits;

// STRUCT_C fields after byte 0's top seven bits: BITRTQ(5) LOOPFILTER X8 MULTIRES
// FASTTX FASTUVMC EXTMV DQUANT(2) VSTRANSFORM TRANSTAB OVERLAP SYNC RANGERED
// MAXB(3) QUANTIZER(2) FINTERP RTM.
std::vector<uint8_t> struct_c(const std::string& byte0_top7, const std::string& rest) {
  // Joining the two parts before packing lets each case vary byte 0's top seven bits while sharing
  // one string for the fields after them.
  return bits(byte0_top7 + rest);
}

TEST(Vc1SequenceHeader, StructCRefusalsAndTexts) {
  struct Case {
    std::string top7, rest;
    DecoderError::Kind kind;
    const char* text;
  };
  // This is the accepted field string. The fourth and fifth cases each differ from it in a single
  // group, so only the field their message names changes.
  const std::string ok_rest = "00000" "1001" "10" "01" "1" "0" "1" "0" "0" "000" "00" "0" "1" "0000000";
  const Case cases[] = {
      {"1000000", ok_rest, DecoderError::Kind::Unsupported,
       "WMV3 Complex profile is not supported by the native decoder"},
      {"1100000", ok_rest, DecoderError::Kind::Unsupported, "VC-1 Advanced profile is not WMV3 Simple/Main syntax"},
      {"0110000", ok_rest, DecoderError::Kind::Unsupported, "VC-1 old interlaced Y411 mode is unsupported"},
      {"0100000", "00000" "1001" "10" "01" "1" "1" "1" "0" "0" "000" "00" "0" "1" "0000000",
       DecoderError::Kind::InvalidData, "VC-1 reserved RES_TRANSTAB bit is set"},
      // RES_FASTTX 0: the 16-bit payload after 4 bytes is missing.
      {"0100000", "00000" "1000" "10" "01" "1" "0" "1" "0" "0" "000" "00" "0" "1" "0000000",
       DecoderError::Kind::InvalidData, "truncated VC-1 RES_FASTTX_PAYLOAD"},
  };
  // Every refusal must match both the error kind and the exact message text.
  for (const auto& c : cases) {
    auto r = SequenceHeader::parse(struct_c(c.top7, c.rest));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().message, c.text);
  }
  // Three bits are too few for any STRUCT_C and get their own message.
  EXPECT_EQ(SequenceHeader::parse(bits("010")).error().message, "VC-1 sequence header too short");
}

TEST(Vc1SequenceHeader, BallStructCFields) {
  // Four STRUCT_C bytes are given, and the test reads back the parsed fields rather than building
  // them bit by bit.
  auto s = SequenceHeader::parse(std::vector<uint8_t>{0x4e, 0x49, 0x1a, 0x01});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->profile, Profile::Main);
  EXPECT_TRUE(s->loop_filter);
  EXPECT_EQ(s->dquant, 1);
  EXPECT_TRUE(s->vstransform);
  EXPECT_TRUE(s->overlap);
  EXPECT_TRUE(s->res_fasttx);
  EXPECT_EQ(s->max_b_frames, 0);
  EXPECT_EQ(s->frame_rate_num, 30u);  // FRMRTQ 7
}

TEST(Vc1SequenceHeader, StartCodesAndEscapes) {
  const std::vector<uint8_t> a = {0, 0, 3, 0, 0, 3, 1};
  // Per these cases, a 3 after two zeros is dropped when a 0 or 1 follows it, as happens twice
  // here. It is kept before a 4 or at the end of the buffer.
  EXPECT_EQ(vc1_unescape_buffer(a), (std::vector<uint8_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(vc1_unescape_buffer(std::vector<uint8_t>{0, 0, 3, 4}), (std::vector<uint8_t>{0, 0, 3, 4}));
  EXPECT_EQ(vc1_unescape_buffer(std::vector<uint8_t>{9, 0, 0, 3}), (std::vector<uint8_t>{9, 0, 0, 3}));
  EXPECT_EQ(vc1_unescape_buffer(std::vector<uint8_t>{0, 0, 3}), (std::vector<uint8_t>{0, 0, 3}));
  // The marker is found at the offset of its 00 00 01, which is 1 here, but only when a byte
  // follows it.
  EXPECT_EQ(find_vc1_marker(std::vector<uint8_t>{5, 0, 0, 1, 0x0f}, 0), 1u);
  EXPECT_FALSE(find_vc1_marker(std::vector<uint8_t>{5, 0, 0, 1}, 0));
}

TEST(Vc1SequenceHeader, Wvc1Refusals) {
  // Wraps the given sequence bits after a 00 00 01 0F start code and appends a fixed entry-point
  // unit behind a 00 00 01 0E start code.
  auto wvc1 = [](const std::string& seq_bits) {
    std::vector<uint8_t> d = {0, 0, 1, 0x0f};
    auto s = bits(seq_bits);
    d.insert(d.end(), s.begin(), s.end());
    d.insert(d.end(), {0, 0, 1, 0x0e, 0x48, 0x80, 0, 0});
    return SequenceHeader::parse_wvc1(d);
  };
  // Each case changes one leading group of the sequence bits and expects the message naming that
  // field.
  EXPECT_EQ(wvc1("01" "000" "01" "0").error().message, "WVC1 sequence header is not Advanced Profile: Main");
  EXPECT_EQ(wvc1("10" "000" "01" "0").error().message, "WVC1 Complex profile is unsupported");
  EXPECT_EQ(wvc1("11" "101" "01" "0").error().message, "VC-1 Advanced reserved LEVEL 5");
  EXPECT_EQ(wvc1("11" "100" "10" "0").error().message, "VC-1 Advanced chroma format 2 (only 4:2:0 is supported)");
  // With no 00 00 01 0F unit in the extradata, the parse is refused outright.
  EXPECT_EQ(SequenceHeader::parse_wvc1(std::vector<uint8_t>{0, 0, 1, 0x0e, 0x48}).error().message,
            "WVC1 extradata has no VC-1 sequence header");
}

// MATRIX_COEF in the display extension chooses the matrix: BT.709 for 1 and
// 7 (SMPTE 240M, nearly the same), BT.601 for every other code and for a
// header that states none. The elements around it are read where they are.
TEST(Vc1SequenceHeader, Wvc1DisplayExtensionStatesTheMatrix) {
  struct Case {
    const char* name;
    bool display;
    std::optional<uint8_t> matrix;
    codec::ColourMatrix expected;
  };
  using enum codec::ColourMatrix;
  const Case cases[] = {
      {"no display extension", false, std::nullopt, Bt601},
      {"no colour format", true, std::nullopt, Bt601},
      {"bt709", true, 1, Bt709},
      {"smpte240m", true, 7, Bt709},
      {"unspecified", true, 2, Bt601},
      {"smpte170m", true, 6, Bt601},
      {"reserved", true, 200, Bt601},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = {0, 0, 1, 0x0f};
    // The helper writes a 64x48 header with the case's display flag and matrix. The checks after
    // the matrix confirm that the neighbouring fields still land at their offsets.
    const auto seq = test::wvc1_sequence_header(64, 48, c.display, c.matrix, 1);
    d.insert(d.end(), seq.begin(), seq.end());
    d.insert(d.end(), {0, 0, 1, 0x0e, 0x48, 0x80, 0, 0});
    auto s = SequenceHeader::parse_wvc1(d);
    ASSERT_TRUE(s) << c.name << ": " << s.error().message;
    EXPECT_EQ(s->matrix, c.expected) << c.name;
    // Coded width and leaky bucket count do not depend on the display extension, so they hold in
    // every case.
    EXPECT_EQ(s->coded_width, 64u) << c.name;
    EXPECT_EQ(s->hrd_num_leaky_buckets, 1) << c.name;
    if (c.display) {
      EXPECT_EQ(s->display_width, 64u) << c.name;
      EXPECT_EQ(s->display_height, 48u) << c.name;
      EXPECT_EQ(s->frame_rate_num, 25000u) << c.name;
      EXPECT_EQ(s->frame_rate_den, 1000u) << c.name;
    }
  }
}

TEST(Vc1SequenceHeader, CutEntryPointChangesNothing) {
  SequenceHeader s;
  s.profile = Profile::Advanced;
  // A copy taken before the call lets the test show that a failing entry point leaves no field
  // half applied.
  const SequenceHeader before = s;
  auto st = s.apply_wvc1_entry_point(std::vector<uint8_t>{0xff});  // cut inside DQUANT
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "truncated VC-1 DQUANT");
  EXPECT_EQ(s.loop_filter, before.loop_filter);
  EXPECT_EQ(s.broken_link, before.broken_link);
}

// A Main-profile header that differs only in max_b_frames, which decides below whether a picture's
// leading bits can name a B picture.
SequenceHeader main_seq(uint8_t max_b) {
  SequenceHeader s;
  s.profile = Profile::Main;
  s.max_b_frames = max_b;
  return s;
}

TEST(Vc1PictureHeader, SimpleMainTypesAndRefusals) {
  // FRMCNT(2) PTYPE ...
  auto p = PictureHeader::parse(bits("00 0 0000000 01000 0 0 0 0"), main_seq(0), 0, 2, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, FrameType::I);
  EXPECT_EQ(p->pquant, 8);
  // With B pictures: 00 is B; BFRACTION 111 1110 is refused, 111 1111 makes BI.
  EXPECT_EQ(PictureHeader::parse(bits("00 00 111 1110 01000"), main_seq(1), 0, 2, 2).error().message,
            "invalid VC-1 BFRACTION");
  auto bi = PictureHeader::parse(bits("00 00 111 1111 0000000 01001 0 0 0 0 0"), main_seq(1), 0, 2, 2);
  ASSERT_TRUE(bi);
  EXPECT_EQ(bi->type, FrameType::BI);
  EXPECT_EQ(bi->bfraction_num, 0u);
  EXPECT_EQ(bi->pquant, 6);  // PQINDEX 9, implicit quantizer
  EXPECT_FALSE(bi->uniform_quant);
  // A zero PQINDEX is refused with its own message rather than mapped to a quantizer.
  EXPECT_EQ(PictureHeader::parse(bits("00 0 0000000 00000"), main_seq(0), 0, 2, 2).error().message,
            "VC-1 PQINDEX is zero");
  SequenceHeader multires = main_seq(0);
  multires.multires = true;
  // With MULTIRES set, this header is refused. Only the kind Unsupported is checked, not the
  // message.
  auto r = PictureHeader::parse(bits("00 0 0000000 01000 0 01 0000"), multires, 0, 2, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecoderError::Kind::Unsupported);
}

TEST(Vc1PictureHeader, AdvancedSkippedAndPanScan) {
  SequenceHeader s;
  s.profile = Profile::Advanced;
  s.tfcntrflag = true;
  // With tfcntrflag set, header_bits must report 12 bits consumed out of the 16 supplied.
  auto p = PictureHeader::parse(bits("1111 00000000 0000"), s, 0, 2, 2);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, FrameType::Skipped);
  EXPECT_EQ(p->header_bits, 12u);
  // A pan-scan flag without windows in the picture no longer refuses it.
  s.tfcntrflag = false;
  s.panscan_flag = true;
  auto i = PictureHeader::parse(bits("110 0 1 01000 0 0000 0 0 0 0 0"), s, 0, 1, 1);
  ASSERT_TRUE(i) << i.error().message;
  EXPECT_EQ(i->type, FrameType::I);
  // The same leading bits with interlace set are refused from the first three bits alone, which
  // are all the input holds.
  s.interlace = true;
  EXPECT_EQ(PictureHeader::parse(bits("110"), s, 0, 1, 1).error().message,
            "VC-1 Advanced interlaced pictures are not yet supported by the native decoder");
}

TEST(Vc1PictureDecoder, SizeCapOneByteSkipsAndLoneBPictures) {
  SequenceHeader big = main_seq(0);
  // A width of 4112 is over the decoder's size limit and is refused as Unsupported, while the
  // 16x16 decoder below is accepted.
  auto refused = PictureDecoder::create(big, 4112, 16);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DecoderError::Kind::Unsupported);

  // A one-byte Simple/Main picture repeats the previous picture.
  auto dec = PictureDecoder::create(main_seq(0), 16, 16);
  ASSERT_TRUE(dec);
  // A single zero byte decodes without error and counts as a skipped picture.
  auto first = (*dec)->decode(std::vector<uint8_t>{0x00}, 0);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*dec)->last_type(), FrameType::Skipped);

  // An Advanced B picture before two anchors shows nothing.
  SequenceHeader adv;
  adv.profile = Profile::Advanced;
  adv.max_b_frames = 7;
  auto b = PictureDecoder::create(adv, 16, 16);
  ASSERT_TRUE(b);
  // decode succeeds but yields nothing to show, since no anchors precede this B picture.
  auto shown = (*b)->decode(bits("10 0 000 01000 0 0 00000 00000 00 00 0 0 0000"), 0);
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_FALSE(shown.value());
  EXPECT_EQ((*b)->last_type(), FrameType::B);
  // With no picture held back, flush has nothing to return either.
  EXPECT_FALSE((*b)->flush());
}

}  // namespace
}  // namespace zantho::wmv::vc1
