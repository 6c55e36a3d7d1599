// Set-up of both WMA decoders: the figures derived from the stream, and the refusals.
#include <gtest/gtest.h>

#include <numeric>

#include "wma/pro_decoder.hpp"
#include "wma/wma_decoder.hpp"

namespace zantho::wma {
namespace {

// This builds a valid version 2 stream with block_align 1024, with the flags in byte 4 of six
// extradata bytes.
StreamParams v2(uint32_t rate, uint16_t channels, uint32_t bit_rate, uint8_t flags = 0x01) {
  StreamParams p;
  p.format_tag = 0x0161;
  p.channels = channels;
  p.sample_rate = rate;
  p.bit_rate = bit_rate;
  p.block_align = 1024;
  p.extradata = {0, 0, 0, 0, flags, 0};
  return p;
}

TEST(WmaSetup, FiguresFromTheStream) {
  struct Case {
    const char* name;
    StreamParams p;
    int frame_len_bits, block_sizes, byte_offset_bits, coef_set;
    bool noise;
    float high_freq;  // 0: not checked
  };
  StreamParams v1_32k = v2(32000, 2, 32000);
  v1_32k.format_tag = 0x0160;
  // The version 1 extradata is four bytes, with its flags in byte 2.
  v1_32k.extradata = {0, 0, 0x01, 0};
  // The expected high_freq is half the sample rate times a factor: 11025 * 0.7 = 7717.5 and 16000
  // * 0.7 = 11200. Version 1 at 32 kHz expects 16000 * 0.5 = 8000.
  const Case cases[] = {
      {"44.1k stereo 128k", v2(44100, 2, 128000), 11, 1, 10, 2, false, 0},
      {"22.05k mono 20k", v2(22050, 1, 20000), 10, 1, 0, 2, true, 11025.0f * 0.7f},
      {"32k v2", v2(32000, 2, 32000), 11, 1, 0, 1, true, 16000.0f * 0.7f},
      {"32k v1", v1_32k, 10, 1, 0, 1, true, 16000.0f * 0.5f},
      {"variable blocks", v2(44100, 2, 64000, 0x0F), 11, 5, 0, 2, false, 0},
      {"8k mono 6.5k", v2(8000, 1, 6500), 9, 1, 0, 2, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = WmaDecoder::create(c.p);
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->frame_len_bits(), c.frame_len_bits);
    EXPECT_EQ(d->nb_block_sizes(), c.block_sizes);
    // Only the 44.1 kHz case checks byte_offset_bits; a 0 in the table skips the check.
    if (c.byte_offset_bits) {
      EXPECT_EQ(d->byte_offset_bits(), c.byte_offset_bits);
    }
    EXPECT_EQ(d->coef_table_set(), c.coef_set);
    EXPECT_EQ(d->use_noise_coding(), c.noise);
    if (c.high_freq > 0) {
      EXPECT_FLOAT_EQ(d->high_freq(), c.high_freq);
    }
  }
}

TEST(WmaSetup, ExtradataThirteenTurnsVariableBlocksOff) {
  StreamParams p = v2(44100, 2, 128000);
  // With flags 13 (0x0D) in eight bytes of extradata, the expectations are exponent VLC on,
  // variable block length off, and so a single block size.
  p.extradata = {0, 0, 0, 0, 0x0D, 0, 0, 0};
  auto d = WmaDecoder::create(p);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->use_exp_vlc());
  EXPECT_FALSE(d->use_variable_block_len());
  EXPECT_EQ(d->nb_block_sizes(), 1);
}

TEST(WmaSetup, BandRowsCoverEveryBlock) {
  // Version 2 rows come from the fixed tables or are computed; version 1 keeps
  // one row per block size, so every block size has its exponent and high bands.
  for (uint16_t tag : {uint16_t(0x0160), uint16_t(0x0161)}) {
    for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u}) {
      // Flags 0x0F request variable blocks, so several block sizes get checked where the rate
      // allows.
      StreamParams p = v2(rate, 2, 48000, 0x0F);
      p.format_tag = tag;
      // Version 1 needs its flags at byte 2 of a four-byte extradata.
      if (tag == 0x0160) p.extradata = {0, 0, 0x0F, 0};
      auto d = WmaDecoder::create(p);
      ASSERT_TRUE(d);
      for (int k = 0; k < d->nb_block_sizes(); ++k) {
        SCOPED_TRACE(testing::Message() << "tag " << tag << " rate " << rate << " bsize " << k);
        auto bands = d->exponent_bands(k);
        ASSERT_FALSE(bands.empty());
        const int sum = std::accumulate(bands.begin(), bands.end(), 0);
        // The exponent bands must fit in the block. For frame_len 2048 and k = 2, their widths sum
        // to at most 512.
        EXPECT_LE(sum, d->frame_len() >> k);
        // High bands may be empty only when noise coding is off.
        EXPECT_FALSE(d->high_bands(k).empty() && d->use_noise_coding());
      }
    }
  }
}

