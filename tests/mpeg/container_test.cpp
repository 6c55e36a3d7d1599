// Program and transport stream clips through the whole A/V pipeline: pictures
// match ffmpeg's decode frame for frame, sound matches its MPEG audio decode.
// AAC sound and H.264 video in transport streams reach neither decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "clip_support.hpp"
#include "framemd5.hpp"
#include "mpeg/av.hpp"
#include "platform/libav/mpeg_audio_decoder.hpp"

namespace zantho::mpeg2::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  std::vector<std::string> hashes;
  std::vector<float> audio;
  uint32_t rate = 0;
  uint16_t channels = 0;
};

Decoded run_pipeline(const std::string& name, size_t chunk) {
  auto data = read_file(fixture(name));
  EXPECT_FALSE(data.empty());
  MpegAvPipeline pipeline([](MpaLayer l) { return platform::make_mpeg_audio_decoder(l); });
  Decoded d;
  auto take = [&](Expected<std::vector<MpegAvEvent>, AvError> r) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    for (auto& e : *r) {
      if (e.video) d.hashes.push_back(frame_md5(*e.video));
      if (e.audio) {
        d.audio.insert(d.audio.end(), e.audio->samples.begin(), e.audio->samples.end());
        d.rate = e.audio->sample_rate;
        d.channels = e.audio->channels;
      }
    }
  };
  for (size_t i = 0; i < data.size(); i += chunk)
    take(pipeline.push(std::span(data).subspan(i, std::min(chunk, data.size() - i))));
  take(pipeline.finish());
  EXPECT_FALSE(pipeline.take_video_warning().has_value());
  return d;
}

std::vector<float> read_f32(const std::string& path) {
  auto bytes = read_file(path);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

struct ContainerCase {
  const char* file;
  const char* stem;
  Demuxer::Kind kind;
  uint16_t channels;
};

class ContainerClip : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerClip, PicturesAndSoundMatchReference) {
  const auto& c = GetParam();
  auto ref = zantho::tool::read_framemd5_hashes(fixture(std::string(c.stem) + ".framemd5"));
  auto ref_audio = read_f32(fixture(std::string(c.stem) + ".f32"));
  ASSERT_FALSE(ref.empty());
  ASSERT_FALSE(ref_audio.empty());
  // Chunks that cut packets anywhere, and the movie thread's 64 KiB.
  for (size_t chunk : {size_t(187), size_t(2000), size_t(65536)}) {
    Decoded d = run_pipeline(c.file, chunk);
    EXPECT_EQ(d.hashes, ref) << c.file << " chunk " << chunk;
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.rate, 44100u);
    ASSERT_EQ(d.audio.size(), ref_audio.size()) << c.file << " chunk " << chunk;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ref_audio.size(); ++i) {
      signal += double(ref_audio[i]) * ref_audio[i];
      noise += double(d.audio[i] - ref_audio[i]) * (d.audio[i] - ref_audio[i]);
    }
    double snr = noise == 0 ? 1e9 : 10 * std::log10(signal / noise);
    EXPECT_GE(snr, 90.0) << c.file;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, ContainerClip,
                         ::testing::Values(ContainerCase{"mpeg1_ps.mpg", "mpeg1_ps", Demuxer::Kind::Program, 1},
                                           ContainerCase{"mpeg2_ts.ts", "mpeg2_ts", Demuxer::Kind::Transport, 2}),
                         [](const auto& info) { return std::string(info.param.stem); });

// Runs a clip through the pipeline with libavcodec's MPEG audio decoder,
// counting the decoders made.
struct ForeignRun {
  std::vector<std::string> hashes;
  size_t audio_blocks = 0;
  int decoders_made = 0;
  std::optional<ProgramMap> map;
};

ForeignRun run_foreign(const Bytes& data) {
  ForeignRun run;
  MpegAvPipeline pipeline([&](MpaLayer l) {
    ++run.decoders_made;
    return platform::make_mpeg_audio_decoder(l);
  });
  auto take = [&](Expected<std::vector<MpegAvEvent>, AvError> r) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    for (auto& e : *r) {
      if (e.video) run.hashes.push_back(frame_md5(*e.video));
      if (e.audio) ++run.audio_blocks;
    }
  };
  for (size_t i = 0; i < data.size(); i += 2000)
    take(pipeline.push(std::span(data).subspan(i, std::min<size_t>(2000, data.size() - i))));
  take(pipeline.finish());
  run.map = pipeline.program_map();
  return run;
}

