// What is read of H.264 parameter sets before a decoder sees them: the
// picture size of each SPS, checked against the limit, and the avcC record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "h264/avc_config.hpp"
#include "h264/sps.hpp"
#include "support/h264_sps.hpp"

namespace zantho {
namespace {

using test::h264::Bytes;
using test::h264::SpsFields;

// Looks for 00 00 03, the emulation-prevention sequence, to show that a made SPS really contains
// one.
bool has_escape(const Bytes& nal) {
  const uint8_t escape[] = {0, 0, 3};
  return std::search(nal.begin(), nal.end(), std::begin(escape), std::end(escape)) != nal.end();
}

TEST(H264Sps, PictureSizesOfRealAndMadeParameterSets) {
  // x264's, from the test clips' avcC: 176 x 100 coded as 176 x 112, cropped
  // in units of 2 rows (4:2:0) or 1 (4:2:2, 4:4:4, monochrome).
  const std::pair<const char*, Bytes> x264[] = {
      {"High 4:2:0", {0x67, 0x64, 0x00, 0x0B, 0xAC, 0xD9, 0x42, 0xCF, 0xF9, 0xF0, 0x11, 0x00, 0x00, 0x03, 0x00, 0x01,
                      0x00, 0x00, 0x03, 0x00, 0x32, 0x0F, 0x14, 0x29, 0x96}},
      {"High 4:2:2", {0x67, 0x7A, 0x00, 0x0B, 0xBC, 0xD9, 0x42, 0xCF, 0xF8, 0xDC, 0x04, 0x40, 0x00, 0x00, 0x03, 0x00,
                      0x40, 0x00, 0x00, 0x0C, 0x83, 0xC5, 0x0A, 0x65, 0x80}},
      {"High 4:4:4", {0x67, 0xF4, 0x00, 0x0B, 0x91, 0x9B, 0x28, 0x59, 0xFF, 0x1B, 0x80, 0x88, 0x00, 0x00, 0x03, 0x00,
                      0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xA1, 0x4C, 0xB0}},
      {"High 10", {0x67, 0x6E, 0x00, 0x0B, 0xA6, 0xCD, 0x94, 0x2C, 0xFF, 0x9F, 0x01, 0x10, 0x00, 0x00, 0x03, 0x00, 0x10,
                   0x00, 0x00, 0x03, 0x03, 0x20, 0xF1, 0x42, 0x99, 0x60}},
      {"monochrome", {0x67, 0x64, 0x00, 0x0B, 0xF3, 0x65, 0x0B, 0x3F, 0xE3, 0x70, 0x16, 0xC8, 0x00, 0x00, 0x03, 0x00,
                      0x08, 0x00, 0x00, 0x03, 0x01, 0x90, 0x78, 0xA1, 0x4C, 0xB0}},
  };
  for (const auto& [name, nal] : x264) {
    auto size = h264::read_sps_picture_size(nal);
    ASSERT_TRUE(size.ok()) << name << ": " << size.error().message;
    EXPECT_EQ(size->coded_width, 176u) << name;
    EXPECT_EQ(size->coded_height, 112u) << name;
    EXPECT_EQ(size->width, 176u) << name;
    EXPECT_EQ(size->height, 100u) << name;
  }

  struct Made {
    const char* name;
    SpsFields f;
    uint32_t coded_w, coded_h, w, h;
  };
  std::vector<Made> made;
  // Each case starts from the default SpsFields and changes only what it tests; the cases that set
  // no size expect 176 x 112 coded.
  auto add = [&](const char* name, uint32_t coded_w, uint32_t coded_h, uint32_t w, uint32_t h, auto set) {
    SpsFields f;
    set(f);
    made.push_back({name, f, coded_w, coded_h, w, h});
  };
  // 120 macroblocks * 16 = 1920 wide; 68 * 16 = 1088 high, less 4 crop units of 2 rows = 1080.
  add("baseline 1080p, cropped 2 rows a unit", 1920, 1088, 1920, 1080, [](SpsFields& f) {
    f.width_mbs = 120;
    f.height_units = 68;
    f.crop_bottom = 4;
  });
  // Width 176 - (1 + 1) * 2 = 172; height 112 - 3 * 1 = 109.
  add("4:2:2 crops columns by 2, rows by 1", 176, 112, 172, 109, [](SpsFields& f) {
    f.profile = 122;
    f.chroma_format = 2;
    f.crop_left = 1;
    f.crop_right = 1;
    f.crop_bottom = 3;
  });
  // 176 - 3 = 173 and 112 - 2 = 110, each crop unit one pixel.
  add("4:4:4 crops by 1", 176, 112, 173, 110, [](SpsFields& f) {
    f.profile = 244;
    f.chroma_format = 3;
    f.crop_right = 3;
    f.crop_top = 2;
  });
  // Separate colour planes crop like 4:4:4: 176 - 1 = 175, 112 - 1 = 111.
  add("4:4:4 as separate planes crops by 1", 176, 112, 175, 111, [](SpsFields& f) {
    f.profile = 244;
    f.chroma_format = 3;
    f.separate_planes = true;
    f.crop_left = 1;
    f.crop_bottom = 1;
  });
  // 112 - 12 = 100 rows.
  add("monochrome crops by 1", 176, 112, 176, 100, [](SpsFields& f) {
    f.profile = 100;
    f.chroma_format = 0;
    f.crop_bottom = 12;
  });
  // The scaling lists sit before the size fields, so they must be skipped exactly for 40 * 16 =
  // 640 by 30 * 16 = 480 to come out.
  add("4:2:0 with scaling lists", 640, 480, 640, 480, [](SpsFields& f) {
    f.profile = 100;
    f.scaling_lists = true;
    f.width_mbs = 40;
    f.height_units = 30;
  });
  add("4:4:4 with twelve scaling lists", 640, 480, 640, 480, [](SpsFields& f) {
    f.profile = 244;
    f.chroma_format = 3;
    f.scaling_lists = true;
    f.width_mbs = 40;
    f.height_units = 30;
  });
  // The picture-order type decides which fields come before the size, so types 1 and 2 each need
  // their own path through the parser.
  add("picture order type 1 with a cycle", 320, 240, 320, 240, [](SpsFields& f) {
    f.poc_type = 1;
    f.width_mbs = 20;
    f.height_units = 15;
  });
  add("picture order type 2", 320, 240, 320, 240, [](SpsFields& f) {
    f.poc_type = 2;
    f.width_mbs = 20;
    f.height_units = 15;
  });
  // Without frames_only each height unit is two macroblock rows: 18 * 2 * 16 = 576; one crop unit
  // is 4 rows, so 572. Width is 45 * 16 = 720.
  add("field pictures: units of two rows, cropped 4 rows a unit", 720, 576, 720, 572, [](SpsFields& f) {
    f.frames_only = false;
    f.width_mbs = 45;
    f.height_units = 18;
    f.crop_bottom = 1;
  });
  for (const Made& m : made) {
    // Each case is encoded into a NAL unit by the test's writer and read back.
    auto size = h264::read_sps_picture_size(test::h264::sps(m.f));
    ASSERT_TRUE(size.ok()) << m.name << ": " << size.error().message;
    EXPECT_EQ(size->coded_width, m.coded_w) << m.name;
    EXPECT_EQ(size->coded_height, m.coded_h) << m.name;
    EXPECT_EQ(size->width, m.w) << m.name;
    EXPECT_EQ(size->height, m.h) << m.name;
  }

  // Emulation prevention bytes inside the fields are taken out before they are read.
  SpsFields escaped;
  escaped.poc_type = 1;
  // A value this large takes a long exp-Golomb code with a run of zero bits, so the writer must
  // insert an escape byte.
  escaped.poc_offset = -(1 << 30);
  escaped.width_mbs = 20;
  escaped.height_units = 15;
  const Bytes nal = test::h264::sps(escaped);
  ASSERT_TRUE(has_escape(nal));
  auto size = h264::read_sps_picture_size(nal);
  ASSERT_TRUE(size.ok()) << size.error().message;
  EXPECT_EQ(size->width, 320u);
  EXPECT_EQ(size->height, 240u);
}

TEST(H264Sps, DamagedParameterSetsAndSizesPastTheLimitAreRefused) {
  SpsFields high444;
  high444.profile = 244;
  high444.chroma_format = 3;
  high444.scaling_lists = true;
  const Bytes whole = test::h264::sps(high444);
  SpsFields cropped_away;
  cropped_away.crop_left = 44;  // 88 columns a side of 176
  cropped_away.crop_right = 44;
  SpsFields chroma5;
  chroma5.profile = 100;
  chroma5.chroma_format = 5;
  // 0x68 opens a PPS, not an SPS. Half of a high 4:4:4 SPS ends inside its scaling lists. Zero
  // bytes after the profile give an exp-Golomb prefix too long to read.
  const std::pair<Bytes, const char*> refused[] = {
      {{}, "not an SPS"},
      {{0x68, 0xCE, 0x38, 0x80}, "not an SPS"},
      {Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), "unreadable SPS"},
      {{0x67, 0x42, 0x00, 0x1E, 0x80, 0, 0, 0, 0, 0}, "unreadable SPS"},  // a code longer than 32 bits
      {test::h264::sps(cropped_away), "SPS crops its 176x112 picture away"},
      {test::h264::sps(chroma5), "SPS chroma format 5 is unknown"},
  };
  for (const auto& [nal, why] : refused) {
    auto size = h264::read_sps_picture_size(nal);
    ASSERT_FALSE(size.ok()) << why;
    EXPECT_EQ(size.error().message, why);
  }

