// zantho-media on VC-1: ASF files and the VC-1 test container (".rcv"), the
// latter written here from ball.wmv's payloads into the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "asf/asf_file.hpp"
#include "asf/byte_source.hpp"
#include "framemd5.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using zantho::wmv::test::shared_vectors;

std::vector<std::string> run_tool(const fs::path& file) {
  const fs::path tool = fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media";
  const fs::path out = fs::path(ZANTHO_BINARY_DIR) / (file.filename().string() + ".framemd5");
  const std::string cmd = "'" + tool.string() + "' framemd5 '" + file.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  auto got = zantho::tool::read_framemd5_hashes(out.string());
  fs::remove(out);
  return got;
}

void put32(std::ofstream& o, uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  o.write(b, 4);
}

// Writes ball.wmv's video as an .rcv file; `extra` bytes pad STRUCT_C.
fs::path write_rcv(const fs::path& wmv, size_t extra) {
  using namespace zantho::asf;
  auto src = FileSource::open(wmv.string());
  auto file = AsfFile::open(**src);
  const VideoStreamInfo& vs = file->video_streams.at(0);
  (void)(*src)->seek(file->data_start);
  std::vector<FrameAssembler::Frame> frames;
  FrameAssembler fa;
  for (;;) {
    auto packet = file->read_packet(**src);
    if (!packet) break;
    for (auto& p : packet.value())
      if (p.stream_number == vs.stream_number)
        if (auto f = fa.push(std::move(p))) frames.push_back(std::move(*f));
  }
  const fs::path out = fs::path(ZANTHO_BINARY_DIR) / ("ball_" + std::to_string(extra) + ".rcv");
  std::ofstream o(out, std::ios::binary);
  put32(o, uint32_t(frames.size()) | 0xC5000000u);
  put32(o, uint32_t(4 + extra));
  o.write(reinterpret_cast<const char*>(vs.extradata.data()), 4);
  for (size_t i = 0; i < extra; ++i) o.put(0);
  put32(o, vs.height);
  put32(o, vs.width);
  put32(o, 12);
  for (int i = 0; i < 3; ++i) put32(o, 0);
  for (const auto& f : frames) {
    put32(o, uint32_t(f.data.size()) | (f.key ? 0x80000000u : 0));
    put32(o, f.pts);
    o.write(reinterpret_cast<const char*>(f.data.data()), std::streamsize(f.data.size()));
  }
  return out;
}

TEST(ZanthoMediaVc1, AsfAndRcvFramemd5MatchTheReference) {
  if (!fs::exists(fs::path(ZANTHO_BINARY_DIR) / "tools/zantho-media/zantho-media"))
    GTEST_SKIP() << "zantho-media not built";
  const fs::path ball = shared_vectors() / "wmv3-main/ball.wmv";
  if (!fs::exists(ball)) GTEST_SKIP() << "shared test vectors absent";
  const auto want = zantho::tool::read_framemd5_hashes((shared_vectors() / "refs/ball.wmv.video.framemd5").string());
  ASSERT_EQ(want.size(), 28u);
  EXPECT_EQ(run_tool(ball), want);
  for (size_t extra : {size_t(0), size_t(2)}) {
    SCOPED_TRACE("STRUCT_C of " + std::to_string(4 + extra) + " bytes");
    const fs::path rcv = write_rcv(ball, extra);
    EXPECT_EQ(run_tool(rcv), want);
    fs::remove(rcv);
  }
}

}  // namespace