// MPEG-2 video with AAC sound whose PES packets carry the MPEG audio stream id
// 0xC0 (made by ffmpeg): the program map says AAC, so no byte of it reaches
// the MPEG audio decoder; the pictures are ffmpeg's.
TEST(ForeignStreams, AacSoundIsNotTakenForMpegAudio) {
  auto ref = zantho::tool::read_framemd5_hashes(fixture("mpeg2_aac.framemd5"));
  ASSERT_EQ(ref.size(), 8u);
  ForeignRun run = run_foreign(read_file(fixture("mpeg2_aac.ts")));
  EXPECT_EQ(run.hashes, ref);
  EXPECT_EQ(run.audio_blocks, 0u);
  EXPECT_EQ(run.decoders_made, 0);
  ASSERT_TRUE(run.map);
  EXPECT_TRUE(run.map->video_pid);
  EXPECT_FALSE(run.map->audio_pid);
  EXPECT_EQ(run.map->other_audio, "AAC");
}

// Without its tables (a stream cut from another, or a muxer that writes none)
// the AAC goes by its stream id to the MPEG audio framing: frame headers turn
// up in it, but none is followed by the next frame's, so nothing is decoded.
TEST(ForeignStreams, AacSoundWithoutTablesGivesNoFrames) {
  const Bytes data = read_file(fixture("mpeg2_aac.ts"));
  ASSERT_EQ(data.size() % 188, 0u);
  Bytes stripped;
  for (size_t i = 0; i < data.size(); i += 188) {
    uint16_t pid = uint16_t(((data[i + 1] & 0x1F) << 8) | data[i + 2]);
    if (pid == 0 || pid == 0x1000 || pid == 0x11) continue;  // PAT, PMT, SDT
    stripped.insert(stripped.end(), data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + 188));
  }
  ASSERT_LT(stripped.size(), data.size());
  // The bytes do hold what parses as MPEG audio frame headers.
  size_t headers = 0;
  for (size_t i = 0; i + 4 <= stripped.size(); ++i) headers += MpaHeader::parse(std::span(stripped).subspan(i)).has_value();
  EXPECT_GT(headers, 0u);
  auto ref = zantho::tool::read_framemd5_hashes(fixture("mpeg2_aac.framemd5"));
  ForeignRun run = run_foreign(stripped);
  EXPECT_FALSE(run.map);
  EXPECT_EQ(run.hashes, ref);
  EXPECT_EQ(run.audio_blocks, 0u);
  EXPECT_EQ(run.decoders_made, 0);
}

// H.264 video (an HLS segment's): the map says so; nothing reaches the MPEG-2
// video decoder or the MPEG audio decoder.
TEST(ForeignStreams, H264VideoIsNamed) {
  ForeignRun run = run_foreign(read_file(fixture("h264_hls.ts")));
  EXPECT_TRUE(run.hashes.empty());
  EXPECT_EQ(run.audio_blocks, 0u);
  EXPECT_EQ(run.decoders_made, 0);
  ASSERT_TRUE(run.map);
  EXPECT_FALSE(run.map->video_pid);
  EXPECT_EQ(run.map->other_video, "H.264");
  EXPECT_EQ(run.map->other_audio, "AAC");
  EXPECT_EQ(run.map->why_no_video(), "its video is H.264, not MPEG-1/2 video");
}

TEST(ContainerClip, DetectsContainerKind) {
  for (auto [file, kind] : {std::pair{"mpeg1_ps.mpg", Demuxer::Kind::Program},
                            std::pair{"mpeg2_ts.ts", Demuxer::Kind::Transport},
                            std::pair{"mpeg1_es.m1v", Demuxer::Kind::Elementary}}) {
    auto data = read_file(fixture(file));
    MpegAvPipeline pipeline;
    ASSERT_TRUE(pipeline.push(std::span(data).first(4096)).ok());
    EXPECT_EQ(pipeline.container(), kind) << file;
  }
}

}  // namespace
}  // namespace zantho::mpeg2::test