TEST(WmaSetup, Refusals) {
  struct Case {
    StreamParams p;
    DecoderError::Kind kind;
    const char* text;
  };
  // Each case starts from a valid 44.1 kHz stereo stream and changes one field, so exactly one
  // rule is broken.
  auto with = [](auto f) {
    StreamParams p = v2(44100, 2, 128000);
    f(p);
    return p;
  };
  const Case cases[] = {
      {with([](auto& p) { p.format_tag = 0x0162; }), DecoderError::Kind::Unsupported, "unsupported WMA format tag: 0x0162"},
      {with([](auto& p) { p.block_align = 0; }), DecoderError::Kind::InvalidData, "block_align is not set"},
      {with([](auto& p) { p.channels = 3; }), DecoderError::Kind::Unsupported, "only mono/stereo supported"},
      {with([](auto& p) { p.sample_rate = 0; }), DecoderError::Kind::InvalidData, "invalid audio params"},
      {with([](auto& p) { p.sample_rate = 50001; }), DecoderError::Kind::InvalidData, "invalid audio params"},
      {with([](auto& p) { p.bit_rate = 0; }), DecoderError::Kind::InvalidData, "invalid audio params"},
  };
  for (const auto& c : cases) {
    auto d = WmaDecoder::create(c.p);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().kind, c.kind);
    // Messages are compared as exact strings, so rewording an error in the decoder breaks this
    // test.
    EXPECT_EQ(d.error().message, c.text);
  }
}

// The extradata is 18 bytes: bits per sample little-endian in bytes 0 to 1, channel mask
// little-endian in bytes 2 to 5, and flags in byte 14.
StreamParams pro(uint32_t rate, uint16_t channels, uint32_t mask, uint8_t flags, uint16_t bits = 16) {
  StreamParams p;
  p.format_tag = 0x0162;
  p.channels = channels;
  p.sample_rate = rate;
  p.bit_rate = 96000;
  p.block_align = 4459;
  p.extradata.assign(18, 0);
  p.extradata[0] = uint8_t(bits);
  p.extradata[1] = uint8_t(bits >> 8);
  for (int i = 0; i < 4; ++i) p.extradata[2 + size_t(i)] = uint8_t(mask >> (8 * i));
  p.extradata[14] = flags;
  return p;
}