  // The fields are coded width and height, then cropped. The limit applies to the coded size: 8192
  // passes, and 8208, one macroblock more, fails even though the cropped size fits.
  const std::pair<h264::PictureSize, const char*> sizes[] = {
      {{8192, 8192, 8192, 8192}, nullptr},
      {{8192, 16, 8190, 10}, nullptr},
      {{8208, 16, 8190, 16}, "H.264 picture size 8208x16 is out of range"},
      {{16, 8208, 16, 8192}, "H.264 picture size 16x8208 is out of range"},
  };
  for (const auto& [size, why] : sizes) {
    auto checked = h264::check_picture_size(size);
    if (!why) {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.ok()) << why;
      EXPECT_EQ(checked.error().message, why);
    }
  }
}

TEST(H264AvcConfig, ReadsTheRecordAndKeepsItsNalLengthSize) {
  // Version 1, profile 66, NAL length size 2, one 3-byte SPS, one 2-byte PPS, a trailing byte.
  const std::vector<uint8_t> record = {1, 66, 0, 30, 0xFD, 0xE1, 0, 3, 0x67, 66, 30, 1, 0, 2, 0x68, 0xCE, 0x99};
  auto c = h264::parse_avcc(record);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->nal_length_size, 2u);
  EXPECT_EQ(c->sps, (std::vector<std::vector<uint8_t>>{{0x67, 66, 30}}));
  EXPECT_EQ(c->pps, (std::vector<std::vector<uint8_t>>{{0x68, 0xCE}}));
  // The raw record, trailing 0x99 included, is kept whole for the decoder.
  EXPECT_EQ(c->avcc, record);

  // An avc3 track's record may hold no parameter sets, or only some: its
  // samples carry them.
  struct Bare {
    std::vector<uint8_t> record;
    size_t sps, pps;
  };
  // 0xFF gives 4-byte NAL lengths and 0xE0 zero SPS; each record declares only the sets it
  // actually holds.
  const Bare bare[] = {{{1, 100, 0, 11, 0xFF, 0xE0, 0}, 0, 0},
                       {{1, 66, 0, 30, 0xFF, 0xE1, 0, 1, 0x67, 0}, 1, 0},
                       {{1, 66, 0, 30, 0xFF, 0xE0, 1, 0, 1, 0x68}, 0, 1}};
  for (const auto& b : bare) {
    auto r = h264::parse_avcc(b.record);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->sps.size(), b.sps);
    EXPECT_EQ(r->pps.size(), b.pps);
    EXPECT_EQ(r->nal_length_size, 4u);
    EXPECT_EQ(r->avcc, b.record);
  }

  const std::pair<std::vector<uint8_t>, const char*> refused[] = {
      {{1, 66, 0, 30, 0xFF, 0xE1}, "avcC too short"},
      {{0, 66, 0, 30, 0xFF, 0xE1, 0, 0}, "unsupported avcC version 0"},
      {{1, 66, 0, 30, 0xFF, 0xE1, 0}, "avcC truncated in SPS length"},
      {{1, 66, 0, 30, 0xFF, 0xE1, 0, 4, 0x67}, "avcC truncated in SPS data"},
      {{1, 66, 0, 30, 0xFF, 0xE1, 0, 1, 0x67}, "avcC truncated before PPS count"},
      {{1, 66, 0, 30, 0xFF, 0xE1, 0, 1, 0x67, 1, 0}, "avcC truncated in PPS length"},
      {{1, 66, 0, 30, 0xFF, 0xE1, 0, 1, 0x67, 1, 0, 9, 0x68}, "avcC truncated in PPS data"},
  };
  for (const auto& [bytes, text] : refused) {
    auto r = h264::parse_avcc(bytes);
    ASSERT_FALSE(r.ok()) << text;
    // The listed text only has to appear somewhere in the message, so extra detail around it is
    // allowed.
    EXPECT_NE(r.error().message.find(text), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace zantho
