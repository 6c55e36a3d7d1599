// Decoded pictures against ffmpeg's per-frame MD5s.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "md5.hpp"
#include "framemd5.hpp"
#include "support/scratch_dir.hpp"
#include "test_paths.hpp"
#include "asf/asf_wmv2_decoder.hpp"
#include "wmv/wmv2_decoder.hpp"

namespace zantho::wmv {
namespace {

using asf::AsfFile;
using asf::AsfWmv2Decoder;
using asf::FileSource;
using asf::VideoStreamInfo;

namespace fs = std::filesystem;

struct DecodeRun {
  // Holds one hex MD5 per shown picture, in decode order.
  std::vector<std::string> md5s;  // shown pictures (repeats of all-skipped pictures left out)
  size_t not_decoded = 0;
  std::string error;
};

// Decodes every picture of an ASF file through AsfWmv2Decoder, counting NotDecoded pictures and
// hashing the others.
DecodeRun decode_all(const fs::path& path) {
  DecodeRun run;
  auto src = FileSource::open(path.string());
  if (!src) {
    run.error = src.error().to_string();
    return run;
  }
  auto dec = AsfWmv2Decoder::open(std::move(src.value()));
  if (!dec) {
    run.error = dec.error().to_string();
    return run;
  }
  for (;;) {
    auto r = dec->next_frame();
    if (!r) {
      // A NotDecoded picture is counted and decoding goes on; any other error ends the run with
      // its message.
      if (r.error().kind == DecoderError::Kind::NotDecoded) {
        ++run.not_decoded;
        continue;
      }
      run.error = r.error().to_string();
      return run;
    }
    // An empty result marks the end of the stream.
    if (!r.value()) return run;
    // Repeat pictures are not hashed, since ffmpeg's reference has no frame for them.
    if (r.value()->repeat) continue;
    const YuvFrame& f = r.value()->frame;
    // The planes are concatenated in the same order as md5_of, Y then U then V.
    std::vector<uint8_t> planar(f.y);
    planar.insert(planar.end(), f.u.begin(), f.u.end());
    planar.insert(planar.end(), f.v.begin(), f.v.end());
    run.md5s.push_back(zantho::tool::Md5::hex(planar));
  }
}

TEST(WmvDecodeReference, CommittedClipsMatchFfmpegFrameByFrame) {
  size_t clips = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "clips")) {
    SCOPED_TRACE(e.path().filename().string());
    // Every clip needs its reference file; a missing file gives an empty list, which fails the
    // ASSERT below.
    auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (e.path().filename().string() + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    DecodeRun run = decode_all(e.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.not_decoded, 0u);
    EXPECT_EQ(run.md5s, ref);
    ++clips;
  }
  // The minimum count keeps a missing or emptied fixture directory from passing with no clips
  // checked.
  EXPECT_GE(clips, 8u);
}

// ffmpeg's WMV2 encoder swept over sizes, quantisers, rate control, group
// lengths, its motion-estimation and decision options and the loop filter
// (fixtures/make_sweep.sh).
TEST(WmvDecodeReference, Wmv2EncoderSweepMatchesFfmpegFrameByFrame) {
  size_t clips = 0;
  for (const auto& e : fs::directory_iterator(test::fixtures() / "sweep")) {
    SCOPED_TRACE(e.path().filename().string());
    auto ref = zantho::tool::read_framemd5_hashes((test::fixtures() / "refs" / (e.path().filename().string() + ".framemd5")).string());
    ASSERT_FALSE(ref.empty());
    DecodeRun run = decode_all(e.path());
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.not_decoded, 0u);
    EXPECT_EQ(run.md5s, ref);
    ++clips;
  }
  // As above, at least 30 sweep clips must have been checked.
  EXPECT_GE(clips, 30u);
}

// Clips too large to commit, made and decoded by ffmpeg at run time: groups
// long enough, or pictures large enough, that no-rounding P pictures meet
// samples at 0 beside odd ones, where a shortcut average is one too high.
TEST(WmvDecodeReference, LargerEncoderClipsMatchTheExactDecode) {
  struct Clip {
    const char* name;
    const char* size;
    int frames;
    const char* options;
  };
  const Clip clips[] = {
      {"cif_800k_g40", "352x288", 75, "-b:v 800k -g 40"},
      {"hd_4M", "1280x720", 16, "-b:v 4M"},
  };
  // The clips are written to this test's scratch directory.
  const fs::path& dir = zantho::test::case_dir();
  for (const Clip& c : clips) {
    SCOPED_TRACE(c.name);
    const fs::path clip = dir / (std::string(c.name) + ".wmv"), md5 = dir / (std::string(c.name) + ".framemd5");
    // This encodes c.frames frames of the synthetic testsrc2 source with ffmpeg's wmv2 encoder
    // into an ASF file.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(c.size) +
                             ":rate=25,format=yuv420p -frames:v " + std::to_string(c.frames) + " -c:v wmv2 " +
                             c.options + " -f asf '" + clip.string() + "' 2>/dev/null";
    // A bitexact decode with passthrough frame timing writes one hash per coded frame.
    const std::string ref = "ffmpeg -v error -flags bitexact -i '" + clip.string() +
                            "' -an -fps_mode passthrough -f framemd5 '" + md5.string() + "' 2>/dev/null";
    // If either command fails the test is skipped, not failed, on the assumption that ffmpeg is
    // not available.
    if (std::system(make.c_str()) != 0 || std::system(ref.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";
    const auto want = zantho::tool::read_framemd5_hashes(md5.string());
    // There must be exactly one reference hash per encoded frame.
    ASSERT_EQ(want.size(), size_t(c.frames));
    DecodeRun run = decode_all(clip);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.not_decoded, 0u);
    EXPECT_EQ(run.md5s, want);
  }
}

TEST(WmvDecodeReference, Wmv1BeeMatchesFfmpeg) {
  fs::path file = test::shared_vectors() / "wmv1-wmv2/bee.wmv";
  // Without the shared vectors this test is skipped.
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  auto ref = zantho::tool::read_framemd5_hashes((test::shared_vectors() / "refs/bee.wmv.video.framemd5").string());
  DecodeRun run = decode_all(file);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.md5s, ref);
}