TEST(WmaProSetup, FrameGeometry) {
  // These expectations tie together: 2048-sample frames and at most 16 subframes give a smallest
  // subframe of 2048 / 16 = 128 samples.
  auto d = WmaProDecoder::create(pro(44100, 2, 3, 0xE0));
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_EQ(d->samples_per_frame(), 2048);
  EXPECT_EQ(d->max_subframes(), 16);
  EXPECT_EQ(d->subframe_len_bits(), 3);
  EXPECT_TRUE(d->max_subframe_len_bit());
  EXPECT_EQ(d->min_samples_per_subframe(), 128);
  EXPECT_TRUE(d->len_prefix());
  EXPECT_TRUE(d->dynamic_range());
  // The full-length subframe has 26 bands (27 offsets ending at 2048), which matches the writer's
  // kBands.
  const std::vector<int> b0 = {0,   8,   20,  28,  36,  48,  60,  72,  84,   100,  116,  136,  160, 184,
                               216, 252, 292, 344, 408, 492, 596, 716, 884, 1116, 1440, 1920, 2048};
  auto got0 = d->band_offsets(0);
  EXPECT_EQ(std::vector<int>(got0.begin(), got0.end()), b0);
  // Offsets for size index 4 end at 128, which is 2048 >> 4, the smallest subframe.
  const std::vector<int> b4 = {0, 4, 8, 12, 16, 20, 24, 32, 36, 44, 56, 68, 88, 120, 128};
  auto got4 = d->band_offsets(4);
  EXPECT_EQ(std::vector<int>(got4.begin(), got4.end()), b4);
  // 21 is the cut-off the writer keeps its LFE coefficients below.
  EXPECT_EQ(d->lfe_cutoff(0), 21);

  struct Size {
    uint32_t rate;
    uint8_t flags;
    int r;
  };
  // Flag bits from bit 1 change the frame length at a given rate. At 96 kHz, 1 << 1 expects 8192
  // and 2 << 1 expects 2048. At 16 kHz with 1 << 3 added, 3 << 1 expects 128.
  for (const Size& s : {Size{96000, 1 << 1, 8192}, Size{96000, 2 << 1, 2048}, Size{16000, (3 << 1) | (1 << 3), 128}}) {
    auto e = WmaProDecoder::create(pro(s.rate, 2, 3, s.flags));
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->samples_per_frame(), s.r) << s.rate;
  }
  auto six = WmaProDecoder::create(pro(44100, 6, 0x3F, 0));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->channels(), 6);
  // In mask 0x3F, bits 0 to 2 are set below the LFE bit, so the LFE channel is index 3.
  EXPECT_EQ(six->lfe_channel(), 3);
}

TEST(WmaProSetup, Refusals) {
  struct Case {
    StreamParams p;
    DecoderError::Kind kind;
    const char* text;
  };
  auto with = [](auto f) {
    StreamParams p = pro(44100, 2, 3, 0);
    f(p);
    return p;
  };
  const auto U = DecoderError::Kind::Unsupported;
  const auto I = DecoderError::Kind::InvalidData;
  // Each case breaks one rule. A six-bit mask against two stream channels is refused, and so is
  // nine channels, whether the mask is empty or has nine bits.
  const Case cases[] = {
      {with([](auto& p) { p.format_tag = 0x0161; }), U, "WMA Pro decoder requires format tag 0x0162, got 0x0161"},
      {with([](auto& p) { p.block_align = 0; }), I, "WMA Pro block_align is zero"},
      {with([](auto& p) { p.extradata.resize(17); }), I, "WMA Pro extradata too short: 17 < 18"},
      {with([](auto& p) { p.extradata[0] = 0; }), U, "WMA Pro bits per sample 0"},
      {with([](auto& p) { p.extradata[0] = 33; }), U, "WMA Pro bits per sample 33"},
      {with([](auto& p) { p.extradata[2] = 0x3F; }), U, "WMA Pro channel layout: stream=2, mask=0x0000003f"},
      {with([](auto& p) { p.extradata[2] = 0; p.channels = 9; }), U, "WMA Pro channel layout: stream=9, mask=0x00000000"},
      {with([](auto& p) { p.extradata[2] = 0xFF; p.extradata[3] = 1; p.channels = 9; }), U,
       "WMA Pro channel layout: stream=9, mask=0x000001ff"},
      {with([](auto& p) { p.sample_rate = 192000; p.extradata[14] = 1 << 1; }), U, "WMA Pro 14-bit frame size"},
      {with([](auto& p) { p.sample_rate = 16000; p.extradata[14] = (3 << 1) | (2 << 3); }), I, "WMA Pro subframe too small"},
      {with([](auto& p) { p.extradata[14] = 6 << 3; }), I, "WMA Pro too many subframes"},
      {with([](auto& p) { p.sample_rate = 0; }), I, "WMA Pro sample rate is zero"},
  };
  for (const auto& c : cases) {
    auto d = WmaProDecoder::create(c.p);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().kind, c.kind);
    EXPECT_EQ(d.error().message, c.text);
  }
  // 32 bits per sample is accepted, so the limit is inclusive: 0 and 33 are refused above.
  StreamParams ok32 = pro(44100, 2, 3, 0, 32);
  EXPECT_TRUE(WmaProDecoder::create(ok32));
}

}  // namespace
}  // namespace zantho::wma
