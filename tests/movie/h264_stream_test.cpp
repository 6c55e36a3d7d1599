// What the movie player reads of an H.264 stream before a decoder sees it: the
// picture size of each SPS, and the parameter sets of a track whose avcC
// holds none (avc3), found in its first samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "movie/h264_checked_source.hpp"
#include "movie/h264_sps.hpp"
#include "support/h264_sps.hpp"

namespace zantho {
namespace {

using test::h264::Bytes;
using test::h264::SpsFields;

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
    auto size = read_sps_picture_size(nal);
    ASSERT_TRUE(size.ok()) << name << ": " << size.error().to_string();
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
  auto add = [&](const char* name, uint32_t coded_w, uint32_t coded_h, uint32_t w, uint32_t h, auto set) {
    SpsFields f;
    set(f);
    made.push_back({name, f, coded_w, coded_h, w, h});
  };
  add("baseline 1080p, cropped 2 rows a unit", 1920, 1088, 1920, 1080, [](SpsFields& f) {
    f.width_mbs = 120;
    f.height_units = 68;
    f.crop_bottom = 4;
  });
  add("4:2:2 crops columns by 2, rows by 1", 176, 112, 172, 109, [](SpsFields& f) {
    f.profile = 122;
    f.chroma_format = 2;
    f.crop_left = 1;
    f.crop_right = 1;
    f.crop_bottom = 3;
  });
  add("4:4:4 crops by 1", 176, 112, 173, 110, [](SpsFields& f) {
    f.profile = 244;
    f.chroma_format = 3;
    f.crop_right = 3;
    f.crop_top = 2;
  });
  add("4:4:4 as separate planes crops by 1", 176, 112, 175, 111, [](SpsFields& f) {
    f.profile = 244;
    f.chroma_format = 3;
    f.separate_planes = true;
    f.crop_left = 1;
    f.crop_bottom = 1;
  });
  add("monochrome crops by 1", 176, 112, 176, 100, [](SpsFields& f) {
    f.profile = 100;
    f.chroma_format = 0;
    f.crop_bottom = 12;
  });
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
  add("field pictures: units of two rows, cropped 4 rows a unit", 720, 576, 720, 572, [](SpsFields& f) {
    f.frames_only = false;
    f.width_mbs = 45;
    f.height_units = 18;
    f.crop_bottom = 1;
  });
  for (const Made& m : made) {
    auto size = read_sps_picture_size(test::h264::sps(m.f));
    ASSERT_TRUE(size.ok()) << m.name << ": " << size.error().to_string();
    EXPECT_EQ(size->coded_width, m.coded_w) << m.name;
    EXPECT_EQ(size->coded_height, m.coded_h) << m.name;
    EXPECT_EQ(size->width, m.w) << m.name;
    EXPECT_EQ(size->height, m.h) << m.name;
  }

  // Emulation prevention bytes inside the fields are taken out before they are read.
  SpsFields escaped;
  escaped.poc_type = 1;
  escaped.poc_offset = -(1 << 30);
  escaped.width_mbs = 20;
  escaped.height_units = 15;
  const Bytes nal = test::h264::sps(escaped);
  ASSERT_TRUE(has_escape(nal));
  auto size = read_sps_picture_size(nal);
  ASSERT_TRUE(size.ok()) << size.error().to_string();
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
  const std::pair<Bytes, const char*> refused[] = {
      {{}, "not an SPS"},
      {{0x68, 0xCE, 0x38, 0x80}, "not an SPS"},
      {Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), "unreadable SPS"},
      {{0x67, 0x42, 0x00, 0x1E, 0x80, 0, 0, 0, 0, 0}, "unreadable SPS"},  // a code longer than 32 bits
      {test::h264::sps(cropped_away), "SPS crops its 176x112 picture away"},
      {test::h264::sps(chroma5), "SPS chroma format 5 is unknown"},
  };
  for (const auto& [nal, why] : refused) {
    auto size = read_sps_picture_size(nal);
    ASSERT_FALSE(size.ok()) << why;
    EXPECT_EQ(size.error().to_string(), why);
  }

  const std::pair<H264PictureSize, const char*> sizes[] = {
      {{8192, 8192, 8192, 8192}, nullptr},
      {{8192, 16, 8190, 10}, nullptr},
      {{8208, 16, 8190, 16}, "H.264 picture size 8208x16 is out of range"},
      {{16, 8208, 16, 8192}, "H.264 picture size 16x8208 is out of range"},
  };
  for (const auto& [size, why] : sizes) {
    auto checked = check_h264_picture_size(size);
    if (!why) {
      EXPECT_TRUE(checked.ok()) << checked.error().to_string();
    } else {
      ASSERT_FALSE(checked.ok()) << why;
      EXPECT_EQ(checked.error().to_string(), why);
    }
  }
}

