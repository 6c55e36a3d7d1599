// What the movie player reads of an H.264 stream before a decoder sees it: the
// picture size of each SPS, and the parameter sets of a track whose avcC
// holds none (avc3), found in its first samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "movie/h264_checked_source.hpp"
#include "support/h264_sps.hpp"

namespace zantho {
namespace {

using test::h264::Bytes;
using test::h264::SpsFields;

// NAL units each behind a length of `length_size` bytes.
Bytes sample_of(std::initializer_list<Bytes> nals, uint32_t length_size = 4) {
  Bytes out;
  for (const Bytes& nal : nals) {
    // Each NAL is preceded by its size, written big-endian in length_size bytes: i counts down
    // from length_size - 1, so a 5-byte unit with length 2 gets 00 05.
    for (uint32_t i = length_size; i-- > 0;) out.push_back(uint8_t(nal.size() >> (8 * i)));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// Fixed NAL units named for their type; the tests compare them byte for byte with what the source
// hands out.
const Bytes kPps = {0x68, 0xEB, 0xE1, 0xB2, 0xC8, 0xB0};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x21, 0x6C};
const Bytes kSei = {0x06, 0x05, 0x01, 0xFF, 0x80};

// From the expectations below, the picture is 16 pixels per width_mbs and per height_units, less 2
// lines per crop_bottom. So sps_of(11, 7, 6) is 176 by 112 minus 12, which is 176x100.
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
  ListedSource(h264::AvcConfig config, std::vector<Bytes> samples, int* reads)
      : config_(std::move(config)), reads_(reads) {
    for (auto& s : samples) samples_.push_back(std::move(s));
  }
  const h264::AvcConfig& config() const override { return config_; }
  double frame_rate() const override { return 25; }
  // Every call counts as a read, including the one that finds no sample left. The time stamp is
  // that count times 40000 microseconds, one frame at the reported 25 fps.
  Result<std::optional<H264Sample>> next_sample() override {
    ++*reads_;
    // The end of the track is a success holding no sample, not an error.
    if (samples_.empty()) return std::optional<H264Sample>();
    H264Sample s;
    s.data = std::move(samples_.front());
    s.pts_us = int64_t(*reads_) * 40000;
    samples_.pop_front();
    return std::optional<H264Sample>(std::move(s));
  }

 private:
  h264::AvcConfig config_;
  std::deque<Bytes> samples_;
  int* reads_;
};

// An avcC without parameter sets, as avc3 tracks may have it.
h264::AvcConfig bare_config(uint32_t length_size = 4) {
  // Zero SPS and zero PPS counts; the fifth byte carries length_size - 1 in its low two bits, so 4
  // gives 0xFF and 1 gives 0xFC.
  auto c = h264::parse_avcc(std::vector<uint8_t>{1, 100, 0, 11, uint8_t(0xFC | (length_size - 1)), 0xE0, 0});
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : h264::AvcConfig{};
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
  // A one-byte length of 9 with a single byte behind it, so the second unit runs past the end of
  // the sample.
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
    // The reads counter lets tests see how far check_h264_source read ahead before returning.
    auto source = check_h264_source(std::make_unique<ListedSource>(bare_config(c.length_size), c.samples, &reads));
    ASSERT_TRUE(source.ok()) << c.name << ": " << source.error().to_string();
    const h264::AvcConfig& config = (*source)->config();
    EXPECT_EQ(config.sps, std::vector<Bytes>{sps}) << c.name;
    EXPECT_EQ(config.pps, std::vector<Bytes>{kPps}) << c.name;
    EXPECT_EQ(config.width, 176u) << c.name;
    EXPECT_EQ(config.height, 100u) << c.name;
    EXPECT_EQ(config.nal_length_size, c.length_size) << c.name;
    // Every sample from the first with a parameter set on, in order, once.
    const std::vector<Bytes> from_first(c.samples.begin() + std::ptrdiff_t(c.passed_over), c.samples.end());
    // The samples read while searching are replayed: passed-over ones are dropped, and the one
    // with the parameter sets and all after it come out once, in order.
    EXPECT_EQ(remaining(**source), from_first) << c.name;
  }
}

TEST(H264CheckedSource, AnAvccWithParameterSetsGivesTheSizeAndNothingIsReadAhead) {
  // 40 and 30 units give 640x480 from the SPS itself.
  const Bytes sps = sps_of(40, 30);  // 640 x 480, whatever the sample entry said
  // After the four leading bytes, 0xFF gives four-byte lengths and 0xE1 gives one SPS, followed by
  // its two-byte size.
  Bytes record = {1, 66, 0, 30, 0xFF, 0xE1, 0, uint8_t(sps.size())};
  record.insert(record.end(), sps.begin(), sps.end());
  record.insert(record.end(), {1, 0, uint8_t(kPps.size())});
  record.insert(record.end(), kPps.begin(), kPps.end());
  auto config = h264::parse_avcc(record);
  ASSERT_TRUE(config.ok()) << config.error().to_string();
  int reads = 0;
  const std::vector<Bytes> samples = {sample_of({kIdr})};
  auto source = check_h264_source(std::make_unique<ListedSource>(*config, samples, &reads));
  ASSERT_TRUE(source.ok()) << source.error().to_string();
  // With both sets in the avcC nothing is read ahead, and the record's raw bytes are kept in
  // config().avcc.
  EXPECT_EQ(reads, 0);
  EXPECT_EQ((*source)->config().width, 640u);
  EXPECT_EQ((*source)->config().height, 480u);
  EXPECT_EQ((*source)->config().avcc, record);
  EXPECT_EQ(remaining(**source), samples);
}

TEST(H264CheckedSource, StreamsWithoutParameterSetsOrWithPicturesTooLargeAreRefused) {
  struct Case {
    const char* name;
    h264::AvcConfig config;
    std::vector<Bytes> samples;
    const char* why;
    int reads;  // samples read before the refusal
  };
  std::vector<Bytes> slices(100, sample_of({kSlice}));
  std::vector<Bytes> late = slices;
  // The parameter sets sit at index kSamplesBeforeParameterSets, one past the samples searched, so
  // they are never reached.
  late[kSamplesBeforeParameterSets] = sample_of({sps_of(11, 7), kPps, kIdr});
  Bytes big_record = {1, 66, 0, 30, 0xFF, 0xE1};
  // 513 macroblocks is 8208 pixels wide, which is refused both in a sample and in the avcC. A
  // second SPS of 514 units, 8224 tall, is refused even after a valid first one.
  const Bytes big = sps_of(513, 7);
  big_record.insert(big_record.end(), {0, uint8_t(big.size())});
  big_record.insert(big_record.end(), big.begin(), big.end());
  big_record.insert(big_record.end(), {1, 0, uint8_t(kPps.size())});
  big_record.insert(big_record.end(), kPps.begin(), kPps.end());
  // The reads column shows where the search stops. On a full track it stops after
  // kSamplesBeforeParameterSets reads. Otherwise it stops after the read that found the end: two
  // samples plus one, or one for an empty track. When the avcC alone is refused, it stops before
  // any read. A track that ends early gets the message without "first 64".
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
      {"an SPS too wide in the avcC", *h264::parse_avcc(big_record), {sample_of({kIdr})},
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
  // 600 macroblocks is 9600 wide. The check goes on after the start, so the first two samples come
  // out and the third read fails.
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
