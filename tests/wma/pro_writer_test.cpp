// WMA Pro syntax that no shared file reaches, written by pro_stream_writer.hpp
// and checked against ffmpeg's decode of the same streams (committed as WAV
// files with their reference figures; ZANTHO_WRITE_PRO_STREAMS=DIR writes
// them again, fixtures/make_clips.sh does that and makes the figures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "pro_stream_writer.hpp"
#include "wma/pro_decoder.hpp"
#include "wma_test_support.hpp"

namespace zantho::wma::test {
namespace {

// The specs cover 5.1 with LFE and mixed group kinds, a rotated 24-bit quad without length prefix,
// mono 24-bit without prefix, and stereo without prefix. TrimsCutFramesAndClampAtTheirEnd reuses
// the stereo one.
std::vector<ProStreamSpec> specs() {
  std::vector<ProStreamSpec> s(4);
  s[0].name = "pro_51_lfe_default_matrix";
  s[0].channels = 6;
  s[0].mask = 0x3F;
  // Mask 0x3F sets bit 3 with three lower bits set, so channel 3 is LFE and forms a one-channel
  // group. For that group the writer emits no matrix or transform bits.
  s[0].groups = {{0, 1, 2}, {3}, {4, 5}};
  s[1].name = "pro_quad_rotated_24bit_no_prefix";
  s[1].channels = 4;
  // Mask 0x33 lacks bit 3, so this stream has no LFE channel.
  s[1].mask = 0x33;
  s[1].bits_per_sample = 24;
  s[1].len_prefix = false;
  s[1].rotated = true;
  s[1].groups = {{0, 1, 2, 3}};
  // With one channel the writer skips all grouping bits, so no groups are given.
  s[2].name = "pro_mono_24bit_no_prefix";
  s[2].channels = 1;
  s[2].mask = 0x4;
  s[2].bits_per_sample = 24;
  s[2].len_prefix = false;
  s[3].name = "pro_stereo_no_prefix";
  s[3].channels = 2;
  s[3].mask = 0x3;
  s[3].len_prefix = false;
  s[3].groups = {{0, 1}};
  return s;
}

TEST(WmaProWriter, CommittedStreamsAreTheWritersOutput) {
  const char* out_dir = std::getenv("ZANTHO_WRITE_PRO_STREAMS");
  for (const auto& spec : specs()) {
    const auto wav = ProStreamWriter(spec).wav();
    // When the variable is set, the streams are written out instead of compared, so the test
    // cannot fail on content in that mode.
    if (out_dir) {
      std::ofstream(std::string(out_dir) + "/" + spec.name + ".wav", std::ios::binary)
          .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
      continue;
    }
    // The comparison is byte for byte. Any change to the writer needs the committed WAV files and
    // their reference figures regenerated.
    EXPECT_EQ(read_file(fixtures() / "pro_streams" / (spec.name + ".wav")), wav) << spec.name;
  }
}

TEST(WmaProWriter, DecodesAsFfmpegDoes) {
  for (const auto& spec : specs()) {
    SCOPED_TRACE(spec.name);
    ProStreamWriter writer(spec);
    StreamParams p;
    p.format_tag = 0x0162;
    p.channels = uint16_t(spec.channels);
    p.sample_rate = 44100;
    p.bit_rate = 128000;
    p.block_align = ProStreamWriter::kBlockAlign;
    p.bits_per_sample = uint16_t(spec.bits_per_sample);
    p.extradata = writer.extradata();
    auto d = WmaProDecoder::create(p);
    ASSERT_TRUE(d) << d.error().to_string();
    std::vector<float> got;
    // The whole packet stream goes through one decode_packet call with position 0.
    auto b = d->decode_packet(writer.packets(), 0);
    ASSERT_TRUE(b) << b.error().to_string();
    ASSERT_TRUE(b.value());
    EXPECT_EQ(b.value()->skipped_units, 0u) << b.value()->skip_reason;
    got = b.value()->samples;
    const Reference ref = load_reference(spec.name + ".wav");
    ASSERT_TRUE(ref.loaded);
    EXPECT_EQ(ref.channels, spec.channels);
    // Every frame but the first (which both decoders drop) is output in full.
    ASSERT_EQ(got.size(), ref.values);
    for (size_t e = 0; e < ref.excerpt_offsets.size(); ++e)
      EXPECT_GE(snr_db(got.data() + ref.excerpt_offsets[e], ref.excerpts.data() + e * 1024,
                       std::min<size_t>(1024, ref.values - ref.excerpt_offsets[e])),
                90.0);
    for (size_t blk = 0; blk < ref.block_rms.size(); ++blk) {
      const size_t from = blk * ref.block, to = std::min(ref.values, from + ref.block);
      double s = 0;
      for (size_t i = from; i < to; ++i) s += double(got[i]) * got[i];
      // The relative tolerance is 1e-4, plus 1e-9 absolute so that silent blocks still pass.
      EXPECT_NEAR(std::sqrt(s / double(to - from)), ref.block_rms[blk], 1e-4 * ref.block_rms[blk] + 1e-9) << blk;
    }
  }
}

// Trims are in samples of the frame; an end trim may exceed the frame.
TEST(WmaProWriter, TrimsCutFramesAndClampAtTheirEnd) {
  struct Case {
    unsigned start, end;
    size_t kept;  // of the trimmed frame's 2048 samples
  };
  // Expected kept counts: start 100 leaves 2048 - 100 = 1948, and end 48 leaves 2000. Start 1500
  // plus end 600 exceeds 2048 and leaves 0. An end of 3000 or a start of 3000 beyond the frame
  // also leaves 0.
  for (const Case& c : {Case{100, 0, 1948}, Case{0, 48, 2000}, Case{1500, 600, 0}, Case{10, 3000, 0}, Case{3000, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
    ProStreamSpec spec = specs()[3];
    // Frame 3 is trimmed, and it is neither the first frame, which is dropped, nor the last.
    spec.trim_frame = 3;
    spec.start_trim = c.start;
    spec.end_trim = c.end;
    ProStreamWriter writer(spec);
    StreamParams p;
    p.format_tag = 0x0162;
    p.channels = 2;
    p.sample_rate = 44100;
    p.bit_rate = 128000;
    p.block_align = ProStreamWriter::kBlockAlign;
    p.extradata = writer.extradata();
    auto d = WmaProDecoder::create(p);
    ASSERT_TRUE(d);
    auto b = d->decode_packet(writer.packets(), 0);
    ASSERT_TRUE(b && b.value());
    EXPECT_EQ(b.value()->skipped_units, 0u) << b.value()->skip_reason;
    // Of the 8 frames, the first is dropped, leaving six whole frames plus the trimmed one, for
    // two channels. For start 100 that is (12288 + 1948) * 2 = 28472 values.
    EXPECT_EQ(b.value()->samples.size(), (6 * 2048 + c.kept) * 2);
  }
}

}  // namespace
}  // namespace zantho::wma::test