// NAL units each behind a length of `length_size` bytes.
Bytes sample_of(std::initializer_list<Bytes> nals, uint32_t length_size = 4) {
  Bytes out;
  for (const Bytes& nal : nals) {
    for (uint32_t i = length_size; i-- > 0;) out.push_back(uint8_t(nal.size() >> (8 * i)));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

const Bytes kPps = {0x68, 0xEB, 0xE1, 0xB2, 0xC8, 0xB0};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x21, 0x6C};
const Bytes kSei = {0x06, 0x05, 0x01, 0xFF, 0x80};

Bytes sps_of(uint32_t width_mbs, uint32_t height_units, uint32_t crop_bottom = 0) {
  SpsFields f;
  f.width_mbs = width_mbs;
  f.height_units = height_units;
  f.crop_bottom = crop_bottom;
  return test::h264::sps(f);
}

// A track's samples in order; counts what was read.
class ListedSource final : public Mp4H264Source {
 public:
  ListedSource(H264Config config, std::vector<Bytes> samples, int* reads)
      : config_(std::move(config)), reads_(reads) {
    for (auto& s : samples) samples_.push_back(std::move(s));
  }
  const H264Config& config() const override { return config_; }
  double frame_rate() const override { return 25; }
  Result<std::optional<H264Sample>> next_sample() override {
    ++*reads_;
    if (samples_.empty()) return std::optional<H264Sample>();
    H264Sample s;
    s.data = std::move(samples_.front());
    s.pts_us = int64_t(*reads_) * 40000;
    samples_.pop_front();
    return std::optional<H264Sample>(std::move(s));
  }

 private:
  H264Config config_;
  std::deque<Bytes> samples_;
  int* reads_;
};

// An avcC without parameter sets, as avc3 tracks may have it.
H264Config bare_config(uint32_t length_size = 4) {
  auto c = H264Config::parse_from_avcc(std::vector<uint8_t>{1, 100, 0, 11, uint8_t(0xFC | (length_size - 1)), 0xE0, 0});
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : H264Config{};
}

std::vector<Bytes> remaining(Mp4H264Source& s) {
  std::vector<Bytes> out;
  while (true) {
    auto next = s.next_sample();
    EXPECT_TRUE(next.ok()) << next.error().to_string();
    if (!next.ok() || !*next) return out;
    out.push_back((*next)->data);
  }
}

TEST(H264CheckedSource, ParameterSetsComeFromTheFirstSamplesWhenTheAvccHasNone) {
  struct Case {
    const char* name;
    uint32_t length_size;
    std::vector<Bytes> samples;
    size_t passed_over;  // samples before the first with a parameter set
  };
  const Bytes sps = sps_of(11, 7, 6);  // 176 x 100
  Bytes cut_short = sample_of({kSlice}, 1);
  cut_short.insert(cut_short.end(), {9, 0x41});  // 9 bytes said, 1 there
  const Case cases[] = {
      {"with the first key sample", 4, {sample_of({kSei, sps, kPps, kIdr}), sample_of({kSlice})}, 0},
      {"after samples no decoder can use", 4,
       {sample_of({kSlice}), sample_of({kSlice}), sample_of({sps, kPps, kIdr}), sample_of({kSlice})}, 2},
      {"SPS and PPS in samples of their own", 2,
       {sample_of({sps}, 2), sample_of({kPps}, 2), sample_of({kIdr}, 2), sample_of({kSlice}, 2)}, 0},
      {"after an empty NAL unit and one cut short", 1, {cut_short, sample_of({{}, sps, kPps, kIdr}, 1)}, 1},
  };
  for (const Case& c : cases) {
    int reads = 0;
    auto source = check_h264_source(std::make_unique<ListedSource>(bare_config(c.length_size), c.samples, &reads));
    ASSERT_TRUE(source.ok()) << c.name << ": " << source.error().to_string();
    const H264Config& config = (*source)->config();
    EXPECT_EQ(config.sps, std::vector<Bytes>{sps}) << c.name;
    EXPECT_EQ(config.pps, std::vector<Bytes>{kPps}) << c.name;
    EXPECT_EQ(config.width, 176u) << c.name;
    EXPECT_EQ(config.height, 100u) << c.name;
    EXPECT_EQ(config.nal_length_size, c.length_size) << c.name;
    // Every sample from the first with a parameter set on, in order, once.
    const std::vector<Bytes> from_first(c.samples.begin() + std::ptrdiff_t(c.passed_over), c.samples.end());
    EXPECT_EQ(remaining(**source), from_first) << c.name;
  }
}

TEST(H264CheckedSource, AnAvccWithParameterSetsGivesTheSizeAndNothingIsReadAhead) {
  const Bytes sps = sps_of(40, 30);  // 640 x 480, whatever the sample entry said
  Bytes record = {1, 66, 0, 30, 0xFF, 0xE1, 0, uint8_t(sps.size())};
  record.insert(record.end(), sps.begin(), sps.end());
  record.insert(record.end(), {1, 0, uint8_t(kPps.size())});
  record.insert(record.end(), kPps.begin(), kPps.end());
  auto config = H264Config::parse_from_avcc(record);
  ASSERT_TRUE(config.ok()) << config.error().to_string();
  int reads = 0;
  const std::vector<Bytes> samples = {sample_of({kIdr})};
  auto source = check_h264_source(std::make_unique<ListedSource>(*config, samples, &reads));
  ASSERT_TRUE(source.ok()) << source.error().to_string();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ((*source)->config().width, 640u);
  EXPECT_EQ((*source)->config().height, 480u);
  EXPECT_EQ((*source)->config().avcc, record);
  EXPECT_EQ(remaining(**source), samples);
}

TEST(H264CheckedSource, StreamsWithoutParameterSetsOrWithPicturesTooLargeAreRefused) {
  struct Case {
    const char* name;
    H264Config config;
    std::vector<Bytes> samples;
    const char* why;
    int reads;  // samples read before the refusal
  };
  std::vector<Bytes> slices(100, sample_of({kSlice}));
  std::vector<Bytes> late = slices;
  late[kSamplesBeforeParameterSets] = sample_of({sps_of(11, 7), kPps, kIdr});
  Bytes big_record = {1, 66, 0, 30, 0xFF, 0xE1};
  const Bytes big = sps_of(513, 7);
  big_record.insert(big_record.end(), {0, uint8_t(big.size())});
  big_record.insert(big_record.end(), big.begin(), big.end());
  big_record.insert(big_record.end(), {1, 0, uint8_t(kPps.size())});
  big_record.insert(big_record.end(), kPps.begin(), kPps.end());
  const Case cases[] = {
      {"no SPS in the first samples", bare_config(), slices,
       "no SPS and PPS in the avcC or the first 64 samples", kSamplesBeforeParameterSets},
      {"an SPS too late", bare_config(), late, "no SPS and PPS in the avcC or the first 64 samples",
       kSamplesBeforeParameterSets},
      {"an SPS but never a PPS", bare_config(), {sample_of({sps_of(11, 7), kIdr}), sample_of({kSlice})},
       "no SPS and PPS in the avcC or the samples", 3},
      {"no samples", bare_config(), {}, "no SPS and PPS in the avcC or the samples", 1},
      {"an SPS too wide in the first sample", bare_config(), {sample_of({sps_of(513, 7), kPps, kIdr})},
       "H.264 picture size 8208x112 is out of range", 1},
      {"a second SPS too tall in the first sample", bare_config(),
       {sample_of({sps_of(11, 7), sps_of(11, 514), kPps, kIdr})}, "H.264 picture size 176x8224 is out of range", 1},
      {"an unreadable SPS", bare_config(), {sample_of({{0x67, 0x42}, kPps, kIdr})}, "unreadable SPS", 1},
      {"an SPS too wide in the avcC", *H264Config::parse_from_avcc(big_record), {sample_of({kIdr})},
       "H.264 picture size 8208x112 is out of range", 0},
  };
  for (const Case& c : cases) {
    int reads = 0;
    auto source = check_h264_source(std::make_unique<ListedSource>(c.config, c.samples, &reads));
    ASSERT_FALSE(source.ok()) << c.name;
    EXPECT_EQ(source.error().to_string(), c.why) << c.name;
    EXPECT_EQ(reads, c.reads) << c.name;
  }
}

TEST(H264CheckedSource, ALaterSampleWithAnSpsOutOfRangeIsAnError) {
  const Bytes sps = sps_of(11, 7);
  const std::vector<Bytes> samples = {sample_of({sps, kPps, kIdr}), sample_of({kSlice}),
                                      sample_of({sps_of(600, 7), kPps, kIdr}), sample_of({kSlice})};
  int reads = 0;
  auto source = check_h264_source(std::make_unique<ListedSource>(bare_config(), samples, &reads));
  ASSERT_TRUE(source.ok()) << source.error().to_string();
  for (int i = 0; i < 2; ++i) {
    auto s = (*source)->next_sample();
    ASSERT_TRUE(s.ok() && *s) << i;
    EXPECT_EQ((*s)->data, samples[size_t(i)]);
  }
  auto refused = (*source)->next_sample();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "H.264 picture size 9600x112 is out of range");
}

}  // namespace
}  // namespace zantho