// Every key picture of smooth.wmv is a J-type (IntraX8) picture and every
// other picture predicts from one: nothing can be shown correctly, so every
// picture must be reported as not decoded rather than shown wrong.
TEST(WmvDecodeReference, Wmv2SmoothReportsEveryPictureNotDecoded) {
  fs::path file = test::shared_vectors() / "wmv1-wmv2/smooth.wmv";
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  auto ref = zantho::tool::read_framemd5_hashes((test::shared_vectors() / "refs/smooth.wmv.video.framemd5").string());
  DecodeRun run = decode_all(file);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.md5s.empty());
  // Each reference frame must appear as one NotDecoded report.
  EXPECT_EQ(run.not_decoded, ref.size());
}

// With ffmpeg's decodes of the IntraX8 pictures put in as references, every
// P picture of smooth.wmv (mspel, ABT, loop filter, per-macroblock tables:
// the tools ffmpeg's encoder never uses) must match ffmpeg exactly.
TEST(WmvDecodeReference, Wmv2SmoothPPicturesMatchWhenIntraX8PicturesAreSupplied) {
  fs::path file = test::shared_vectors() / "wmv1-wmv2/smooth.wmv";
  if (!fs::exists(file)) GTEST_SKIP() << "shared test vectors absent";
  fs::path raw = zantho::test::case_dir() / "smooth.yuv";
  // ffmpeg's whole decode is written as raw yuv420p frames, back to back.
  std::string cmd = "ffmpeg -v error -y -flags bitexact -i '" + file.string() +
                    "' -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" +
                    raw.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "ffmpeg not available";
  std::vector<uint8_t> frames = test::read_file(raw);
  // The raw file is removed as soon as it has been read into memory.
  fs::remove(raw);
  auto ref = zantho::tool::read_framemd5_hashes((test::shared_vectors() / "refs/smooth.wmv.video.framemd5").string());

  auto src = FileSource::open(file.string());
  ASSERT_TRUE(src.ok());
  auto asf = AsfFile::open(**src);
  ASSERT_TRUE(asf.ok());
  const VideoStreamInfo& vs = asf->video_streams.at(0);
  auto dec = Wmv2Decoder::create(vs.width, vs.height, vs.extradata);
  ASSERT_TRUE(dec.ok());
  // One yuv420p frame is a luma plane plus two quarter-size chroma planes; 176x144 gives 25344 * 3
  // / 2 = 38016 bytes.
  const size_t frame_size = size_t(vs.width) * vs.height * 3 / 2;
  ASSERT_EQ(frames.size(), frame_size * ref.size());
  size_t index = 0, seeded = 0, matched = 0;
  for (;;) {
    auto packet = asf->read_packet(**src);
    if (!packet) break;
    for (const auto& p : packet.value()) {
      if (p.stream_number != vs.stream_number) continue;
      ASSERT_LT(index, ref.size());
      // Packets of the video stream are decoded in file order; index follows the reference frames.
      auto r = dec->decode_frame_owned(p.data, p.key, p.pts);
      if (!r) {
        // Only NotDecoded may fail. ffmpeg's picture at the same index is then installed as the
        // reference, so the P pictures after it predict from correct samples.
        ASSERT_EQ(r.error().kind, DecoderError::Kind::NotDecoded) << r.error().to_string();
        YuvFrame f = YuvFrame::make(vs.width, vs.height);
        const uint8_t* b = frames.data() + frame_size * index;
        std::copy_n(b, f.y.size(), f.y.begin());
        std::copy_n(b + f.y.size(), f.u.size(), f.u.begin());
        std::copy_n(b + f.y.size() + f.u.size(), f.v.size(), f.v.begin());
        ASSERT_TRUE(dec->macroblocks().set_reference(f));
        ++seeded;
      } else {
        ASSERT_TRUE(r.value().has_value());
        const YuvFrame& f = *r.value();
        std::vector<uint8_t> planar(f.y);
        planar.insert(planar.end(), f.u.begin(), f.u.end());
        planar.insert(planar.end(), f.v.begin(), f.v.end());
        // Each decoded P picture is compared with ffmpeg's hash for the same index.
        EXPECT_EQ(zantho::tool::Md5::hex(planar), ref[index]) << "picture " << index;
        ++matched;
      }
      ++index;
    }
  }
  // Together the counts cover 113 pictures: 5 supplied from ffmpeg and 108 decoded and matched.
  EXPECT_EQ(seeded, 5u);
  EXPECT_EQ(matched, 108u);
}

}  // namespace
}  // namespace zantho::wmv
